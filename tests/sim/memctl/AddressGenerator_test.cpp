// The address generator: its registers, the reset that latches and checks
// them, and the three walks, checked cycle by cycle against the burst
// addresses that each pattern visits by its definition.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/memctl/AddressGenerator.h"
#include "sim/memctl/MemoryControllerCommand.h"
#include "tests/sim/MessageCheck.h"
#include "tests/sim/StreamBench.h"
#include "tests/sim/memctl/MemctlTestSupport.h"

using namespace kelvrasim;
using namespace memctltest;

namespace {

typedef MemoryControllerCommand Command;

// One emitted command as its readers decode it.
struct Cmd {
    uint64_t address, bursts, step;
    uint32_t tag;
    bool operator==(const Cmd& o) const
    {
        return address == o.address && bursts == o.bursts && step == o.step && tag == o.tag;
    }
};

std::ostream& operator<<(std::ostream& out, const Cmd& c)
{
    return out << "(" << c.address << ", " << c.bursts << " x" << c.step << (c.tag ? ", tagged)" : ")");
}

// An address generator whose outputs feed collectors on a hand-stepped
// bench, with the factories' command format (8-bit burst counts).
struct Generator {
    TempDir dir;
    MemoryControllerConfigPtr config;
    streambench::Bench bench;
    std::unique_ptr<AddressGeneratorSync> ag;
    std::vector<std::unique_ptr<streambench::PushCollector>> outputs;

    Generator(OperationMode mode, int streams = 1)
    {
        testing::internal::CaptureStdout();
        config = smallConfig(dir.path("image"), btLarch, 3 << 20, 512);
        testing::internal::GetCapturedStdout();
        ag.reset(new AddressGeneratorSync("AG", streams, config, mode));
        bench.add(*ag);
        for (int i = 0; i < streams; ++i) {
            outputs.emplace_back(new streambench::PushCollector(&bench.pass));
            bench.add(*outputs.back());
            ag->connectPushOutput("AG_" + std::to_string(i), *outputs.back(), "input");
        }
        bench.start();
    }
    void set(const std::string& name, uint64_t value)
    {
        ag->getMappedReg(name)->setData(Data(ag->getRegisterSize(name), (unsigned long)value));
    }
    // Resets the block; returns what it printed.
    std::string reset()
    {
        testing::internal::CaptureStdout();
        try {
            ag->reset();
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }
    // Steps until the block is done and its last command delivered (at most
    // `limit` passes); returns the commands of output i.
    std::vector<Cmd> run(std::size_t i = 0, unsigned limit = 100000)
    {
        for (unsigned n = 0; n < limit && !ag->isDone(); ++n)
            bench.step();
        bench.step();
        return commands(i);
    }
    std::vector<Cmd> commands(std::size_t i = 0) const
    {
        std::vector<Cmd> result;
        for (const Data& word : outputs[i]->words) {
            EXPECT_EQ(1u, Command::getStreamSelectOneHotValue(word));
            result.push_back(
                {Command::getAddress(word), Command::getNumberOfBursts(word), Command::getIncrement(word),
                 Command::getTag(word)});
        }
        return result;
    }
};

// Sets the registers of a blocked walk on output 0, 2 planes of 2 rows of 4
// bursts in commands of 2, then the further registers given.
void setSmallBlock(Generator& g, const std::vector<std::pair<const char*, uint64_t>>& registers)
{
    g.set("_Addr_En", 1);
    g.set("_CmdSize", 2);
    g.set("_BlockSize_X", 4);
    g.set("_BlockSize_Y", 2);
    g.set("_BlockSize_Z", 2);
    for (const auto& r : registers)
        g.set(r.first, r.second);
}

// Sets the registers of a linear block on output 0 and resets.
void loadLinear(Generator& g, uint64_t start, uint64_t block, uint64_t cmd, uint64_t wrap)
{
    g.set("_Addr_En", 1);
    g.set("_CmdSize", cmd);
    g.set("_BlockSize_X", block);
    g.set("_Start_X_Addr", start);
    g.set("_Wrap_X", wrap);
    g.reset();
}

// The burst addresses the commands visit, each command's bursts expanded.
std::vector<uint64_t> visited(const std::vector<Cmd>& commands)
{
    std::vector<uint64_t> addresses;
    for (const Cmd& c : commands)
        for (uint64_t k = 0; k < c.bursts; ++k)
            addresses.push_back((c.address + k * c.step) & 0x7FFFFFF);
    return addresses;
}

// The X range of `count` bursts from `start`: one burst after the other,
// continuing at 0 on reaching the wrap address (a start at the wrap address
// begins at 0; a wrap address of 0, or one below the start, never wraps).
std::vector<uint64_t> xRange(uint64_t start, uint64_t count, uint64_t wrap)
{
    std::vector<uint64_t> range;
    uint64_t a = (wrap != 0 && start == wrap) ? 0 : start;
    for (uint64_t k = 0; k < count; ++k) {
        range.push_back(a);
        ++a;
        if (a == wrap)
            a = 0;
    }
    return range;
}

// Every command of a walk: at least one burst, at most the command size,
// and only the last one tagged.
void expectWellFormed(const std::vector<Cmd>& commands, uint64_t cmdSize)
{
    ASSERT_FALSE(commands.empty());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_GE(commands[i].bursts, 1u) << i;
        EXPECT_LE(commands[i].bursts, cmdSize) << i;
        EXPECT_EQ(i + 1 == commands.size() ? 1u : 0u, commands[i].tag) << i;
    }
}

} // namespace

TEST(AddressGenerator, RegistersOfEachMode)
{
    struct Width {
        const char* name;
        uint32_t width;
    };
    // Command format of the factories: 8 size bits, 27 address bits.
    const std::vector<Width> linear = {
        {"_Addr_En", 2}, {"_CmdSize", 8}, {"_BlockSize_X", 28}, {"_Wrap_X", 27}, {"_Start_X_Addr", 27},
        {"_Offset_0", 27}, {"_Offset_1", 27}};
    const std::vector<Width> blocking = {
        {"_BlockSize_X", 10}, {"_BlockSize_Y", 10}, {"_BlockSize_Z", 12}, {"_Wrap_X", 10}, {"_Wrap_Y", 10},
        {"_Wrap_Z", 12},      {"_Start_X_Addr", 10}, {"_Start_Y_Addr", 27}, {"_Start_Z_Addr", 27},
        {"_Stride_Y", 11},    {"_Stride_Z", 21}};
    const std::vector<Width> strided = {
        {"_Addr_En", 1},     {"_Command_Size", 8},   {"_Start_Addr", 27},     {"_Slow_Top", 16},
        {"_Slow_Stride_Modified", 27}, {"_Slow_Top_Wrap", 16}, {"_Slow_Offset_plus_Start_Addr", 27},
        {"_Fast_Stride", 8}, {"_Fast_Stride_MUL", 1}, {"_CMD_Mul_FastStride", 27}, {"_Fast_Top_CMDs", 16},
        {"_Fast_LastCMD_Size", 8}, {"_Offset_0", 27}};
    Generator one(LINEAR1D, 2), three(BLOCKING3D), two(STRIDED2D);
    for (const Width& w : linear)
        EXPECT_EQ(w.width, one.ag->getRegisterSize(w.name)) << w.name;
    for (const Width& w : blocking)
        EXPECT_EQ(w.width, three.ag->getRegisterSize(w.name)) << w.name;
    for (const Width& w : strided)
        EXPECT_EQ(w.width, two.ag->getRegisterSize(w.name)) << w.name;
    EXPECT_EQ("AG_1", one.ag->getPushOutputName(1));
    expectSimMessage({"_Wrap_Y on a linear block", [&] { one.ag->getRegisterSize("_Wrap_Y"); },
                      "Register not available in current mode.\n"});
    expectSimMessage({"_CmdSize on a strided block", [&] { two.ag->getRegisterSize("_CmdSize"); },
                      "Register not available in current mode.\n"});

    TempDir dir;
    testing::internal::CaptureStdout();
    const MemoryControllerConfigPtr config = smallConfig(dir.path("image"), btLarch, 3 << 20, 512);
    const MemoryControllerConfigPtr shallow = smallConfig(dir.path("image"), btLarch, 3 << 20, 2);
    testing::internal::GetCapturedStdout();
    const MessageCase refusals[] = {
        {"no stream", [&] { AddressGeneratorSync g("G", 0, config, LINEAR1D); },
         "Address generator 'G': 0 streams, it drives 1 to 15"},
        {"16 streams", [&] { AddressGeneratorSync g("G", 16, config, BLOCKING3D); },
         "Address generator 'G': 16 streams, it drives 1 to 15"},
        {"strided with two streams", [&] { AddressGeneratorSync g("G", 2, config, STRIDED2D); },
         "Address generator 'G': a strided pattern drives exactly one stream"},
        {"unknown mode", [&] { AddressGeneratorSync g("G", 1, config, OperationMode(3)); },
         "Unknown operation mode. \n"},
        {"no configuration", [&] { AddressGeneratorSync g("G", 1, MemoryControllerConfigPtr(), LINEAR1D); },
         "Address generator 'G': no memory configuration"},
        // A stream FIFO of depth 2 leaves 0 bits for the burst count.
        {"no size bits", [&] { AddressGeneratorSync g("G", 1, shallow, LINEAR1D); },
         "Address generator 'G': the command format leaves no bits for the burst count"},
    };
    for (const MessageCase& c : refusals)
        expectSimMessage(c);
}

TEST(AddressGenerator, ResetLatchesAndChecks)
{
    {
        // Command size or enable mask 0: no message, no check, no command.
        Generator g(LINEAR1D);
        g.set("_BlockSize_X", 4);
        g.set("_CmdSize", 8);
        EXPECT_EQ("", g.reset());
        g.set("_CmdSize", 0);
        g.set("_Addr_En", 1);
        EXPECT_EQ("", g.reset());
        g.bench.steps(5);
        EXPECT_TRUE(g.outputs[0]->words.empty());
        g.set("_CmdSize", 8);
        expectSimMessage({"command size above block", [&] { g.reset(); },
                          "CmdSize must not be greater than BlockSize_X \n"});
        g.set("_CmdSize", 3);
        EXPECT_EQ("Address Generator AG reset. CmdSize: 3 Enabled: 1\n", g.reset());
    }
    struct Check3D {
        const char* what;
        std::vector<std::pair<const char*, uint64_t>> registers;
        std::string output;
        std::string message; // empty: the reset succeeds
    };
    const Check3D checks[] = {
        {"stride Y 0", {{"_Stride_Z", 16}}, "AG ADDRESS GENERATOR SETUP ERROR:  STRIDE Y == 0\n", ""},
        {"start Y 25 with stride 10",
         {{"_Stride_Y", 10}, {"_Stride_Z", 16}, {"_Start_Y_Addr", 25}},
         "AG ERROR: Start_Y_Addr must be a int multiple of Stride_Y\n",
         "Start_Y_Addr must be a int multiple of Stride_Y \n"},
        {"stride Z 0", {{"_Stride_Y", 4}}, "AG ADDRESS GENERATOR SETUP ERROR:  STRIDE Z == 0\n", ""},
        {"start Z 7 with stride 2",
         {{"_Stride_Y", 4}, {"_Stride_Z", 2}, {"_Start_Z_Addr", 7}},
         "AG ERROR: Start_Z_Addr must be a int multiple of Stride_Z\n",
         "Start_Z_Addr must be a int multiple of Stride_Z \n"},
        // Wrap_Y equal to start row + block rows: every row wraps away.
        {"row modulus 0",
         {{"_Stride_Y", 4}, {"_Stride_Z", 64}, {"_Start_Y_Addr", 8}, {"_Wrap_Y", 4}},
         "", "AG: Wrap_Y leaves no row to walk (row modulus 0) \n"},
        {"plane modulus 0", {{"_Stride_Y", 4}, {"_Stride_Z", 64}, {"_Wrap_Z", 2}}, "",
         "AG: Wrap_Z leaves no plane to walk (plane modulus 0) \n"},
    };
    for (const Check3D& c : checks) {
        SCOPED_TRACE(c.what);
        Generator g(BLOCKING3D);
        setSmallBlock(g, c.registers);
        testing::internal::CaptureStdout();
        if (c.message.empty()) {
            g.ag->reset();
            EXPECT_EQ(c.output + "Address Generator AG reset. CmdSize: 2 Enabled: 1\n",
                      testing::internal::GetCapturedStdout());
        } else {
            expectSimMessage({c.what, [&] { g.ag->reset(); }, c.message});
            EXPECT_EQ(c.output, testing::internal::GetCapturedStdout());
        }
    }
    Generator g(BLOCKING3D);
    g.set("_Addr_En", 1);
    g.set("_CmdSize", 2);
    // The largest sizes the 10- and 12-bit registers hold pass the limits.
    g.set("_BlockSize_X", 1023);
    g.set("_BlockSize_Y", 1023);
    g.set("_BlockSize_Z", 4095);
    g.set("_Stride_Y", 1);
    g.set("_Stride_Z", 1);
    EXPECT_EQ("Address Generator AG reset. CmdSize: 2 Enabled: 1\n", g.reset());
}

// A reset whose check fails has latched the registers all the same and left
// the walk at its start, so the block goes on to walk what it latched. Worked
// by hand from the walks: a linear block of 4 bursts from 100 with command
// size 8 goes out as one tagged command of the 4 bursts (a command covers
// min(command size, bursts left)); a blocked walk of 2 planes of 2 rows of 4
// bursts, command size 2, Stride_Y 10, Stride_Z 16 and Start_Y_Addr 25
// (start row 25 / 10 = 2, row modulus 2 + 2) visits rows 2 and 3 of planes 0
// and 1, at x + 16 z + 10 y. A wrap that leaves no row or plane gives no
// index to walk: that block emits nothing and is done.
TEST(AddressGenerator, AFailedCheckLeavesTheLatchedPatternToWalk)
{
    {
        Generator g(LINEAR1D);
        expectSimMessage({"command size above block", [&] { loadLinear(g, 100, 4, 8, 0); },
                          "CmdSize must not be greater than BlockSize_X \n"});
        EXPECT_EQ((std::vector<Cmd>{{100, 4, 1, 1}}), g.run());
        g.bench.steps(3);
        EXPECT_EQ(1u, g.commands().size());
    }
    struct Refused {
        const char* what;
        std::vector<std::pair<const char*, uint64_t>> registers;
        std::string message;
        std::vector<Cmd> expected;
    };
    const Refused cases[] = {
        {"start Y 25 with stride 10",
         {{"_Stride_Y", 10}, {"_Stride_Z", 16}, {"_Start_Y_Addr", 25}},
         "Start_Y_Addr must be a int multiple of Stride_Y \n",
         {{20, 2, 1, 0}, {22, 2, 1, 0}, {30, 2, 1, 0}, {32, 2, 1, 0},
          {36, 2, 1, 0}, {38, 2, 1, 0}, {46, 2, 1, 0}, {48, 2, 1, 1}}},
        {"row modulus 0",
         {{"_Stride_Y", 4}, {"_Stride_Z", 64}, {"_Start_Y_Addr", 8}, {"_Wrap_Y", 4}},
         "AG: Wrap_Y leaves no row to walk (row modulus 0) \n",
         {}},
        {"plane modulus 0", {{"_Stride_Y", 4}, {"_Stride_Z", 64}, {"_Wrap_Z", 2}},
         "AG: Wrap_Z leaves no plane to walk (plane modulus 0) \n", {}},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        Generator g(BLOCKING3D);
        setSmallBlock(g, c.registers);
        expectSimMessage({c.what, [&] { g.reset(); }, c.message});
        EXPECT_EQ(c.expected, g.run(0, 100));
        EXPECT_TRUE(g.ag->isDone());
    }
}

TEST(AddressGenerator, LinearWalksOfThePattern)
{
    struct Linear {
        uint64_t start, block, cmd, wrap;
        std::vector<Cmd> expected; // empty: only the visited addresses are checked
    };
    const Linear cases[] = {
        // Commands of 4 from 100; the last one shorter and tagged.
        {100, 10, 4, 1000, {{100, 4, 1, 0}, {104, 4, 1, 0}, {108, 2, 1, 1}}},
        // Cut at the wrap address 7 and continued at 0.
        {5, 10, 4, 7, {{5, 2, 1, 0}, {0, 4, 1, 0}, {4, 3, 1, 0}, {0, 1, 1, 1}}},
        // A command ending exactly at the wrap address: the next starts at 0.
        {3, 9, 4, 7, {{3, 4, 1, 0}, {0, 4, 1, 0}, {4, 1, 1, 1}}},
        // Starting at the wrap address, and wrap 0 with start 0 (no wrap).
        {7, 5, 4, 7, {{0, 4, 1, 0}, {4, 1, 1, 1}}},
        {0, 6, 4, 0, {{0, 4, 1, 0}, {4, 2, 1, 1}}},
        // Wrap below the start never wraps.
        {50, 7, 3, 20, {{50, 3, 1, 0}, {53, 3, 1, 0}, {56, 1, 1, 1}}},
        {0, 1, 1, 0, {{0, 1, 1, 1}}},
    };
    for (const Linear& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.block << " " << c.cmd << " " << c.wrap);
        Generator g(LINEAR1D);
        loadLinear(g, c.start, c.block, c.cmd, c.wrap);
        const std::vector<Cmd> commands = g.run();
        EXPECT_EQ(c.expected, commands);
        EXPECT_EQ(xRange(c.start, c.block, c.wrap), visited(commands));
        // Done: nothing more until the next reset.
        g.bench.steps(3);
        EXPECT_EQ(commands.size(), g.commands().size());
        g.reset();
        g.run();
        EXPECT_EQ(2 * commands.size(), g.commands().size());
    }

    std::mt19937_64 random(14);
    for (int i = 0; i < 40; ++i) {
        const uint64_t start = random() % 64, block = 1 + random() % 100, cmd = 1 + random() % 9;
        const uint64_t wrap = random() % 4 == 0 ? 0 : random() % 70;
        if (cmd > block)
            continue;
        SCOPED_TRACE(testing::Message() << start << " " << block << " " << cmd << " " << wrap);
        Generator g(LINEAR1D);
        loadLinear(g, start, block, cmd, wrap);
        const std::vector<Cmd> commands = g.run();
        expectWellFormed(commands, cmd);
        EXPECT_EQ(xRange(start, block, wrap), visited(commands));
    }
}

TEST(AddressGenerator, LinearAddressBeyond27Bits)
{
    Generator g(LINEAR1D);
    loadLinear(g, 0x7FFFFFE, 6, 4, 0);
    testing::internal::CaptureStdout();
    const std::vector<Cmd> commands = g.run();
    // 0x7FFFFFE + 4 = 134217730 needs 28 bits; its low 27 bits are 2.
    EXPECT_EQ("Warning: Address generated by 1D AG needs more than 27 bits: 134217730. New address: 2\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ((std::vector<Cmd>{{0x7FFFFFE, 4, 1, 0}, {2, 2, 1, 1}}), commands);
}

TEST(AddressGenerator, OffsetsEnablesAndStalls)
{
    Generator g(LINEAR1D, 2);
    g.set("_CmdSize", 2);
    g.set("_BlockSize_X", 4);
    g.set("_Start_X_Addr", 10);
    g.set("_Offset_1", 4096);
    g.set("_Addr_En", 3);
    g.reset();
    // A stalled enabled output holds back both.
    g.outputs[1]->stall = true;
    g.bench.steps(4);
    EXPECT_TRUE(g.outputs[0]->words.empty());
    g.outputs[1]->stall = false;
    g.run();
    EXPECT_EQ((std::vector<Cmd>{{10, 2, 1, 0}, {12, 2, 1, 1}}), g.commands(0));
    EXPECT_EQ((std::vector<Cmd>{{4106, 2, 1, 0}, {4108, 2, 1, 1}}), g.commands(1));

    g.outputs[0]->words.clear();
    g.outputs[1]->words.clear();
    g.set("_Addr_En", 2);
    g.reset();
    // A stalled output that is not enabled does not matter.
    g.outputs[0]->stall = true;
    g.run();
    EXPECT_TRUE(g.outputs[0]->words.empty());
    EXPECT_EQ((std::vector<Cmd>{{4106, 2, 1, 0}, {4108, 2, 1, 1}}), g.commands(1));
}

namespace {

struct Blocked {
    uint64_t bx, by, bz, cmd, startX, wrapX, wrapY, wrapZ, strideY, strideZ, startY, startZ;
};

// The visited bursts of a blocked walk by its definition: plane after
// plane, row after row, the X range of each row; row and plane indices
// start at start / stride and wrap modulo start index + block - wrap.
std::vector<uint64_t> blockedReference(const Blocked& b)
{
    const uint64_t startRow = b.strideY ? b.startY / b.strideY : 0;
    const uint64_t startPlane = b.strideZ ? b.startZ / b.strideZ : 0;
    const uint64_t rows = startRow + b.by - b.wrapY, planes = startPlane + b.bz - b.wrapZ;
    std::vector<uint64_t> addresses;
    for (uint64_t z = 0; z < b.bz; ++z)
        for (uint64_t y = 0; y < b.by; ++y)
            for (uint64_t x : xRange(b.startX, b.bx, b.wrapX))
                addresses.push_back(x + ((z + startPlane) % planes) * b.strideZ + ((y + startRow) % rows) * b.strideY);
    return addresses;
}

} // namespace

TEST(AddressGenerator, BlockedWalksOfThePattern)
{
    const Blocked shapes[] = {
        // The small example: two rows of two bursts 16 apart.
        {2, 2, 1, 2, 0, 2, 0, 0, 16, 256, 0, 0},
        {5, 3, 2, 2, 1, 0, 0, 0, 32, 1024, 64, 2048},
        // Rows wrapping: from start row 2, the last of 4 rows goes to row 0.
        {3, 4, 1, 3, 0, 0, 1, 0, 100, 5000, 200, 0},
        // Planes wrapping, and an X range wrapping at 6 from 4.
        {4, 2, 3, 3, 4, 6, 0, 1, 10, 1000, 0, 3000},
        {7, 1, 1, 7, 0, 0, 0, 0, 8, 64, 0, 0},
    };
    for (const Blocked& b : shapes) {
        SCOPED_TRACE(testing::Message() << b.bx << "x" << b.by << "x" << b.bz << " cmd " << b.cmd);
        Generator g(BLOCKING3D);
        g.set("_Addr_En", 1);
        g.set("_CmdSize", b.cmd);
        g.set("_BlockSize_X", b.bx);
        g.set("_BlockSize_Y", b.by);
        g.set("_BlockSize_Z", b.bz);
        g.set("_Start_X_Addr", b.startX);
        g.set("_Wrap_X", b.wrapX);
        g.set("_Wrap_Y", b.wrapY);
        g.set("_Wrap_Z", b.wrapZ);
        g.set("_Stride_Y", b.strideY);
        g.set("_Stride_Z", b.strideZ);
        g.set("_Start_Y_Addr", b.startY);
        g.set("_Start_Z_Addr", b.startZ);
        g.reset();
        const std::vector<Cmd> commands = g.run();
        expectWellFormed(commands, b.cmd);
        EXPECT_EQ(blockedReference(b), visited(commands));
        if (b.bx == 2 && b.by == 2 && b.bz == 1) {
            EXPECT_EQ((std::vector<Cmd>{{0, 2, 1, 0}, {16, 2, 1, 1}}), commands);
        }
    }
}

TEST(AddressGenerator, BlockedWalksWithAnEmptyDimensionEmitNothing)
{
    for (int empty = 0; empty < 3; ++empty) {
        SCOPED_TRACE(empty);
        Generator g(BLOCKING3D);
        g.set("_Addr_En", 1);
        g.set("_CmdSize", 1);
        g.set("_BlockSize_X", empty == 0 ? 0 : 2);
        g.set("_BlockSize_Y", empty == 1 ? 0 : 2);
        g.set("_BlockSize_Z", empty == 2 ? 0 : 3);
        g.set("_Stride_Y", 4);
        g.set("_Stride_Z", 8);
        // BlockSize_X 0 is refused by the command-size check unless the
        // command size is 0 too; the walk then never runs.
        if (empty == 0) {
            expectSimMessage({"empty X", [&] { g.reset(); }, "CmdSize must not be greater than BlockSize_X \n"});
            continue;
        }
        g.reset();
        g.run(0, 100);
        EXPECT_TRUE(g.ag->isDone());
        EXPECT_TRUE(g.outputs[0]->words.empty());
    }
}

TEST(AddressGenerator, BlockedNegativeStrideIsSigned)
{
    Generator g(BLOCKING3D);
    g.set("_Addr_En", 1);
    g.set("_CmdSize", 1);
    g.set("_BlockSize_X", 1);
    g.set("_BlockSize_Y", 3);
    g.set("_BlockSize_Z", 1);
    g.set("_Start_X_Addr", 500);
    // 0x7FF is -1 in 11 bits: rows step down by one.
    g.set("_Stride_Y", 0x7FF);
    g.set("_Stride_Z", 1);
    g.reset();
    EXPECT_EQ((std::vector<uint64_t>{500, 499, 498}), visited(g.run()));
}

namespace {

struct Strided {
    uint64_t slowTop, fastTop, cmd, last, offsetStart, cmdMul, slowStride, slowTopWrap, startAddr, stride, mul;
};

// The strided walk by its definition: slowTop rows of fastTop commands (0
// meaning 65536); the address steps by cmdMul between the commands of a
// row and by slowStride after its last command, or goes back to startAddr
// after the row whose down-counter (slowTop for the first row) equals
// slowTopWrap; every command but the last of a row has cmd bursts; only
// the very last command is tagged. A slowTop of 0 is one run of 65536
// commands (the row counter never leaves 0), the last of lastSize bursts
// and none tagged.
std::vector<Cmd> stridedReference(const Strided& s)
{
    const uint64_t mask = 0x7FFFFFF;
    const uint64_t rows = s.slowTop ? s.slowTop : 1;
    const uint64_t perRow = s.slowTop == 0 || s.fastTop == 0 ? 65536 : s.fastTop;
    const uint64_t step = s.mul ? (s.stride & 0x7F) * 512 : (s.stride & 0x7F);
    std::vector<Cmd> commands;
    uint64_t address = s.offsetStart;
    for (uint64_t row = 0; row < rows; ++row) {
        for (uint64_t j = 0; j < perRow; ++j) {
            const bool lastOfRow = j + 1 == perRow;
            commands.push_back({address & mask, lastOfRow ? s.last : s.cmd, step,
                                lastOfRow && row + 1 == rows && s.slowTop != 0 ? 1u : 0u});
            if (!lastOfRow)
                address += s.cmdMul;
        }
        address = (rows - row) == s.slowTopWrap ? s.startAddr : address + s.slowStride;
    }
    return commands;
}

// Sets the registers of the shape and resets.
void loadStrided(Generator& g, const Strided& s)
{
    g.set("_Addr_En", 1);
    g.set("_Command_Size", s.cmd);
    g.set("_Fast_LastCMD_Size", s.last);
    g.set("_Slow_Top", s.slowTop);
    g.set("_Fast_Top_CMDs", s.fastTop);
    g.set("_Slow_Offset_plus_Start_Addr", s.offsetStart);
    g.set("_CMD_Mul_FastStride", s.cmdMul);
    g.set("_Slow_Stride_Modified", s.slowStride);
    g.set("_Slow_Top_Wrap", s.slowTopWrap);
    g.set("_Start_Addr", s.startAddr);
    g.set("_Fast_Stride", s.stride);
    g.set("_Fast_Stride_MUL", s.mul);
    g.reset();
}

} // namespace

TEST(AddressGenerator, StridedWalksOfThePattern)
{
    const Strided shapes[] = {
        {2, 3, 4, 1, 1000, 10, 100, 0, 0, 1, 0},
        // Back to the start address after the first row (counter 2).
        {2, 3, 4, 1, 1000, 10, 100, 2, 500, 1, 0},
        {3, 2, 5, 2, 0x7FFFF00, 0x80, 7, 2, 9, 3, 1},
        {1, 1, 8, 3, 42, 0, 0, 0, 0, 0x7F, 1},
        {4, 4, 2, 2, 0, 16, 1000, 1, 77, 2, 0},
    };
    for (const Strided& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.slowTop << " rows of " << s.fastTop << " wrap " << s.slowTopWrap);
        Generator g(STRIDED2D);
        loadStrided(g, s);
        EXPECT_EQ(stridedReference(s), g.run());
    }
    // The small example of 6 commands, written out.
    const std::vector<Cmd> example = {{1000, 4, 1, 0}, {1010, 4, 1, 0}, {1020, 1, 1, 0},
                                      {1120, 4, 1, 0}, {1130, 4, 1, 0}, {1140, 1, 1, 1}};
    EXPECT_EQ(example, stridedReference(shapes[0]));
}

TEST(AddressGenerator, StridedCountersOfZeroMean65536)
{
    // A command counter of 0 wraps: a row of 65536 commands; a row counter
    // of 0 makes 65536 commands, none tagged.
    const Strided shapes[] = {{1, 0, 1, 2, 0, 1, 0, 0, 0, 1, 0}, {0, 3, 1, 2, 5, 1, 9, 0, 0, 1, 0}};
    for (const Strided& s : shapes) {
        SCOPED_TRACE(s.slowTop);
        Generator g(STRIDED2D);
        loadStrided(g, s);
        const std::vector<Cmd> commands = g.run(0, 70000);
        EXPECT_EQ(65536u, commands.size());
        EXPECT_EQ(stridedReference(s), commands);
    }
}
