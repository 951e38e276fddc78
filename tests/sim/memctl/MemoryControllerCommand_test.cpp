// The 64-bit memory command word: its fields read from words laid out by
// hand, its text form, and words built by the writer's composition.

#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "sim/memctl/MemoryControllerCommand.h"
#include "tests/sim/MessageCheck.h"

using namespace kelvrasim;

namespace {

// Short name for the class whose static getters decode a word and whose instances, built from
// field widths, compose one.
typedef MemoryControllerCommand Command;

// Wraps a raw bit pattern as a 64-bit word, the width that every getter and print read here.
Data word64(uint64_t bits) { return Data(64, (unsigned long)bits); }

// Every field of a word, as the layout puts it (bit 0 least significant).
struct Decoded {
    uint64_t bits;
    // flags is the whole low 32 bits, padding included, while address keeps only bits 0 to 26; for
    // example, low bits 0x08000005 give address 5 and flags 0x8000005.
    uint32_t address, flags, bursts;
    // The decoded step: the low 7 bits of the increment code, multiplied by 512 when bit 7 of the
    // code (bit 47 of the word) is set, so code 0x81 gives 512 and 0xFF gives 127 * 512.
    uint64_t increment;
    // incrementAndMode is the raw 8-bit code and cmd its low 3 bits; oneHot is the raw 15-bit
    // select field and select the index of its lowest set bit.
    uint32_t incrementAndMode, cmd, oneHot, select, tag;
    // Expected true just when the size field is zero, as in the SetFlags case.
    bool flagCommand;
    // The expected printed form, with each field named with its offset and width and followed by a
    // space; it also labels the case in failure output.
    const char* text;
};

} // namespace

TEST(MemoryControllerCommand, ReadsEveryFieldOfHandMadeWords)
{
    // Words composed by hand from the layout: address 0-26, size 32-39,
    // increment 40-47 (bit 47: times 512), select 48-62, tag 63.
    const Decoded cases[] = {
        // address 5, 3 bursts, step 1, stream 0, tagged
        {0x8001010300000005ull, 5, 5, 3, 1, 0x01, 1, 0x1, 0, 1, false,
         "address(0,27): 5 size(32,8): 3 inc(40,8): 1 stream(48,15): 1 tag(63,1): 1 "},
        // SetFlags (bits 40-42 = 2) with a mask of all 32 bits, padding
        // bits included; select 0b10 is stream 1
        {0x00020200FFFFFFFFull, 0x7FFFFFF, 0xFFFFFFFF, 0, 2, 0x02, 2, 0x2, 1, 0, true,
         "address(0,27): 134217727 size(32,8): 0 inc(40,8): 2 stream(48,15): 2 tag(63,1): 0 "},
        // increment code 0x81: step 1 times 512
        {0x0001810100000000ull, 0, 0, 1, 512, 0x81, 1, 0x1, 0, 0, false,
         "address(0,27): 0 size(32,8): 1 inc(40,8): 129 stream(48,15): 1 tag(63,1): 0 "},
        // increment code 0x7F: step 127; code 0x80: step 0
        {0x00017F0100000000ull, 0, 0, 1, 127, 0x7F, 7, 0x1, 0, 0, false,
         "address(0,27): 0 size(32,8): 1 inc(40,8): 127 stream(48,15): 1 tag(63,1): 0 "},
        {0x0001800100000000ull, 0, 0, 1, 0, 0x80, 0, 0x1, 0, 0, false,
         "address(0,27): 0 size(32,8): 1 inc(40,8): 128 stream(48,15): 1 tag(63,1): 0 "},
        // an offset carried into bit 27: the address reads 5
        {0x0001000108000005ull, 5, 0x8000005, 1, 0, 0x00, 0, 0x1, 0, 0, false,
         "address(0,27): 5 size(32,8): 1 inc(40,8): 0 stream(48,15): 1 tag(63,1): 0 "},
        // select 0b110: the lowest set bit names stream 1
        {0x0006000200000000ull, 0, 0, 2, 0, 0x00, 0, 0x6, 1, 0, false,
         "address(0,27): 0 size(32,8): 2 inc(40,8): 0 stream(48,15): 6 tag(63,1): 0 "},
        // every bit set
        {0xFFFFFFFFFFFFFFFFull, 0x7FFFFFF, 0xFFFFFFFF, 255, 127 * 512, 0xFF, 7, 0x7FFF, 0, 1, false,
         "address(0,27): 134217727 size(32,8): 255 inc(40,8): 255 stream(48,15): 32767 tag(63,1): 1 "},
    };
    // Each case runs every getter on the same word and then checks its printed form.
    for (const Decoded& c : cases) {
        SCOPED_TRACE(c.text);
        const Data word = word64(c.bits);
        EXPECT_EQ(c.address, Command::getAddress(word));
        EXPECT_EQ(c.flags, Command::getFlags(word));
        EXPECT_EQ(c.bursts, Command::getNumberOfBursts(word));
        EXPECT_EQ(c.increment, Command::getIncrement(word));
        EXPECT_EQ(c.incrementAndMode, Command::getIncrementAndMode(word));
        EXPECT_EQ(c.cmd, Command::getCmd(word));
        EXPECT_EQ(c.oneHot, Command::getStreamSelectOneHotValue(word));
        EXPECT_EQ(c.select, Command::getStreamSelect(word));
        EXPECT_EQ(c.tag, Command::getTag(word));
        EXPECT_EQ(c.flagCommand, Command::isCmdMode(word));

        // print writes to standard output, so the text is captured and compared as a whole string.
        testing::internal::CaptureStdout();
        Command::print(word);
        EXPECT_EQ(c.text, testing::internal::GetCapturedStdout());
    }
}

TEST(MemoryControllerCommand, ComposedWordsDecodeToTheirFields)
{
    // Widths are given as size, address and increment: 8, 27 and 8 bits.
    const Command format(8, 27, 8);
    // A fixed seed makes the 2000 words the same on every run, so a failure repeats.
    std::mt19937_64 random(20261215);
    for (int i = 0; i < 2000; ++i) {
        const uint32_t tag = uint32_t(random() & 1);
        // Kept between 1 and 0x7FFF so that at least one select bit is set; a zero select is
        // refused, and the loop below would never end.
        const uint64_t select = 1 + random() % 0x7FFF;
        const uint64_t increment = random() & 0xFF;
        const uint64_t bursts = random() & 0xFF;
        // A full 32-bit value, so bits 27 to 31 fall into the address padding and show up only in
        // getFlags.
        const uint64_t address = random() & 0xFFFFFFFF;
        // The 15 is the stream count, which gives a select field of the full 15 bits with no
        // padding.
        const Data word = format.makeCommand(tag, select, 15, increment, bursts, address);

        // The composition as the layout states it, with the word type's
        // own concatenation: tag . select . increment . size . address.
        const Data reference = Data(1, (unsigned long)tag)
                                   .cat(Data(15, (unsigned long)select))
                                   .cat(Data(8, (unsigned long)increment))
                                   .cat(Data(8, (unsigned long)bursts))
                                   .cat(Data(32, (unsigned long)address));
        ASSERT_EQ(64u, word.size());
        // cat puts its left operand above its right one, so the reference holds the tag in bit 63
        // and the address in bits 0 to 31.
        ASSERT_EQ(reference.toUInt64(), word.toUInt64());

        EXPECT_EQ(address & 0x7FFFFFF, Command::getAddress(word));
        EXPECT_EQ(uint32_t(address), Command::getFlags(word));
        EXPECT_EQ(bursts, Command::getNumberOfBursts(word));
        EXPECT_EQ(increment, Command::getIncrementAndMode(word));
        // For example, code 0x85 gives 5 * 512 = 2560, while code 0x05 gives 5.
        EXPECT_EQ((increment & 0x80) ? (increment & 0x7F) * 512 : increment & 0x7F, Command::getIncrement(word));
        EXPECT_EQ(increment & 7, Command::getCmd(word));
        EXPECT_EQ(select, Command::getStreamSelectOneHotValue(word));
        // Finds the lowest set select bit by hand; select 0x6 gives 1.
        uint32_t lowest = 0;
        while (!((select >> lowest) & 1))
            ++lowest;
        EXPECT_EQ(lowest, Command::getStreamSelect(word));
        EXPECT_EQ(tag, Command::getTag(word));
        EXPECT_EQ(bursts == 0, Command::isCmdMode(word));
    }
}

TEST(MemoryControllerCommand, ValuesWiderThanTheirFieldsAreCut)
{
    const Command format(8, 27, 8);
    // tag 3 -> 1, select 0x18001 -> 0x0001, increment 0x1FF -> 0xFF,
    // bursts 0x102 -> 0x02, address 0x1_0000_0007 -> 7
    const Data word = format.makeCommand(3, 0x18001, 1, 0x1FF, 0x102, 0x100000007ull);
    // Reads as tag 1, select 0x0001, increment 0xFF, size 0x02 and address 7; the cut bits do not
    // spill into the fields beside them.
    EXPECT_EQ(0x8001FF0200000007ull, word.toUInt64());
}

TEST(MemoryControllerCommand, WriterWidthsAndStreamSelectField)
{
    const Command factory(8, 27, 8);
    EXPECT_EQ(8u, factory.getSizeBits());
    EXPECT_EQ(0u, factory.getSizePadBits());
    EXPECT_EQ(27u, factory.getAddressBits());
    // 27 address bits plus 5 padding bits fill the 32 bits below the size field.
    EXPECT_EQ(5u, factory.getAddressPadBits());
    EXPECT_EQ(8u, factory.getIncrementBits());
    const Command shallow(5, 27, 8);
    EXPECT_EQ(5u, shallow.getSizeBits());
    // A 5-bit size field gets 3 padding bits, so the size still takes 8 bits and the increment
    // stays at bit 40.
    EXPECT_EQ(3u, shallow.getSizePadBits());
    EXPECT_EQ(64u, Command::getCommandWidth());
    EXPECT_EQ(1u, factory.getTagSize());

    // A single stream needs 1 select bit plus 14 padding bits; 15 streams fill the field.
    EXPECT_EQ(std::make_pair(1u, 14u), factory.getStreamSelectSizeAndPad(1));
    EXPECT_EQ(std::make_pair(15u, 0u), factory.getStreamSelectSizeAndPad(15));

    const std::vector<PortDescription> fields = Command::getOutputStreamFormatDescription(7);
    const PortDescription expected[] = {
        {"address", 0, 27}, {"size", 32, 8}, {"inc", 40, 8}, {"stream", 48, 15}, {"tag", 63, 1}};
    // The field list gives the same offsets and widths as the printed form.
    ASSERT_EQ(5u, fields.size());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(expected[i].name, fields[i].name);
        EXPECT_EQ(expected[i].offset, fields[i].offset);
        EXPECT_EQ(expected[i].width, fields[i].width);
    }
}

TEST(MemoryControllerCommand, RefusesWhatNoWordCanCarry)
{
    const Command format(8, 27, 8);
    // Each case pairs a label and an action with the message it must produce: a word with no
    // select bit, stream counts of 0 and 16, and a 9-bit size field at construction.
    const MessageCase cases[] = {
        {"no stream selected", [] { Command::getStreamSelect(word64(0x8000000100000005ull)); },
         "Command word 8000000100000005 selects no stream"},
        {"zero streams", [&] { format.getStreamSelectSizeAndPad(0); }, "Stream count 0 is outside 1 to 15"},
        {"sixteen streams", [&] { format.makeCommand(0, 1, 16, 1, 1, 0); }, "Stream count 16 is outside 1 to 15"},
        {"size field too wide", [] { Command(9, 27, 8); },
         "MemoryControllerCommand: field widths (size 9, address 27, increment 8) do not fit the 64-bit command "
         "word"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}
