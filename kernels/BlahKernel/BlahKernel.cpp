#include "kernels/BlahKernel/BlahKernel.h"

#include <cstdint>
#include <iostream>
#include <chrono>
#include <system_error>

#include "kernels/BlahKernel/BlahKernel_ExpTables.h"
#include "sim/DynamicVarUInt.h"
#include "sim/hwtypes/HWFloatOps.h"

namespace kelvrasim {

namespace {

// Pipeline depth (the fill level at which the first result is written),
// flush offset, fill offset, report interval, primary input and re-arm count
// of the kernel base: no cycle report, no primary input, no re-arm after a
// finished flush.
const int64_t kFullLevel = 620;
const int64_t kFlushOffset = 2;
const int64_t kFillOffset = 0;
const int kReportInterval = 0;
const int kReArmCount = 1;

// Every input is read 4 enabled cycles after its request is queued.
const uint kInputLatency = 4;

// The pieces that a team's members run, from the most downstream: each
// reads only lines of its own, of the pieces below it in this list that are
// at least kWindow + 2 deep (or copies of shorter ones, kept by itself),
// and the input lines.
enum TeamPiece : unsigned {
    PIECE_6 = 1,    // block 6's nodes, with the copies it reads
    PIECE_45 = 2,   // phi_min's input and nodes of block 3, blocks 4 and 5
    PIECE_123 = 4,  // blocks 1 (but for the end of unit 3), 2 and 3
    PIECE_0 = 8,    // block 0 and the end of its exponential unit 3
};
// How many cycles a member may run ahead of the members whose lines it
// reads: the depth of the shortest such line, 13, less 2.
const int64_t kWindow = 11;
// The members' pieces for a team of n threads, member 0 (the simulation
// thread, which also runs the parts that meet the base) first, producers
// after their consumers. The pieces' costs on one thread are about
// 1.1, 1, 2.2 and 1.7 (blocks 4 and 5 the largest, 2.2).
const unsigned kMaxThreads = 4;
// Whether a team pays is a matter of the machine and of what else runs on
// it, so the kernel measures: it runs epochs of kEpoch cycles, first one on
// the simulation thread alone, then one on a team; the team stays while
// its epochs take less than kTeamMargin times the time of the last epoch
// on one thread, and gives way, for twice as many epochs on one thread as
// the last time (at most kMaxPause), when they do not or when its driver
// had to wait longer than a spin more than kStarvedWaits times (its members
// kept off their processors by other work). The results are the same in
// either mode; a count set by setThreadCount is kept to.
const int64_t kEpoch = 4096;
const uint64_t kStarvedWaits = 128;
const double kTeamMargin = 0.95;
const int64_t kMaxPause = 64;
const unsigned kShares[kMaxThreads + 1][kMaxThreads] = {
    {},
    {PIECE_6 | PIECE_45 | PIECE_123 | PIECE_0},
    {PIECE_6 | PIECE_45, PIECE_123 | PIECE_0},
    {PIECE_6, PIECE_45, PIECE_123 | PIECE_0},
    {PIECE_6, PIECE_45, PIECE_123, PIECE_0},
};

} // namespace

BlahKernel::BlahKernel(const std::string& name)
    : KernelManagerBlockSync(name, kFullLevel, kFlushOffset, kFillOffset, kReportInterval, "",
                             kReArmCount),
      m_port_a(0),
      m_port_r(0),
      m_port_b(0),
      m_port_output(0),
      m_phi_dn(m_exp[0]),
      m_phi_min(m_exp[13]),
      m_phi_a(m_exp[14]),
      m_phi_b(m_exp[15]),
      m_phi_a2(m_exp[21]),
      m_thread_count(defaultThreadCount()),
      m_forced(false),
      m_epoch_start(0),
      m_epoch_waits(0),
      m_serial_per_cycle(0),
      m_serial_epochs(1),
      m_pause(1)
{
    // The inputs are registered in the order a, r, b; their bits in the
    // base's debug vectors are a 0, b 1, r 2.
    m_b0.loadConstants(m_k);
    registerMappedRegister("io_a_force_disabled", Data(1, 0));
    m_port_a = registerInput("a", 0, kInputLatency, false);
    registerMappedRegister("io_r_force_disabled", Data(1, 0));
    m_port_r = registerInput("r", 2, kInputLatency, false);
    registerMappedRegister("io_b_force_disabled", Data(1, 0));
    m_port_b = registerInput("b", 1, kInputLatency, false);
    for (int n = 1; n <= 14; ++n) {
        m_exp[n - 1].loadConstants(m_k);
        loadExpTables(m_exp[n - 1]);
    }
    m_b1.loadConstants(m_k);
    m_b2.loadConstants(m_k);
    m_b3.loadConstants(m_k);
    registerMappedRegister("io_output_force_disabled", Data(1, 0));
    for (int n = 15; n <= 22; ++n) {
        m_exp[n - 1].loadConstants(m_k);
        loadExpTables(m_exp[n - 1]);
    }
    m_phi_dn.loadConstants(m_k);
    m_phi_min.loadConstants(m_k);
    m_phi_a.loadConstants(m_k);
    m_phi_b.loadConstants(m_k);
    m_phi_a2.loadConstants(m_k);
    m_b4.loadConstants(m_k);
    m_b5.loadConstants(m_k);
    m_b6.loadConstants(m_k);
    m_port_output = registerOutput("output", 0);
    registerMappedRegister("current_run_cycle_count", Data(48, 0));
    registerMappedRegister("run_cycle_count", Data(48, 0));
    m_current_run_cycle_count = getMappedReg("current_run_cycle_count", 48);
    readLateLinesFromCopies(false);
}

BlahKernel::~BlahKernel()
{
    // The team's threads stop before the storage they compute on goes.
    m_team.reset();
}

void BlahKernel::readLateLinesFromCopies(bool copies)
{
    if (copies) {
        m_copies.a = m_b0.a;
        m_copies.b = m_b0.b;
        m_copies.a_d4 = m_b0.a_d4;
        m_copies.a_d180 = m_b0.a_d180;
        m_copies.hi_b_d178 = m_b0.hi_b_d178;
        m_copies.r_d308 = m_b3.r_d308;
        m_copies.r_d85 = m_b3.r_d85;
        m_copies.r_d61 = m_b3.r_d61;
        m_copies.r_d308_6 = m_b3.r_d308;
        m_copies.r_d85_6 = m_b3.r_d85;
        m_copies.r_nz_6 = m_b5.r_nz;
    }
    m_late.a = copies ? &m_copies.a : &m_b0.a;
    m_late.b = copies ? &m_copies.b : &m_b0.b;
    m_late.a_d4 = copies ? &m_copies.a_d4 : &m_b0.a_d4;
    m_late.a_d180 = copies ? &m_copies.a_d180 : &m_b0.a_d180;
    m_late.hi_b_d178 = copies ? &m_copies.hi_b_d178 : &m_b0.hi_b_d178;
    m_late.r_d308 = copies ? &m_copies.r_d308 : &m_b3.r_d308;
    m_late.r_d85 = copies ? &m_copies.r_d85 : &m_b3.r_d85;
    m_late.r_d61 = copies ? &m_copies.r_d61 : &m_b3.r_d61;
    m_late.r_d308_6 = copies ? &m_copies.r_d308_6 : &m_b3.r_d308;
    m_late.r_d85_6 = copies ? &m_copies.r_d85_6 : &m_b3.r_d85;
    m_late.r_nz_6 = copies ? &m_copies.r_nz_6 : &m_b5.r_nz;
}

void BlahKernel::chooseMode()
{
    const int64_t c = m_cycle_count;
    const int64_t cycles = c - m_epoch_start;
    const bool starved = m_team && m_team->longWaits() - m_epoch_waits > kStarvedWaits;
    if (cycles < kEpoch && !starved)
        return;
    const auto now = std::chrono::steady_clock::now();
    const double perCycle = std::chrono::duration<double>(now - m_epoch_time).count() / double(cycles);
    if (m_team) {
        if (starved || perCycle > kTeamMargin * m_serial_per_cycle) {
            stopTeam();
            m_pause = m_pause * 2 > kMaxPause ? kMaxPause : m_pause * 2;
            m_serial_epochs = m_pause;
        } else {
            m_pause = 1;
        }
    } else {
        m_serial_per_cycle = perCycle;
        // Only processors that other work leaves free are worth a team.
        if (--m_serial_epochs <= 0 && !startTeam(CycleTeam::freeProcessors()))
            m_serial_epochs = m_pause;
    }
    m_epoch_start = c;
    m_epoch_time = std::chrono::steady_clock::now();
    m_epoch_waits = m_team ? m_team->longWaits() : 0;
}

bool BlahKernel::startTeam(unsigned limit)
{
    if (m_team)
        return true;
    const unsigned members = m_thread_count < limit ? m_thread_count : limit;
    if (members < 2)
        return false;
    readLateLinesFromCopies(true);
    try {
        m_team.reset(new CycleTeam(
            members, kWindow, m_cycle_count,
            [this, members](unsigned member, int64_t c) { runPieces(kShares[members][member], c); },
            [] { allowHostFloatUnit(); }));
    } catch (const std::system_error&) {
        // No thread to be had: the cycles run on this thread alone.
        m_thread_count = 1;
        readLateLinesFromCopies(false);
        return false;
    }
    return true;
}

void BlahKernel::stopTeam()
{
    if (!m_team)
        return;
    // The members read through m_late until they are done; a failure of
    // theirs is thrown once the team is gone.
    std::unique_ptr<CycleTeam> team(std::move(m_team));
    std::exception_ptr failure;
    try {
        team->finish();
    } catch (...) {
        failure = std::current_exception();
    }
    team.reset();
    readLateLinesFromCopies(false);
    if (failure)
        std::rethrow_exception(failure);
}

unsigned BlahKernel::defaultThreadCount()
{
    const unsigned processors = CycleTeam::availableProcessors();
    return processors < kMaxThreads ? processors : kMaxThreads;
}

void BlahKernel::flushDebugStreams()
{
    if (m_team)
        m_team->finish();
    KernelManagerBlockSync::flushDebugStreams();
}

void BlahKernel::setThreadCount(unsigned threads)
{
    stopTeam();
    m_forced = true;
    m_thread_count = threads < 1 ? 1 : threads > kMaxThreads ? kMaxThreads : threads;
}

const ExpUnit::Tables& BlahKernel::getExpTables()
{
    // Filled once, by the first caller (the initialisation of a local static
    // is thread-safe), and only read afterwards: every unit of every kernel
    // shares it.
    static const ExpUnit::Tables tables = [] {
        ExpUnit::Tables t;
        setRom<HWOffsetFix<30, -41, UNSIGNED> >(kExpTableA, t.rom_a, 30, ExpUnit::ROM_A_SIZE);
        setRom<HWOffsetFix<40, -41, UNSIGNED> >(kExpTableB, t.rom_b, 40, ExpUnit::ROM_B_SIZE);
        setRom<HWOffsetFix<41, -41, UNSIGNED> >(kExpTableC, t.rom_c, 41, ExpUnit::ROM_C_SIZE);
        return t;
    }();
    return tables;
}

void BlahKernel::loadExpTables(ExpUnit& unit)
{
    unit.setTables(getExpTables());
}

void BlahKernel::runComputationCycle()
{
    if (m_mapped_elements_changed) {
        m_mapped_elements_changed = false;
        updateState();
        std::cout << "BlahKernel: Mapped Elements Changed: Reloaded" << std::endl;
    }
    // With one thread (one processor, or a count of 1 set) nothing is
    // measured and the blocks run as below.
    if (m_thread_count > 1 && (m_forced ? startTeam(kMaxThreads) : (chooseMode(), m_team != nullptr))) {
        runTeamCycle(m_cycle_count);
        return;
    }
    const BlahKernelBlock1Vars v1 = execute0();
    const BlahKernelBlock2Vars v2 = execute1(v1);
    const BlahKernelBlock3Vars v3 = execute2(v2);
    const BlahKernelBlock4Vars v4 = execute3(v3);
    const BlahKernelBlock5Vars v5 = execute4(v4);
    const BlahKernelBlock6Vars v6 = execute5(v5);
    execute6(v6);
}

void BlahKernel::runTeamCycle(int64_t c)
{
    // The input nodes come first, as in a cycle on one thread: a failing
    // read leaves the cycle undone. The members read the input lines up to
    // kWindow + 1 cycles later, well within their rings.
    serveInputs(c);
    m_team->advance(c);
    // In the order of a cycle on one thread; the printf enables are the
    // constants that the records pass on to blocks 3 and 4.
    printf0(c);
    printf3(c, m_b0.c_true);
    printf4(c, m_b3.c_printf_enable);
    finish6(c, outputEnable());
    runPieces(kShares[m_team->members()][0], c);
}

void BlahKernel::runPieces(unsigned pieces, int64_t c)
{
    if (pieces & PIECE_0) {
        compute0(c);
        compute1Head(c, record1(c));
    }
    if (pieces & PIECE_123) {
        compute1Rest(c);
        compute2(c, record2(c));
        compute3Rest(c, record3(c));
    }
    if (pieces & PIECE_45) {
        copyLateLines45(c);
        compute3PhiMin(c);
        compute4(c, record4(c));
        compute5(c, record5(c));
    }
    if (pieces & PIECE_6) {
        copyLateLines6(c);
        compute6(c, record6(c));
    }
}

void BlahKernel::updateState()
{
    typedef HWOffsetFix<1, 0, UNSIGNED> Flag;
    io_a_force_disabled_value = getMappedRegValue<Flag>("io_a_force_disabled");
    io_r_force_disabled_value = getMappedRegValue<Flag>("io_r_force_disabled");
    io_b_force_disabled_value = getMappedRegValue<Flag>("io_b_force_disabled");
    io_output_force_disabled_value = getMappedRegValue<Flag>("io_output_force_disabled");
    run_cycle_count_value = getMappedRegValue<HWOffsetFix<48, 0, UNSIGNED> >("run_cycle_count");
}

void BlahKernel::resetComputation()
{
    // The cycle counter restarts: so do the epochs, from one on this
    // thread.
    m_epoch_start = 0;
    m_epoch_time = std::chrono::steady_clock::now();
    m_serial_epochs = 1;
    resetComputationAfterFlush();
}

void BlahKernel::resetComputationAfterFlush()
{
    // The members finish their cycles on the lines about to be refilled;
    // a team starts afresh at the next cycle.
    stopTeam();
    // The register copies are reloaded first: a register read is the only
    // step here that can fail, and it cannot for the registers the
    // constructor made.
    updateState();
    a_request = m_k.d_fix1;
    r_request = m_k.d_fix1;
    b_request = m_k.d_fix1;
    a_hold = m_k.d_float53;
    r_hold = m_k.d_float53;
    b_hold = m_k.d_float53;
    m_b0.resetDelayLines();
    m_b1.resetDelayLines();
    m_b2.resetDelayLines();
    m_b3.resetDelayLines();
    m_b4.resetDelayLines();
    m_b5.resetDelayLines();
    m_b6.resetDelayLines();
    // Every exponential unit once, those bound to a normal-CDF unit too.
    for (ExpUnit& unit : m_exp)
        unit.resetDelayLines();
    m_phi_dn.resetDelayLines();
    m_phi_min.resetDelayLines();
    m_phi_a.resetDelayLines();
    m_phi_b.resetDelayLines();
    m_phi_a2.resetDelayLines();
    run_counter = m_k.k55_run_reset;
}

int BlahKernel::getFlushLevelStart()
{
    return 4;
}

} // namespace kelvrasim
