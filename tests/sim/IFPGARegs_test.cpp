/*
 * Checks two fixed register blocks: each one's name, its single register's width, a start value of
 * zero, no address until one is assigned, and no work done per cycle. Then, inside a design, it
 * checks that values the host writes through a runner are still there after a reset.
 */
#include "sim/IFPGARegs.h"

#include <gtest/gtest.h>

#include "sim/ManagerDesignRunnerSync.h"
#include "sim/ManagerDesignSync.h"

using namespace kelvrasim;

TEST(IFPGARegs, FixedNamesWidthsAndNoAddress)
{
    IFPGARegs ifpga;
    SFARegs sfa;
    EXPECT_EQ("ifpga", ifpga.getName());
    EXPECT_EQ("SignalForwardingAdapter", sfa.getName());
    MappedRegisterPtr ctrl = ifpga.getMappedReg("ifpga_ctrl");
    MappedRegisterPtr enable = sfa.getMappedReg("SFA_FORWARD_EN");
    ASSERT_TRUE(ctrl && enable);
    EXPECT_EQ(8u, ctrl->getData().size());
    EXPECT_EQ(32u, enable->getData().size());
    EXPECT_EQ(0u, ctrl->getData().toUInt64());
    EXPECT_EQ(0u, enable->getData().toUInt64());
    EXPECT_FALSE(ctrl->hasAddress());
    EXPECT_FALSE(enable->hasAddress());
    // runCycle returns false for both blocks, so neither one takes part in cycles.
    EXPECT_FALSE(ifpga.runCycle());
    EXPECT_FALSE(sfa.runCycle());
}

TEST(IFPGARegs, HostWritesSurviveADesignReset)
{
    IFPGARegs ifpga;
    SFARegs sfa;
    ManagerDesignSync design;
    design.addBlock(ifpga);
    design.addBlock(sfa);
    // Design registers sit 64 above the address the design assigns.
    design.assignMappedRegisterAddress(0, "ifpga.ifpga_ctrl");
    design.assignMappedRegisterAddress(4, "SignalForwardingAdapter.SFA_FORWARD_EN");
    ManagerDesignRunnerSync runner(design);
    // Design addresses 0 and 4 land at 64 and 68.
    runner.setMappedElement(64, 0x5A, 0x1);
    runner.setMappedElement(68, 0xDEADBEEF, 0xF);
    // The reset must keep the host-written values, so the reads below still return them.
    runner.reset();
    EXPECT_EQ(0x5Au, runner.getMappedElement(64));
    EXPECT_EQ(0xDEADBEEFu, runner.getMappedElement(68));
    runner.shutdown();
}
