// The memory-controller streams: read, write and flag commands executed
// against a DRAM image, their readiness, the done state of read streams,
// the traces, and the refusals of what no stream can do.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "sim/memctl/MemoryControllerCommand.h"
#include "sim/memctl/MemoryControllerConfig.h"
#include "sim/memctl/MemoryControllerRAM.h"
#include "sim/memctl/MemoryControllerStreams.h"
#include "tests/sim/MessageCheck.h"
#include "tests/sim/StreamBench.h"
#include "tests/sim/memctl/MemctlTestSupport.h"

using namespace kelvrasim;
using namespace memctltest;

namespace {

typedef MemoryControllerCommand Command;

// A command word from its fields, as the layout puts them.
Data command(uint64_t address, uint64_t bursts, uint64_t increment, uint64_t tag = 0, uint64_t select = 1)
{
    // Packs the fields into one 64-bit word: the tag at bit 63, select at bit 48, the step code
    // from bit 40, the burst count from bit 32 and the burst address below it. No field is masked,
    // so a value wider than its slot spills into the next field. For example, command(4, 3, 2)
    // asks for three bursts starting at burst 4, with step 2.
    return Data(64, (unsigned long)(tag << 63 | select << 48 | increment << 40 | bursts << 32 | address));
}

// A flag command has the same layout with select 1. The operation sits in the step slot from bit
// 40, the mask sits in the low 32 bits, and the burst count stays zero; the last refusal below
// shows a one-burst word being refused as a flag command.
Data flagCommand(uint32_t operation, uint32_t mask, uint64_t tag = 0)
{
    // uint64_t(1) keeps the shift at 64 bits; shifting a plain int by 48 would overflow it.
    return Data(64, (unsigned long)(tag << 63 | uint64_t(1) << 48 | uint64_t(operation) << 40 | mask));
}

// A word of `bits` bits whose 64-bit word i is first + i.
Data countingWord(uint64_t bits, uint64_t first)
{
    // Only whole 64-bit words are filled, so 384 bits give six words: first to first + 5. For
    // example, countingWord(384, 10) holds 10 to 15.
    Data word((unsigned int)bits);
    for (uint64_t i = 0; i < bits / 64; ++i)
        word.set_bits(int(64 * i), 64, first + i);
    return word;
}

// Upper-case hexadecimal of a word of whole 64-bit words, most significant
// first: the word type's text form, made here from the words.
std::string hexOf(const Data& word)
{
    std::string text;
    // Runs from the top 64-bit word down, so the most significant digits come first. A 768-bit
    // word gives 12 groups of 16 digits.
    for (int i = int(word.size() / 64) - 1; i >= 0; --i) {
        // Sixteen hexadecimal digits plus the terminating NUL that snprintf writes.
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llX", (unsigned long long)word.get_bits(64 * i, 64));
        text += digits;
    }
    return text;
}

// A Larch memory (384-bit bus words, two per burst, FIFOs of 16 words,
// command queues of 4) kept on disk for the file reads of the checks; the
// trace switches unset unless a test sets them.
class StreamTest : public testing::Test {
protected:
    StreamTest()
    {
        // Building the image prints a line about keeping its file; capturing stdout and dropping
        // it keeps the tests' own output comparisons clean.
        testing::internal::CaptureStdout();
        m_config = smallConfig(m_dir.path("image"), btLarch);
        // A Larch burst is 768 bits, which is two 384-bit bus words, so each burst moves two FIFO
        // words.
        m_ram = boost::make_shared<MemoryControllerRAM>(m_config->getRAMSize(), 768, m_config->getRAMFile());
        testing::internal::GetCapturedStdout();
    }
    ~StreamTest() override
    {
        // Destroying the image prints its keep line as well, so it is captured and dropped the
        // same way.
        testing::internal::CaptureStdout();
        m_ram.reset();
        testing::internal::GetCapturedStdout();
    }
    // The name given here is the one the refusal messages quote, for example 'rd' or 'big'.
    FifoOutputStreamPtr readStream(const char* name = "rd")
    {
        return boost::make_shared<FifoOutputStream>("OUTPUT_g_0", name, OUTPUT_STREAM,
                                                     m_config->getStreamFIFOConfig(), m_config->getCommandFIFOConfig());
    }
    FifoInputStreamPtr writeStream(const char* name = "wr")
    {
        return boost::make_shared<FifoInputStream>(name, "INPUT_g_0", INPUT_STREAM, m_config->getStreamFIFOConfig(),
                                                   m_config->getCommandFIFOConfig());
    }
    // Passes the shared flag register by reference, so flag commands change m_flags directly. The
    // result is whether the command just executed was tagged.
    bool execute(InputOutputStream& stream)
    {
        return stream.executeCommand(m_flags, m_ram, m_config);
    }
    // Readiness depends on the command type. A read command needs FIFO room for all its bus words,
    // a write command needs all its words present, and a blocking flag command needs its flag
    // condition met.
    bool ready(const InputOutputStream& stream) const { return stream.isNextCommandValid(m_flags, m_config); }

    // Without the keep switch the file name is removed as soon as the image is built, so fileWord
    // could no longer read the image by its path.
    ScopedEnv m_keep{"QORRAMKEEP", "1"};
    // Unset, not just empty: the trace tests show that an empty value already turns traces on.
    ScopedEnv m_flagsDebug{"QOR_MCP_FLAGS_DEBUG", nullptr};
    ScopedEnv m_streamDebug{"QOR_MCP_MEMCTRSTREAM_DEBUG", nullptr};
    TempDir m_dir;
    MemoryControllerConfigPtr m_config;
    boost::shared_ptr<MemoryControllerRAM> m_ram;
    // The flag register shared by every stream of a test; each test starts at zero.
    uint32_t m_flags = 0;
};

} // namespace

TEST_F(StreamTest, ReadCommandWaitsForRoomThenFillsTheFifoInBusWords)
{
    FifoOutputStreamPtr stream = readStream();
    // Bursts 4, 6 and 8 (step 2) hold counting words.
    for (uint64_t burst : {4, 6, 8})
        m_ram->write(burst, 768, countingWord(768, 100 * burst));
    // Eleven filler words in the 16-word FIFO leave five free.
    for (int i = 0; i < 11; ++i)
        stream->pushInput(0, Data(384));
    stream->queueCommand(command(4, 3, 2));
    // Three bursts of two words need six free words; five are free.
    EXPECT_FALSE(ready(*stream));
    // Pulling one word frees a sixth slot, which is exactly what three two-word bursts need.
    stream->pullOutput(0);
    ASSERT_TRUE(ready(*stream));
    // The command is untagged, so execute returns false.
    EXPECT_FALSE(execute(*stream));
    EXPECT_EQ(0u, stream->getCommandQueueSize());
    // Ten fillers plus six burst words make 16.
    ASSERT_EQ(16u, stream->getNumberOfWordsInFifo());
    // Drops the ten remaining fillers so that the burst words come next.
    for (int i = 0; i < 10; ++i)
        stream->pullOutput(0);
    // Bits 0-383 of each burst first, then bits 384-767.
    for (uint64_t burst : {4, 6, 8})
        for (uint64_t half = 0; half < 2; ++half) {
            // The upper half starts at 100 b + 6, because words 6 to 11 of the 768-bit counting
            // word hold bits 384 to 767.
            EXPECT_EQ(countingWord(384, 100 * burst + 6 * half), stream->peekOutput(0)) << burst << " " << half;
            stream->pullOutput(0);
        }
    EXPECT_TRUE(stream->isPullOutputEmpty(0));
    EXPECT_FALSE(ready(*stream));
}

TEST_F(StreamTest, WriteCommandWaitsForItsWordsAndLeavesTheRest)
{
    FifoInputStreamPtr stream = writeStream();
    // Two bursts from burst address 10 with the step code 0x81: 1 x 512.
    stream->queueCommand(command(10, 2, 0x81, 1));
    // Three words are pushed, but two bursts need four.
    for (uint64_t i = 0; i < 3; ++i)
        stream->pushInput(0, countingWord(384, 10 * i));
    EXPECT_FALSE(ready(*stream));
    for (uint64_t i = 3; i < 5; ++i)
        stream->pushInput(0, countingWord(384, 10 * i));
    ASSERT_TRUE(ready(*stream));
    // Tagged, so execute returns true.
    EXPECT_TRUE(execute(*stream));
    // Five words were pushed and four were consumed; the one left over is the fifth word, which
    // starts at 40.
    EXPECT_EQ(1u, stream->getNumberOfWordsInFifo());
    EXPECT_EQ(countingWord(384, 40), stream->peek());
    // Burst b of 96 bytes starts at byte 96 b; the first word pushed is in
    // the low six 64-bit words.
    for (uint64_t k = 0; k < 2; ++k) {
        const uint64_t base = 96 * (10 + 512 * k);
        for (uint64_t i = 0; i < 12; ++i)
            EXPECT_EQ(10 * (2 * k + i / 6) + i % 6, fileWord(m_config->getRAMFile(), base + 8 * i)) << k << " " << i;
    }
    // Nothing else was written around them.
    EXPECT_EQ(0u, fileWord(m_config->getRAMFile(), 96 * 10 - 8));
    // Byte 96 × 11 is burst 11, which lies just past the first written burst.
    EXPECT_EQ(0u, fileWord(m_config->getRAMFile(), 96 * 11));
}

TEST_F(StreamTest, RowanBurstsAreOneBusWord)
{
    testing::internal::CaptureStdout();
    const MemoryControllerConfigPtr rowan = smallConfig(m_dir.path("rowan"), btRowan);
    // A Rowan burst is 1536 bits, the width of one Rowan bus word, so each burst moves a single
    // FIFO word.
    auto ram = boost::make_shared<MemoryControllerRAM>(rowan->getRAMSize(), 1536, rowan->getRAMFile());
    testing::internal::GetCapturedStdout();
    FifoInputStream write("wr", "INPUT_g_0", INPUT_STREAM, rowan->getStreamFIFOConfig(), rowan->getCommandFIFOConfig());
    FifoOutputStream read("OUTPUT_g_0", "rd", OUTPUT_STREAM, rowan->getStreamFIFOConfig(),
                          rowan->getCommandFIFOConfig());
    for (uint64_t i = 0; i < 3; ++i)
        write.pushInput(0, countingWord(1536, 1000 * i));
    write.queueCommand(command(7, 3, 1));
    ASSERT_TRUE(write.isNextCommandValid(m_flags, rowan));
    write.executeCommand(m_flags, ram, rowan);
    // Bursts 7, 8 and 9 are written in push order; burst 9 starts at byte 192 × 9 and holds the
    // third word, which starts at 2000.
    EXPECT_EQ(2000u, fileWord(rowan->getRAMFile(), 192 * 9));
    // The tag is set here, so executing the read returns true.
    read.queueCommand(command(7, 3, 1, 1));
    ASSERT_TRUE(read.isNextCommandValid(m_flags, rowan));
    EXPECT_TRUE(read.executeCommand(m_flags, ram, rowan));
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(countingWord(1536, 1000 * i), read.peek());
        read.pop();
    }
    testing::internal::CaptureStdout();
    ram.reset();
    testing::internal::GetCapturedStdout();
}

TEST_F(StreamTest, FlagCommandsActOnTheRegister)
{
    // Each case gives the operation and mask, the register before, whether the command should be
    // ready, the register after, and the printed warning.
    struct FlagCase {
        uint32_t operation, mask, before;
        bool ready;
        uint32_t after;
        const char* output;
    };
    // Worked values: clearing 0x3C from 0xFF leaves 0xC3, and setting 0x3C on 0x01 gives 0x3D.
    // BlockUntilFlagsSet with mask 0x05 waits while bit 0 or bit 2 is clear, and
    // BlockUntilFlagsCleared with the same mask waits while either bit is set. A zero mask never
    // blocks.
    const FlagCase cases[] = {
        {Command::NoOperation, 0xFF, 0x0F, true, 0x0F, ""},
        {Command::ClearFlags, 0x3C, 0xFF, true, 0xC3, ""},
        {Command::SetFlags, 0x3C, 0x01, true, 0x3D, ""},
        {Command::BlockUntilFlagsSet, 0x05, 0x07, true, 0x07, ""},
        {Command::BlockUntilFlagsSet, 0x05, 0x06, false, 0x06, ""},
        {Command::BlockUntilFlagsSet, 0, 0, true, 0, ""},
        {Command::BlockUntilFlagsCleared, 0x05, 0x0A, true, 0x0A, ""},
        {Command::BlockUntilFlagsCleared, 0x05, 0x0B, false, 0x0B, ""},
        {Command::BlockUntilFlagsCleared, 0, 0xFFFFFFFF, true, 0xFFFFFFFF, ""},
        {Command::Undefined1, 0xFF, 0x10, true, 0x10, "WARNING: MemoryController received UNDEF1 command! Ignoring.\n"},
        {Command::Undefined2, 0xFF, 0x10, true, 0x10, "WARNING: MemoryController received UNDEF2 command! Ignoring.\n"},
        {Command::Undefined3, 0xFF, 0x10, true, 0x10, "WARNING: MemoryController received UNDEF3 command! Ignoring.\n"},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.operation);
        SCOPED_TRACE(c.before);
        // Each case runs once untagged and once tagged, each time on a fresh stream so the queues
        // stay separate.
        for (bool tagged : {false, true}) {
            FifoInputStreamPtr stream = writeStream();
            stream->queueCommand(flagCommand(c.operation, c.mask, tagged));
            m_flags = c.before;
            ASSERT_EQ(c.ready, ready(*stream));
            // A blocked command is left alone; executing it would be refused.
            if (!c.ready)
                continue;
            testing::internal::CaptureStdout();
            EXPECT_EQ(tagged, execute(*stream));
            EXPECT_EQ(c.output, testing::internal::GetCapturedStdout());
            EXPECT_EQ(c.after, m_flags);
            // The tag of a flag command is recorded just as for data commands.
            EXPECT_EQ(tagged, stream->isLastCommandTagged());
            EXPECT_EQ(0u, stream->getCommandQueueSize());
        }
    }
}

TEST_F(StreamTest, FlagTracesShowTheRegisterInDecimal)
{
    // An empty value turns the flag traces on, which shows that the switch is tested by its
    // presence.
    ScopedEnv debug("QOR_MCP_FLAGS_DEBUG", "");
    FifoOutputStreamPtr stream = readStream();
    // 0x101 is 257, which is how the traces print it.
    m_flags = 0x101;
    testing::internal::CaptureStdout();
    stream->queueCommand(flagCommand(Command::BlockUntilFlagsSet, 0x6));
    // Each readiness check of a blocked command prints one trace line, so these two checks give
    // two identical lines.
    EXPECT_FALSE(ready(*stream));
    EXPECT_FALSE(ready(*stream));
    // After the reset, the following check and executions work on the newly queued commands.
    stream->reset();
    stream->queueCommand(flagCommand(Command::BlockUntilFlagsCleared, 0x100));
    EXPECT_FALSE(ready(*stream));
    stream->reset();
    stream->queueCommand(flagCommand(Command::SetFlags, 0x6));
    stream->queueCommand(flagCommand(Command::ClearFlags, 0x6));
    execute(*stream);
    execute(*stream);
    // SetFlags then ClearFlags of one mask clears it and keeps the rest.
    EXPECT_EQ(0x101u, m_flags);
    // 257 with mask 6 set is 263, and clearing mask 6 returns it to 257.
    EXPECT_EQ("MCP BlockUntilFlagsSet: BLOCKED; FlagReg: 257 Wait4Flags: 6\n"
              "MCP BlockUntilFlagsSet: BLOCKED; FlagReg: 257 Wait4Flags: 6\n"
              "MCP BlockUntilFlagsCleared: BLOCKED; FlagReg: 257 Wait4Flags: 256\n"
              "MCP SetFlags: Reg: 257 NewReg: 263\n"
              "MCP ClearFlags: Reg: 263 NewReg: 257\n",
              testing::internal::GetCapturedStdout());
}

TEST_F(StreamTest, ReadStreamIsDoneOnceDrainedAfterATaggedCommand)
{
    for (bool tagged : {true, false}) {
        SCOPED_TRACE(tagged);
        FifoOutputStreamPtr stream = readStream();
        stream->queueCommand(command(0, 1, 1, tagged));
        // Cycles start around each step here because the done state is only sampled at the start
        // of a cycle.
        stream->newCycle();
        ASSERT_TRUE(ready(*stream));
        EXPECT_EQ(tagged, execute(*stream));
        stream->newCycle();
        EXPECT_FALSE(stream->isPullOutputDone(0));
        stream->pullOutput(0);
        // One Larch burst is two bus words; both have to be pulled to drain the FIFO.
        stream->pullOutput(0);
        // Latched at the start of the controller's next cycle only.
        EXPECT_FALSE(stream->isPullOutputDone(0));
        stream->newCycle();
        EXPECT_EQ(tagged, stream->isPullOutputDone(0));
        // The reset clears both the done state and the last tag.
        stream->reset();
        EXPECT_FALSE(stream->isPullOutputDone(0));
        EXPECT_FALSE(stream->isLastCommandTagged());
    }
}

TEST_F(StreamTest, BurstTracesAndWriteCheck)
{
    // Turns on the burst traces; it is unset by the fixture otherwise.
    ScopedEnv debug("QOR_MCP_MEMCTRSTREAM_DEBUG", "1");
    FifoInputStreamPtr write = writeStream();
    FifoOutputStreamPtr read = readStream();
    write->pushInput(0, countingWord(384, 1));
    write->pushInput(0, countingWord(384, 7));
    write->queueCommand(command(12, 1, 1));
    read->queueCommand(command(12, 1, 1));
    testing::internal::CaptureStdout();
    execute(*write);
    execute(*read);
    // The two pushed words, 1 to 6 and 7 to 12, form the single 768-bit counting burst starting at
    // 1.
    const std::string burst = hexOf(countingWord(768, 1));
    EXPECT_EQ("wrote burst (12, 768): " + burst + "\n read burst (12, 768): " + burst + "\n",
              testing::internal::GetCapturedStdout());

    // An image that does not give back what was written.
    struct FaultyRAM : MemoryControllerRAMInterface {
        std::map<uint64_t, Data> bursts;
        // at() throws for an address that was never written; here the write always comes first.
        Data read(uint64_t address, uint64_t) const override { return ~bursts.at(address); }
        void write(uint64_t address, uint64_t, Data data) override { bursts[address] = data; }
    };
    MemoryControllerRAMInterfacePtr faulty = boost::make_shared<FaultyRAM>();
    write->pushInput(0, countingWord(384, 1));
    write->pushInput(0, countingWord(384, 7));
    write->queueCommand(command(3, 1, 1));
    testing::internal::CaptureStdout();
    // The write reads its burst back and reports the mismatch on stdout without throwing, printing
    // the address and both bursts.
    write->executeCommand(m_flags, faulty, m_config);
    EXPECT_EQ("MEMORY FAULT when writing to address: 3\nwrote burst: " + burst + "\n read burst: "
                  + hexOf(~countingWord(768, 1)) + "\n",
              testing::internal::GetCapturedStdout());
}

TEST_F(StreamTest, RefusesWhatNoStreamCanDo)
{
    FifoOutputStreamPtr read = readStream();
    FifoInputStreamPtr write = writeStream();
    FifoOutputStreamPtr big = readStream("big");
    // Nine bursts of two words would need 18 of the FIFO's 16 words.
    big->queueCommand(command(0, 9, 1));
    FifoInputStreamPtr wide = writeStream("wide");
    wide->queueCommand(command(0, 200, 1));
    FifoInputStreamPtr far = writeStream("far");
    far->pushInput(0, Data(384));
    far->pushInput(0, Data(384));
    // Burst 0x7FFFFFF lies far beyond the 32768 bursts of the 3 MiB image.
    far->queueCommand(command(0x7FFFFFF, 1, 1));
    FifoOutputStreamPtr blocked = readStream("blocked");
    // The flag register is zero, so this command never becomes ready.
    blocked->queueCommand(flagCommand(Command::BlockUntilFlagsSet, 1));
    const MessageCase cases[] = {
        {"empty queue", [&] { read->getNextCommand(); }, "Command queue empty \n"},
        // 9 bursts of 2 words would need 18 of the 16 words.
        {"read burst beyond the FIFO", [&] { ready(*big); },
         "Memory stream 'big': command of 9 bursts of 2 words does not fit its FIFO of 16 words"},
        {"write burst beyond the FIFO", [&] { ready(*wide); },
         "Memory stream 'wide': command of 200 bursts of 2 words does not fit its FIFO of 16 words"},
        {"not ready", [&] { execute(*blocked); }, "Memory stream 'blocked': executing a command that is not ready"},
        {"no configuration", [&] { read->executeCommand(m_flags, m_ram, MemoryControllerConfigPtr()); },
         "Memory stream 'rd': no memory configuration"},
        {"pull from empty", [&] { read->pullOutput(0); }, "Memory stream 'rd': cannot take a word from an empty fifo"},
        {"peek at empty", [&] { write->peekOutput(0); }, "Memory stream 'wr': cannot take a word from an empty fifo"},
        {"word of another width", [&] { write->pushInput(0, Data(64)); },
         "attempt to store data of width 64 in a fifo of width 384"},
        // 3 MiB hold 32768 bursts of 96 bytes.
        {"burst beyond the image", [&] { execute(*far); },
         "RAM write-access out of bounds: "},
        {"flag operation on a data command", [&] { read->isNextFlagCommandValid(0, command(0, 1, 1)); },
         "Memory stream 'rd': command with 1 bursts is not a flag command"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.action();
            ADD_FAILURE() << "no exception";
        } catch (const SimException& e) {
            // Only the start of each message is compared, because some messages go on, for example
            // with an address.
            EXPECT_EQ(0u, std::string(e.what()).find(c.message)) << e.what();
        }
    }
    // The blocked command is still there; the failed write's command is
    // gone with its words.
    EXPECT_EQ(1u, blocked->getCommandQueueSize());
    // The write refused by the image has already consumed both its command and its words.
    EXPECT_EQ(0u, far->getCommandQueueSize());
}

TEST_F(StreamTest, TwoConnectionsCannotOverfillTheFifo)
{
    streambench::Bench bench;
    streambench::PushFeeder one("one"), two("two");
    FifoInputStreamPtr stream = writeStream("shared");
    bench.add(one);
    bench.add(two);
    bench.add(*stream);
    // Both feeders deliver into the same input, so each can see the same single free slot.
    one.connectPushOutput("output", *stream, "shared");
    two.connectPushOutput("output", *stream, "shared");
    bench.start();
    // Fifteen of the 16 slots are filled, leaving room for one word.
    for (int i = 0; i < 15; ++i)
        stream->pushInput(0, Data(384));
    one.words = streambench::wordsOf(384, {1});
    two.words = streambench::wordsOf(384, {2});
    bench.step();
    // Both saw room for one word; the second delivery finds the FIFO full.
    expectSimMessage({"second delivery", [&] { bench.step(); },
                      "Memory stream 'shared': cannot add a word to a full fifo of depth 16"});
    // The first delivered word filled the last slot; the second was refused and not stored.
    EXPECT_EQ(16u, stream->getNumberOfWordsInFifo());
}
