#ifndef KELVRASIM_MEMCTL_MEMORYCONTROLLERCOMMAND_H
#define KELVRASIM_MEMCTL_MEMORYCONTROLLERCOMMAND_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "sim/DynamicVarUInt.h"

namespace kelvrasim {

// One named bit field of a word: its first bit and its width.
struct PortDescription {
    std::string name;
    uint32_t offset;
    uint32_t width;
};

// The 64-bit memory command word: its layout, the readers of its fields and
// its one-line text form, and the widths with which a writer fills the
// variable fields. A data command moves a number of bursts between a
// stream's FIFO and the DRAM image; a word whose size field is 0 is a flag
// command on the controller's 32-bit flag register.
//
//   bits  0-26  burst address (27-31: padding a writer may carry into)
//   bits 32-39  size: number of bursts; 0 makes a flag command
//   bits 40-47  increment: step in bits 40-46, times 512 when bit 47 is set
//   bits 48-62  one-hot stream select within the receiving group
//   bit  63     completion tag, set on the last command of a transfer
// A flag command reads bits 0-31 as the flag mask and bits 40-42 as the
// operation.
//
// The object is made once per configuration and never changed; the
// readers are static and take the fixed positions. Any thread.
class MemoryControllerCommand {
public:
    // The operations of a flag command (bits 40-42).
    enum FlagOperation {
        NoOperation = 0,
        ClearFlags = 1,
        SetFlags = 2,
        Undefined1 = 3,
        BlockUntilFlagsSet = 4,
        BlockUntilFlagsCleared = 5,
        Undefined2 = 6,
        Undefined3 = 7
    };

    // The most streams one select field can address.
    static const uint32_t MAX_STREAMS = 15;

    // The writer's widths: the bits of the size field and of the address
    // that it uses, and the width of the increment field; the padding
    // widths fill the fixed fields up to 8 and 32 bits.
    // Throws: SimException when sizeBits > 8, addressBits > 32 or
    // incrementBits differs from 8, which would not make a 64-bit word.
    MemoryControllerCommand(uint32_t sizeBits, uint32_t addressBits, uint32_t incrementBits);

    uint32_t getSizeBits() const { return m_sizeBits; }
    uint32_t getSizePadBits() const { return m_sizePadBits; }
    uint32_t getAddressBits() const { return m_addressBits; }
    uint32_t getAddressPadBits() const { return m_addressPadBits; }
    uint32_t getIncrementBits() const { return m_incrementBits; }

    // ---- Readers of a command word (its low 64 bits).

    // Bits 0-26; the padding bits are ignored.
    static uint32_t getAddress(const Data& word);
    // Bits 0-31, the mask of a flag command.
    static uint32_t getFlags(const Data& word);
    // Bits 32-39.
    static uint32_t getNumberOfBursts(const Data& word);
    // The decoded step: (v & 0x7F) * 512 when bit 7 of v = bits 40-47 is
    // set, else v & 0x7F.
    static uint64_t getIncrement(const Data& word);
    // Bits 40-47 as they stand.
    static uint32_t getIncrementAndMode(const Data& word);
    // Bits 40-42, a FlagOperation.
    static uint32_t getCmd(const Data& word);
    // Bits 48-62.
    static uint32_t getStreamSelectOneHotValue(const Data& word);
    // The index of the lowest set bit of the select field.
    // Throws: SimException "Command word <hex> selects no stream" when the
    // field is 0.
    static uint32_t getStreamSelect(const Data& word);
    // Bit 63.
    static uint32_t getTag(const Data& word);
    // Whether the size field is 0 (a flag command).
    static bool isCmdMode(const Data& word);

    // 64.
    static uint64_t getCommandWidth() { return 64; }
    // 1.
    uint32_t getTagSize() const { return 1; }
    // (n, 15 - n): the select bits a block of n streams uses and the
    // padding up to the 15-bit field.
    // Throws: SimException "Stream count <n> is outside 1 to 15" otherwise.
    std::pair<uint32_t, uint32_t> getStreamSelectSizeAndPad(uint8_t streams) const;

    // The fixed fields in order: address (0, 27), size (32, 8), inc (40,
    // 8), stream (48, 15), tag (63, 1). The argument is not used.
    static std::vector<PortDescription> getOutputStreamFormatDescription(int unused);

    // Writes "name(offset,width): value " for every field of
    // getOutputStreamFormatDescription, values as signed 32-bit decimal,
    // to standard output, without a line end.
    static void print(const Data& word);

    // A command word, most significant field first: tag, the one-hot
    // select of a block of `streams` streams, the increment code, the
    // burst count and the address part (the address plus any offset, 32
    // bits). Each value is cut to its field.
    // Throws: as getStreamSelectSizeAndPad.
    Data makeCommand(uint32_t tag, uint64_t select, uint8_t streams, uint64_t increment, uint64_t bursts,
                     uint64_t address) const;

private:
    uint32_t m_sizeBits;
    uint32_t m_sizePadBits;
    uint32_t m_addressBits;
    uint32_t m_addressPadBits;
    uint32_t m_incrementBits;
};

typedef boost::shared_ptr<MemoryControllerCommand> MemoryControllerCommandPtr;

} // namespace kelvrasim

#endif
