/*
 * Implements the command-word readers as fixed shifts and masks over the word's low 64 bits, and
 * the writer makeCommand, which packs the fields from the least significant end using widths the
 * constructor has checked. The readers are static and ignore the constructor's widths, so a word
 * built with narrower size or address parts still reads back at the fixed positions. An instance
 * serves only makeCommand and the select-width check.
 */
#include "sim/memctl/MemoryControllerCommand.h"

#include <iostream>

#include <boost/format.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

namespace {

const uint64_t kAddressMask = 0x7FFFFFF;

uint64_t bitsOf(const Data& word) { return word.toUInt64(); }

// A mask of the low `width` bits; widths of 64 and above give all ones, because shifting a 64-bit
// 1 by 64 is undefined. Example: width 8 gives 0xFF.
uint64_t fieldMask(uint32_t width) { return width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1; }

} // namespace

MemoryControllerCommand::MemoryControllerCommand(uint32_t sizeBits, uint32_t addressBits, uint32_t incrementBits)
    : m_sizeBits(sizeBits), m_sizePadBits(8 - sizeBits), m_addressBits(addressBits),
      m_addressPadBits(32 - addressBits), m_incrementBits(incrementBits)
{
    // With these limits the padded fields come to 32 + 8 + 8 + 15 + 1 = 64 bits, which makeCommand
    // relies on.
    if (sizeBits > 8 || addressBits > 32 || incrementBits != 8)
        SIM_THROW(SimException(boost::format("MemoryControllerCommand: field widths (size %1%, address %2%, "
                                             "increment %3%) do not fit the 64-bit command word")
                               % sizeBits % addressBits % incrementBits));
}

uint32_t MemoryControllerCommand::getAddress(const Data& word) { return uint32_t(bitsOf(word) & kAddressMask); }

uint32_t MemoryControllerCommand::getFlags(const Data& word) { return uint32_t(bitsOf(word)); }

uint32_t MemoryControllerCommand::getNumberOfBursts(const Data& word) { return uint32_t((bitsOf(word) >> 32) & 0xFF); }

uint64_t MemoryControllerCommand::getIncrement(const Data& word)
{
    // Example: a field of 0x83 has step 3 and bit 7 set, so the result is 3 * 512 = 1536; a field
    // of 0x05 gives 5.
    const uint64_t field = getIncrementAndMode(word);
    const uint64_t step = field & 0x7F;
    return (field & 0x80) ? step * 512 : step;
}

uint32_t MemoryControllerCommand::getIncrementAndMode(const Data& word)
{
    return uint32_t((bitsOf(word) >> 40) & 0xFF);
}

// Shares bits 40-42 with the increment field: a flag command reads them as its operation, a data
// command as part of its increment.
uint32_t MemoryControllerCommand::getCmd(const Data& word) { return uint32_t((bitsOf(word) >> 40) & 0x7); }

uint32_t MemoryControllerCommand::getStreamSelectOneHotValue(const Data& word)
{
    return uint32_t((bitsOf(word) >> 48) & 0x7FFF);
}

uint32_t MemoryControllerCommand::getStreamSelect(const Data& word)
{
    const uint32_t oneHot = getStreamSelectOneHotValue(word);
    // __builtin_ctz is undefined for 0, hence the check first; with several bits set the lowest
    // wins, so a select of 0b0110 gives stream 1.
    if (oneHot == 0)
        SIM_THROW(SimException(boost::format("Command word %1% selects no stream") % word));
    return uint32_t(__builtin_ctz(oneHot));
}

uint32_t MemoryControllerCommand::getTag(const Data& word) { return uint32_t(bitsOf(word) >> 63); }

bool MemoryControllerCommand::isCmdMode(const Data& word) { return getNumberOfBursts(word) == 0; }

std::pair<uint32_t, uint32_t> MemoryControllerCommand::getStreamSelectSizeAndPad(uint8_t streams) const
{
    if (streams == 0 || streams > MAX_STREAMS)
        SIM_THROW(SimException(boost::format("Stream count %1% is outside 1 to 15") % unsigned(streams)));
    // Example: 4 streams give (4, 11); the two always add up to 15.
    return std::make_pair(uint32_t(streams), MAX_STREAMS - streams);
}

std::vector<PortDescription> MemoryControllerCommand::getOutputStreamFormatDescription(int)
{
    return {{"address", 0, 27}, {"size", 32, 8}, {"inc", 40, 8}, {"stream", 48, 15}, {"tag", 63, 1}};
}

void MemoryControllerCommand::print(const Data& word)
{
    const uint64_t bits = bitsOf(word);
    for (const PortDescription& field : getOutputStreamFormatDescription(0)) {
        // No fixed field is wider than 27 bits, so the signed 32-bit cast keeps every value
        // intact.
        const int32_t value = int32_t((bits >> field.offset) & fieldMask(field.width));
        std::cout << field.name << '(' << field.offset << ',' << field.width << "): " << value << ' ';
    }
}

Data MemoryControllerCommand::makeCommand(uint32_t tag, uint64_t select, uint8_t streams, uint64_t increment,
                                          uint64_t bursts, uint64_t address) const
{
    const std::pair<uint32_t, uint32_t> selectWidths = getStreamSelectSizeAndPad(streams);
    const uint32_t addressWidth = m_addressBits + m_addressPadBits;
    const uint32_t sizeWidth = m_sizeBits + m_sizePadBits;
    // selectWidth is always 15, so the stream count only checks the range and never narrows the
    // select.
    const uint32_t selectWidth = selectWidths.first + selectWidths.second;
    // Fields from the least significant end: address part, size,
    // increment, select, tag; the constructor made their widths add up to
    // 64.
    uint64_t bits = address & fieldMask(addressWidth);
    // Example with address 0x100, bursts 2, increment 1, select 1, tag 1: the offsets run 32, 40,
    // 48, 63 and the word is 0x8001010200000100.
    uint32_t offset = addressWidth;
    bits |= (bursts & fieldMask(sizeWidth)) << offset;
    offset += sizeWidth;
    bits |= (increment & fieldMask(m_incrementBits)) << offset;
    offset += m_incrementBits;
    bits |= (select & fieldMask(selectWidth)) << offset;
    offset += selectWidth;
    bits |= (uint64_t(tag) & fieldMask(getTagSize())) << offset;
    return Data(unsigned(getCommandWidth()), (unsigned long)bits);
}

} // namespace kelvrasim
