#ifndef KELVRASIM_BLAHKERNEL_H
#define KELVRASIM_BLAHKERNEL_H

#include <cstddef>
#include <string>

#include "sim/KernelManagerBlockSync.h"
#include "sim/hwtypes/HWFloat.h"
#include "sim/hwtypes/HWOffsetFix.h"

#include "kernels/BlahKernel/BlahKernel_Constants.h"
#include "kernels/BlahKernel/BlahKernel_Records.h"
#include "kernels/BlahKernel/BlahKernel_Templates.h"
#include "kernels/BlahKernel/BlahKernel_block0.h"
#include "kernels/BlahKernel/BlahKernel_block1.h"
#include "kernels/BlahKernel/BlahKernel_block2.h"
#include "kernels/BlahKernel/BlahKernel_block3.h"
#include "kernels/BlahKernel/BlahKernel_block4.h"
#include "kernels/BlahKernel/BlahKernel_block5.h"
#include "kernels/BlahKernel/BlahKernel_block6.h"

namespace kelvrasim {

// The simulation model of the bivariate-normal kernel: for every triple of
// doubles read from its pull inputs "a", "r" and "b" it pushes to "output",
// 620 enabled kernel cycles later, the bivariate standard normal
// distribution function at (a, b) with correlation r. Each enabled cycle
// evaluates every node of the pipelined dataflow graph once, in the seven
// block functions execute0 .. execute6; values in flight live in delay lines
// indexed by the base's cycle counter. The host sees six registers: the four
// "io_*_force_disabled" switches, "run_cycle_count" (the run length after
// which the kernel flushes) and "current_run_cycle_count".
// The object is large (its node storage is inline): build it on the heap.
// Built and destroyed by the thread that assembles the design; afterwards
// driven only by the base on the simulation thread.
class BlahKernel : public KernelManagerBlockSync {
public:
    // Builds the kernel under the block name: registers its ports and
    // registers, loads the exponential units' tables and fills the
    // constant-node registers. The register copies stay 0 until the first
    // reset.
    // Throws: what the base constructor and the registrations throw.
    explicit BlahKernel(const std::string& name);
    ~BlahKernel() override;

    BlahKernel(const BlahKernel&) = delete;
    BlahKernel& operator=(const BlahKernel&) = delete;

    // Points the unit at the shared tables, as the constructor does for each
    // of its 22 units.
    static void loadExpTables(ExpUnit& unit);
    // The exponential units' tables, filled from the generated table words
    // on the first call; one read-only set for all units.
    static const ExpUnit::Tables& getExpTables();

    // The text of the printf nodes. The odd functions format the node's value
    // with boost::format (a %f prints its double value with six decimals);
    // the even ones format the text alone (the nodes pass "" when their
    // enable is 0). Each call returns a fresh string.
    // Throws: boost::io::format_error when the text asks for a different
    // number of values.
    std::string format_string_BlahKernel_1(char const* format, HWFloat<11, 41> const& value);
    std::string format_string_BlahKernel_2(char const* format);
    std::string format_string_BlahKernel_3(char const* format, HWFloat<11, 41> const& value);
    std::string format_string_BlahKernel_4(char const* format);
    std::string format_string_BlahKernel_5(char const* format, HWFloat<11, 41> const& value);
    std::string format_string_BlahKernel_6(char const* format);

    // The node ids of the three printf nodes, which order their texts
    // within a cycle, and the stage that gates all three.
    static constexpr int LH_PRINTF_ID = 468;
    static constexpr int LH2_PRINTF_ID = 1635;
    static constexpr int BIVAR_PRINTF_ID = 1826;
    static constexpr int64_t PRINTF_STAGE = 603;

protected:
    // One enabled kernel cycle: when the host wrote a register since the last
    // one, reloads the register copies and says so on standard output; then
    // runs execute0 .. execute6.
    // Throws: the base's input exceptions of the strict input mode.
    void runComputationCycle() override;
    // The kernel's part of the full reset: resetComputationAfterFlush().
    void resetComputation() override;
    // Reloads the register copies, clears the inputs' request flags and hold
    // registers, refills every pure delay line with its default value and
    // restarts the run counter. Result lines, constant-node registers and
    // tables keep their contents.
    void resetComputationAfterFlush() override;
    // Flushing starts at level 4.
    int getFlushLevelStart() override;

    // Reloads the five register copies from the registers, in the order
    // a, r, b, output, run_cycle_count; touches nothing else.
    void updateState();

    // The pipeline blocks, called in this order once per enabled cycle, each
    // with the record the one before returned in the same cycle.
    BlahKernelBlock1Vars execute0();
    BlahKernelBlock2Vars execute1(BlahKernelBlock1Vars const& in);
    BlahKernelBlock3Vars execute2(BlahKernelBlock2Vars const& in);
    BlahKernelBlock4Vars execute3(BlahKernelBlock3Vars const& in);
    BlahKernelBlock5Vars execute4(BlahKernelBlock4Vars const& in);
    BlahKernelBlock6Vars execute5(BlahKernelBlock5Vars const& in);
    void execute6(BlahKernelBlock6Vars const& in);

    // Port numbers as the registrations returned them.
    t_port_number m_port_a;
    t_port_number m_port_r;
    t_port_number m_port_b;
    t_port_number m_port_output;

    // Copies of the host registers, reloaded by updateState and the reset;
    // the blocks read these, never the registers.
    HWOffsetFix<1, 0, UNSIGNED> io_a_force_disabled_value;
    HWOffsetFix<1, 0, UNSIGNED> io_r_force_disabled_value;
    HWOffsetFix<1, 0, UNSIGNED> io_b_force_disabled_value;
    HWOffsetFix<1, 0, UNSIGNED> io_output_force_disabled_value;
    HWOffsetFix<48, 0, UNSIGNED> run_cycle_count_value;

    // Per input: the read request queued last and the value read last.
    HWOffsetFix<1, 0, UNSIGNED> a_request;
    HWOffsetFix<1, 0, UNSIGNED> r_request;
    HWOffsetFix<1, 0, UNSIGNED> b_request;
    HWFloat<11, 53> a_hold;
    HWFloat<11, 53> r_hold;
    HWFloat<11, 53> b_hold;
    // Calls of execute6 since the last reset (wraps at 2^48).
    HWOffsetFix<49, 0, UNSIGNED> run_counter;
    // The register "current_run_cycle_count", which block 6 writes every
    // cycle: looked up once, by the constructor.
    MappedRegisterPtr m_current_run_cycle_count;

    // The constants built from bit patterns and the types' reset values.
    const BlahKernelConstants m_k;

    // The 22 exponential units; m_exp[n - 1] is unit #n. Each holds its
    // lookup tables, loaded by the constructor.
    ExpUnit m_exp[22];
    // The normal-CDF units, each bound to its exponential unit.
    NormCdfUnit m_phi_dn;
    NormCdfUnit m_phi_min;
    NormCdfUnit m_phi_a;
    NormCdfUnit m_phi_b;
    NormCdfUnit m_phi_a2;

    // Node storage of the seven blocks.
    BlahKernelBlock0Nodes m_b0;
    BlahKernelBlock1Nodes m_b1;
    BlahKernelBlock2Nodes m_b2;
    BlahKernelBlock3Nodes m_b3;
    BlahKernelBlock4Nodes m_b4;
    BlahKernelBlock5Nodes m_b5;
    BlahKernelBlock6Nodes m_b6;

    // One debug printf node of stage PRINTF_STAGE. While its gate is open
    // (the fill level above the stage, and not flushing with the flush
    // level above it) it writes under its node id, to the default debug
    // stream, the value formatted by withValue when the enable is not 0,
    // else the text that textOnly makes of "". The text of the kernel's own
    // format functions is formed in the debug streams' buffer directly.
    typedef std::string (BlahKernel::*FormatWithValue)(char const*, HWFloat<11, 41> const&);
    typedef std::string (BlahKernel::*FormatTextOnly)(char const*);
    void printfNode(int nodeId, const HWOffsetFix<1, 0, UNSIGNED>& enable, char const* format,
                    const HWFloat<11, 41>& value, FormatWithValue withValue, FormatTextOnly textOnly);

private:
    // A printf node's format taken apart: its sole "%f" (null for any other
    // format) and the characters before and after it. The nodes pass
    // constant formats, so each is taken apart once, at its first text, and
    // kept under its address; the last entry holds any further format, taken
    // apart at every text.
    struct PrintfFormat {
        char const* format = nullptr;
        char const* percent = nullptr;
        std::size_t head = 0;
        std::size_t tail = 0;
    };
    static const int PRINTF_NODES = 3;
    const PrintfFormat& printfFormat(char const* format);
    PrintfFormat m_printf_formats[PRINTF_NODES + 1];
};

} // namespace kelvrasim

#endif
