// The container builder of the one-kernel designs: the blocks of both
// host-stream topologies in run order, the fixed blocks and constants, and
// its refusals of a chain or width it cannot build.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "designs/common/DesignTopology.h"
#include "designs/common/StreamKernel.h"
#include "sim/SimException.h"
#include "simprog/QorFile.h"
#include "simprog/QorFileBuilder.h"

namespace {

// A kernel that passes its words on.
class EchoKernel : public kelvrasim::StreamKernel {
public:
    EchoKernel(const std::string& name, unsigned width) : StreamKernel(name, "in", "out", width) {}

private:
    void onElement(uint64_t, uint64_t word) override { emit(word); }
};

// The register chain of the test design: the kernel's own registers, one
// plain register, a debug register and the two fixed ones.
const kelvra_chain_register kChain[] = {
    {"Echo.io_in_force_disabled", 0, 1, KELVRA_CHAIN_OFFSET_FIX, 1, 0, 0},
    {"Echo.gain", 1, 8, KELVRA_CHAIN_FLOAT, 11, 53, 0},
    {"Echo.io_out_force_disabled", 9, 1, KELVRA_CHAIN_OFFSET_FIX, 1, 0, 0},
    {"Echo.run_cycle_count", 10, 6, KELVRA_CHAIN_OFFSET_FIX, 48, 0, 0},
    {"Echo.current_run_cycle_count", 16, 6, KELVRA_CHAIN_OFFSET_FIX, 48, 0, 0},
    {"Echo.Echo_dbg_fill_level", 22, 2, KELVRA_CHAIN_BITS, 12, 0, 0},
    {"ifpga.ifpga_ctrl", 24, 1, KELVRA_CHAIN_BITS, 8, 0, 0},
    {"SignalForwardingAdapter.SFA_FORWARD_EN", 25, 4, KELVRA_CHAIN_BITS, 32, 0, 0},
};
const kelvra_chain_register kStrayChain[] = {
    {"Elsewhere.reg", 0, 1, KELVRA_CHAIN_BITS, 8, 0, 0},
};

// What the next container is built from.
kelvrasim::StreamDesign g_design;

} // namespace

namespace kelvrasim {

QorFile::QorFile(const std::string&)
{
    QorFileBuilder builder(*this);
    buildStreamDesign(builder, g_design, createBlock<EchoKernel>(g_design.kernelName, g_design.kernelWidth));
}

} // namespace kelvrasim

namespace {

kelvrasim::StreamDesign design(kelvrasim::StreamTopology topology, unsigned width, const std::string& checksum)
{
    return kelvrasim::StreamDesign{"Echo", "in", "out", width, topology, kChain, 8, 29, checksum.c_str()};
}

std::vector<std::string> runOrder(kelvrasim::QorFile& file)
{
    std::vector<std::string> names;
    for (kelvrasim::ManagerBlockSync* block : file.getManagerDesign().getBlocks())
        names.push_back(block->getName());
    return names;
}

// The run order follows the data from the host stream to the host stream,
// with the manager graph's node names, then the fixed blocks.
TEST(DesignTopology, BlocksInDataFlowOrder)
{
    const std::string checksum(64, 'a');
    struct Case {
        kelvrasim::StreamTopology topology;
        unsigned width;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {kelvrasim::StreamTopology::A, 32,
         {"in", "Stream_1", "Stream_10", "Echo", "Stream_12", "Stream_6", "Stream_14", "out", "CapabilityReg",
          "ifpga", "SignalForwardingAdapter", "ChecksumMemory"}},
        {kelvrasim::StreamTopology::B, 64,
         {"in", "Stream_9", "node8_ln111_WrapperNode", "Stream_19", "Stream_12", "Stream_21", "Echo", "Stream_23",
          "Stream_15", "Stream_25", "node14_ln111_WrapperNode", "out", "CapabilityReg", "ifpga",
          "SignalForwardingAdapter", "ChecksumMemory"}},
    };
    for (const Case& c : cases) {
        g_design = design(c.topology, c.width, checksum);
        kelvrasim::QorFile file("test");
        EXPECT_EQ(runOrder(file), c.order);
        EXPECT_EQ(file.getPCIeStreams().size(), 2u);
        EXPECT_EQ(file.getPCIeStreams()[0].name, "in");
        EXPECT_EQ(file.getPCIeStreams()[0].direction, kelvrasim::QorFile::STREAM_FROM_HOST);
        EXPECT_EQ(file.getPCIeStreams()[1].name, "out");
        EXPECT_EQ(file.getPCIeStreams()[1].direction, kelvrasim::QorFile::STREAM_TO_HOST);
        // The constants every such design carries.
        EXPECT_EQ(file.getParamValue("CHAIN_LENGTH"), 29);
        EXPECT_EQ(file.getParamValue("IS_SIMULATION"), 1);
        EXPECT_EQ(file.getParamValue("MEC_SUPPORTED"), 1);
        EXPECT_EQ(file.getParamValue("NUM_IFPGA_LINKS"), 0);
        // The plain and the debug register the kernel did not make, at
        // their chain addresses (64 above) and widths.
        kelvrasim::ManagerBlock* kernel = file.getManagerBlock<kelvrasim::ManagerBlock>("Echo");
        ASSERT_TRUE(kernel->getMappedReg("gain"));
        EXPECT_EQ(kernel->getMappedReg("gain")->getAddress(), 65u);
        EXPECT_EQ(kernel->getMappedReg("gain")->getData().size(), 64u);
        ASSERT_TRUE(kernel->getMappedReg("Echo_dbg_fill_level"));
        EXPECT_EQ(kernel->getMappedReg("Echo_dbg_fill_level")->getAddress(), 86u);
        EXPECT_EQ(kernel->getMappedReg("Echo_dbg_fill_level")->getData().size(), 12u);
    }
}

TEST(DesignTopology, RefusesWhatItCannotBuild)
{
    const std::string checksum(64, 'a');
    struct Case {
        const char* what;
        kelvrasim::StreamDesign design;
        const char* message;
    };
    const Case cases[] = {
        {"a block the design lacks",
         {"Echo", "in", "out", 32, kelvrasim::StreamTopology::A, kStrayChain, 1, 1, checksum.c_str()},
         "Elsewhere.reg: the chain names block 'Elsewhere', which the design does not have"},
        {"a width that does not divide 128",
         {"Echo", "in", "out", 48, kelvrasim::StreamTopology::B, kChain, 8, 29, checksum.c_str()},
         "the kernel width must divide 128, not 48"},
    };
    for (const Case& c : cases) {
        g_design = c.design;
        try {
            kelvrasim::QorFile file("test");
            ADD_FAILURE() << c.what << ": built";
        } catch (const kelvrasim::SimException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

} // namespace
