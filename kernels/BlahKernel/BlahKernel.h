#ifndef KELVRASIM_BLAHKERNEL_H
#define KELVRASIM_BLAHKERNEL_H

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "sim/CycleTeam.h"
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
//
// Every line a node reads was written in an earlier cycle, most of those
// that cross from one part of the graph to another 12 or more cycles
// earlier. Where processors are free, the cycles' nodes are shared out over
// a small team of threads (CycleTeam), each member a bounded number of
// cycles behind the simulation thread and the parts whose lines it reads;
// the parts that meet the base or the host (the input nodes, the printf
// texts, the output node, the run-cycle counter and the flush start) stay
// on the simulation thread, in their serial order, and a reset, a change of
// the thread count and every stop of the runner for a host operation first
// bring all parts to the last cycle. Whether a team runs changes no value:
// the kernel measures which mode is faster on the machine as it is.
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

    // The runner calls this whenever it stops the simulation thread for a
    // host operation: the team's members first finish the last cycle, so
    // that every block stands at the same cycle while the host acts; then
    // the debug streams are flushed.
    // Throws: as the base's, and what a member's part threw.
    void flushDebugStreams() override;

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

    // The pipeline blocks, which a cycle on one thread calls in this order,
    // each with the record the one before returned in the same cycle; a
    // record field that a block passes on is taken from its own record.
    BlahKernelBlock1Vars execute0();
    BlahKernelBlock2Vars execute1(BlahKernelBlock1Vars const& in);
    BlahKernelBlock3Vars execute2(BlahKernelBlock2Vars const& in);
    BlahKernelBlock4Vars execute3(BlahKernelBlock3Vars const& in);
    BlahKernelBlock5Vars execute4(BlahKernelBlock4Vars const& in);
    BlahKernelBlock6Vars execute5(BlahKernelBlock5Vars const& in);
    void execute6(BlahKernelBlock6Vars const& in);

    // The parts of the blocks for cycle c. computeN runs block N's nodes,
    // which read and write node storage only (compute1Head is the end of
    // exponential unit 3 and the node reading its result, compute3PhiMin
    // the choice of phi_min's input and phi_min's nodes of block 3);
    // recordN gathers block N's record from the lines of cycle c, as the
    // block before returns it, but for the output enable.
    // The rest meets the base and runs on the simulation thread:
    // serveInputs (block 0's input nodes), printf0, printf3 and printf4 (the
    // three printf nodes) and finish6 (block 6's output node, the run-cycle
    // counter and the flush start).
    void serveInputs(int64_t c);
    void compute0(int64_t c);
    void compute1Head(int64_t c, BlahKernelBlock1Vars const& in);
    void compute1Rest(int64_t c);
    void compute2(int64_t c, BlahKernelBlock2Vars const& in);
    void compute3Rest(int64_t c, BlahKernelBlock3Vars const& in);
    void compute3PhiMin(int64_t c);
    void compute4(int64_t c, BlahKernelBlock4Vars const& in);
    void compute5(int64_t c, BlahKernelBlock5Vars const& in);
    void compute6(int64_t c, BlahKernelBlock6Vars const& in);
    BlahKernelBlock1Vars record1(int64_t c) const;
    BlahKernelBlock2Vars record2(int64_t c) const;
    BlahKernelBlock3Vars record3(int64_t c) const;
    BlahKernelBlock4Vars record4(int64_t c) const;
    BlahKernelBlock5Vars record5(int64_t c) const;
    BlahKernelBlock6Vars record6(int64_t c) const;
    void printf0(int64_t c);
    void printf3(int64_t c, const HWOffsetFix<1, 0, UNSIGNED>& enable);
    void printf4(int64_t c, const HWOffsetFix<1, 0, UNSIGNED>& enable);
    void finish6(int64_t c, const HWOffsetFix<1, 0, UNSIGNED>& outEnable);
    // The output enable: not io_output_force_disabled.
    HWOffsetFix<1, 0, UNSIGNED> outputEnable() const;

    // The lines of earlier blocks shorter than the team's window that the
    // nodes of phi_min's input and of blocks 4, 5 and 6 read, by the lines
    // they read them from: the blocks' own lines on one thread, the copies
    // that the reading member keeps on a team (see LateCopies).
    struct LateLines {
        typedef HWFloat<11, 41> F;
        const DelayLine<F, 4>* a;
        const DelayLine<F, 4>* b;
        const DelayLine<F, 2>* a_d4;
        const DelayLine<F, 3>* a_d180;
        const DelayLine<F, 3>* hi_b_d178;
        const DelayLine<F, 4>* r_d308;
        const DelayLine<F, 2>* r_d85;
        const DelayLine<F, 5>* r_d61;
        // Those of block 6.
        const DelayLine<F, 4>* r_d308_6;
        const DelayLine<F, 2>* r_d85_6;
        const DelayLine<HWOffsetFix<1, 0, UNSIGNED>, 3>* r_nz_6;
    };
    LateLines m_late;

    // The threads that a cycle uses, the simulation thread included: from
    // the processors the machine gives the process, at most the number of
    // shares the blocks are cut into. For the tests: the count is set
    // (clamped to 1 .. that bound) before the next cycle.
    unsigned threadCount() const { return m_thread_count; }
    void setThreadCount(unsigned threads);
    static unsigned defaultThreadCount();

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

    // Node storage of the seven blocks, each from a cache line of its own:
    // on a team, neighbours may be written by different threads.
    alignas(64) BlahKernelBlock0Nodes m_b0;
    alignas(64) BlahKernelBlock1Nodes m_b1;
    alignas(64) BlahKernelBlock2Nodes m_b2;
    alignas(64) BlahKernelBlock3Nodes m_b3;
    alignas(64) BlahKernelBlock4Nodes m_b4;
    alignas(64) BlahKernelBlock5Nodes m_b5;
    alignas(64) BlahKernelBlock6Nodes m_b6;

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

    // Copies of the LateLines, each written by the member that reads it
    // from a line of its producers at least the team's window + 2 deep, or
    // from the input lines, with the node that writes the original. Filled
    // from the originals when a team starts, so that they hold the same
    // values from then on.
    struct LateCopies {
        typedef HWFloat<11, 41> F;
        DelayLine<F, 4> a;
        DelayLine<F, 4> b;
        DelayLine<F, 2> a_d4;
        DelayLine<F, 3> a_d180;
        DelayLine<F, 3> hi_b_d178;
        DelayLine<F, 4> r_d308;
        DelayLine<F, 2> r_d85;
        DelayLine<F, 5> r_d61;
        // Block 6's, on cache lines apart from the others'.
        alignas(64) DelayLine<F, 4> r_d308_6;
        DelayLine<F, 2> r_d85_6;
        DelayLine<HWOffsetFix<1, 0, UNSIGNED>, 3> r_nz_6;
    };
    alignas(64) LateCopies m_copies;
    // Points m_late at the originals, or at the copies after filling them.
    void readLateLinesFromCopies(bool copies);
    // The copies' nodes of the member of blocks 4 and 5, and of block 6.
    void copyLateLines45(int64_t c);
    void copyLateLines6(int64_t c);

    // One cycle on the team: the input nodes, the announcement, then the
    // simulation thread's parts.
    void runTeamCycle(int64_t c);
    // The parts of a set of TeamPiece bits for cycle c (kShares gives each
    // member's set).
    void runPieces(unsigned pieces, int64_t c);
    // Starts a team of the thread count's members, at most limit, unless
    // that makes less than 2; false when the cycles run on this thread
    // alone (no thread to be had makes the count 1).
    bool startTeam(unsigned limit);
    // At the end of an epoch, starts or stops the team as the measured
    // times say.
    void chooseMode();
    // Brings every member to the last cycle and stops the team.
    void stopTeam();

    unsigned m_thread_count;
    // Made at the first cycle after the construction, a reset or a change
    // of the thread count, when that count is above 1.
    std::unique_ptr<CycleTeam> m_team;
    // Set by setThreadCount: a team whenever the count is above 1.
    bool m_forced;
    // The current epoch: its first cycle, its start and the team's long
    // waits then; the time of a cycle in the last epoch on one thread; the
    // epochs still to run on one thread and their number the last time.
    int64_t m_epoch_start;
    std::chrono::steady_clock::time_point m_epoch_time;
    uint64_t m_epoch_waits;
    double m_serial_per_cycle;
    int64_t m_serial_epochs;
    int64_t m_pause;
};

} // namespace kelvrasim

#endif
