// The container of the standalone BlahKernel design.
#include "simprog/QorFile.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/KernelManagerBlockSync.h"
#include "sim/PullSync.h"
#include "tests/sim/MessageCheck.h"
#include "tests/simprog/SimprogTestBlocks.h"

using namespace kelvrasim;

namespace {

// The design opens its stream files in the working directory.
class BlahKernelDesignTest : public TempDirTest {
protected:
    // Moves into the fresh temporary directory, keeping the old working directory, and gives each
    // stream file the design opens a single zero word in raw limb form (16 bytes), so every
    // QorFile built in a test finds its files there.
    void SetUp() override
    {
        TempDirTest::SetUp();
        // getcwd returns null on failure, so comparing that test with 0 stops the fixture before
        // chdir when the old directory could not be recorded and TearDown would have nowhere to
        // return.
        ASSERT_EQ(0, ::getcwd(m_cwd, sizeof m_cwd) == nullptr);
        ASSERT_EQ(0, ::chdir(m_dir.c_str()));
        for (const char* name : {"a_data.dat", "b_data.dat", "r_data.dat"})
            writeFile(name, rawWord64(0));
    }
    // Returns to the recorded directory before the base class removes the temporary one, so later
    // tests do not run inside a deleted directory.
    void TearDown() override
    {
        ASSERT_EQ(0, ::chdir(m_cwd));
        TempDirTest::TearDown();
    }
    // A working directory longer than this buffer makes getcwd fail, which the assertion in SetUp
    // turns into a test failure.
    char m_cwd[4096];
};

TEST_F(BlahKernelDesignTest, BlocksInRunOrderUnderTheirNames)
{
    QorFile qor("javasim");
    std::vector<std::string> names;
    for (ManagerBlockSync* block : qor.getManagerDesign().getBlocks())
        names.push_back(block->getName());
    // The expected list is the design's run order, the order getBlocks reports and the runner
    // cycles the blocks in.
    EXPECT_EQ((std::vector<std::string>{"node1_ln116_WrapperNode", "node4_ln116_WrapperNode",
                                        "node7_ln116_WrapperNode", "BlahKernel", "node10_ln116_WrapperNode",
                                        "CapabilityReg", "ifpga", "SignalForwardingAdapter", "ChecksumMemory"}),
              names);
    EXPECT_EQ("BlahKernel", qor.getManagerBlock<KernelManagerBlockSync>("BlahKernel")->getName());
    // Recorded under "sfa", not under its block name.
    EXPECT_EQ("SignalForwardingAdapter", qor.getManagerBlock<ManagerBlockSync>("sfa")->getName());
    // Each lookup failure gives the same message: a name recorded for a block of another type, an
    // unknown name, and a block's own name when it was recorded under another.
    const MessageCase cases[] = {
        {"not a kernel", [&] { qor.getManagerBlock<KernelManagerBlockSync>("ifpga"); }, "Unknown block name: ifpga"},
        {"no such block", [&] { qor.getManagerBlock<ManagerBlockSync>("kernel"); }, "Unknown block name: kernel"},
        {"block name of sfa", [&] { qor.getManagerBlock<ManagerBlockSync>("SignalForwardingAdapter"); },
         "Unknown block name: SignalForwardingAdapter"},
        {"no such constant", [&] { qor.getParamValue("CHECKSUM"); }, "Param 'CHECKSUM' not found in .qor file."},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}

TEST_F(BlahKernelDesignTest, Constants)
{
    QorFile qor("javasim");
    const struct {
        const char* name;
        int value;
    } constants[] = {{"APP_ID", 0}, {"REV_ID", 0}, {"CHAIN_LENGTH", 42}, {"IS_SIMULATION", 1},
                     {"MEC_SUPPORTED", 1}, {"NUM_IFPGA_LINKS", 0}};
    for (const auto& c : constants)
        EXPECT_EQ(c.value, qor.getParamValue(c.name)) << c.name;
}

TEST_F(BlahKernelDesignTest, RegistersAtTheirHostAddresses)
{
    QorFile qor("javasim");
    // The register map in address order with each register's width; the
    // addresses follow from the widths alone: each register starts right
    // after the one before (ceil(width / 8) bytes each), from host address
    // 64, and all of them take the chain length of 42 bytes.
    struct Reg {
        const char* block;
        const char* name;
        unsigned width;
    };
    const Reg regs[] = {
        {"BlahKernel", "io_a_force_disabled", 1},
        {"BlahKernel", "io_b_force_disabled", 1},
        {"BlahKernel", "io_r_force_disabled", 1},
        {"BlahKernel", "io_output_force_disabled", 1},
        {"BlahKernel", "run_cycle_count", 48},
        {"BlahKernel", "current_run_cycle_count", 48},
        {"BlahKernel", "BlahKernel_dbg_ctld_almost_empty", 3},
        {"BlahKernel", "BlahKernel_dbg_ctld_done", 3},
        {"BlahKernel", "BlahKernel_dbg_ctld_empty", 3},
        {"BlahKernel", "BlahKernel_dbg_ctld_read", 3},
        {"BlahKernel", "BlahKernel_dbg_ctld_read_pipe_dbg", 9},
        {"BlahKernel", "BlahKernel_dbg_ctld_request", 3},
        {"BlahKernel", "BlahKernel_dbg_done_out", 1},
        {"BlahKernel", "BlahKernel_dbg_fill_level", 10},
        {"BlahKernel", "BlahKernel_dbg_flush_level", 10},
        {"BlahKernel", "BlahKernel_dbg_flush_start", 1},
        {"BlahKernel", "BlahKernel_dbg_flush_start_level", 10},
        {"BlahKernel", "BlahKernel_dbg_flushing", 1},
        {"BlahKernel", "BlahKernel_dbg_full_level", 10},
        {"BlahKernel", "BlahKernel_dbg_out_stall", 1},
        {"BlahKernel", "BlahKernel_dbg_out_valid", 1},
        {"BlahKernel", "BlahKernel_dbg_stall_vector", 1},
        {"ifpga", "ifpga_ctrl", 8},
        {"sfa", "SFA_FORWARD_EN", 32},
    };
    unsigned address = 64;
    for (const Reg& r : regs) {
        SCOPED_TRACE(r.name);
        MappedRegisterPtr reg = qor.getManagerBlock<ManagerBlockSync>(r.block)->getMappedReg(r.name);
        ASSERT_TRUE(reg);
        EXPECT_EQ(r.width, reg->getData().size());
        EXPECT_EQ(address, reg->getAddress());
        // Example: the four 1-bit registers take 64 to 67, so run_cycle_count (48 bits, 6 bytes)
        // sits at 68 and current_run_cycle_count at 74; the whole list sums to 42 bytes.
        address += (r.width + 7) / 8;
    }
    EXPECT_EQ(64u + 42u, address);

    // A host read of four bytes from 64 + 4 and 64 + 8 sees run_cycle_count
    // (bytes 4 to 9) and then current_run_cycle_count (0).
    KernelManagerBlockSync* kernel = qor.getManagerBlock<KernelManagerBlockSync>("BlahKernel");
    // Only run_cycle_count is given a value; current_run_cycle_count keeps 0, which the second
    // read depends on.
    kernel->getMappedReg("run_cycle_count", 48)->setData(Data(48, 0xA1A2A3A4A5A6ul));
    unsigned low = 0, high = 0;
    // The test does not pick the owning block: it ORs every block's answer for the address, so the
    // expected values hold only if blocks that do not map an address add no bits.
    for (ManagerBlockSync* block : qor.getManagerDesign().getBlocks()) {
        low |= block->getMappedElement(64 + 4);
        high |= block->getMappedElement(64 + 8);
    }
    // Bytes 68 to 71 hold the low four bytes of 0xA1A2A3A4A5A6, least significant first (A6 A5 A4
    // A3), which read back as 0xA3A4A5A6.
    EXPECT_EQ(0xA3A4A5A6u, low);
    // Bytes 72 and 73 hold A2 and A1, and bytes 74 and 75 belong to the zero
    // current_run_cycle_count, so a single read spans two registers and gives 0x0000A1A2.
    EXPECT_EQ(0x0000A1A2u, high);
}

} // namespace
