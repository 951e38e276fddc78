/*
 * Each runCycle runs one kernel cycle in a fixed order. It records the control state for the debug
 * registers, re-arms a flushed kernel when asked to, and decides the clock enable from stalled
 * pending outputs and due read requests. In an enabled cycle it then pushes the held outputs, runs
 * the derived kernel's pipeline cycle and advances the cycle, fill and flush counters. Each
 * input's read-request ring is indexed through a reference to m_cycle_count, so the rings follow
 * the counter, resets included. The debug registers are filled from the snapshot only when the
 * host reads them.
 */
#include "sim/KernelManagerBlockSync.h"

#include <cassert>
#include <iostream>

#include <boost/format.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

// Indexed by EnumDebugRegisters: addDebugRegister names register id after Dbg_Reg_Names[id], so
// this order must match the enum values.
const std::string KernelManagerBlockSync::Dbg_Reg_Names[NUM_DEBUG_REGISTERS] = {
    "dbg_stall_vector", "dbg_ctld_empty",  "dbg_ctld_almost_empty", "dbg_ctld_done",
    "dbg_ctld_read",    "dbg_done_out",    "dbg_full_level",        "dbg_flush_start_level",
    "dbg_fill_level",   "dbg_flush_level", "dbg_ctld_request",      "dbg_ctld_read_pipe_dbg",
    "dbg_flush_start",  "dbg_flushing",    "dbg_out_valid",         "dbg_out_stall"};

namespace {

// Sets a bit of a 64-bit debug vector. The hardware vectors are as wide as
// the kernel has ports; positions a 64-bit word cannot hold are dropped
// rather than shifted by 64 or more.
void setVectorBit(uint64_t& vector, int64_t position)
{
    // Example: with port bits 3 and 70 only bit 3 is set; shifting a 64-bit value by 70 would be
    // undefined behaviour.
    if (position >= 0 && position < 64)
        vector |= uint64_t(1) << position;
}

} // namespace

// ------------------------------------------------------------------ input

KernelManagerBlockSync::Input::Input(uint latency, bool gated, uint16_t bit, const int64_t& cycleCount)
    : m_ring_size(latency + 1), m_gated(gated), m_bit(bit), m_cycle_count(cycleCount),
      m_requests(m_ring_size, 0), m_slot_cycle(0), m_slot(0)
{
}

void KernelManagerBlockSync::Input::followCounter(int64_t cycle) const
{
    // The % of a negative int64_t is negative, so it is moved into 0 .. ring size - 1: with ring
    // size 4, cycle -5 gives -1, then 3.
    const int64_t slot = cycle % int64_t(m_ring_size);
    m_slot = uint(slot < 0 ? slot + m_ring_size : slot);
}

// ------------------------------------------------------------ construction

KernelManagerBlockSync::KernelManagerBlockSync(const std::string& name, int64_t fullLevel,
                                               int64_t flushOffset, int64_t fillOffset,
                                               int reportInterval, const std::string& primaryInput,
                                               int reArmCount)
    : ManagerBlockSync(name), m_cycle_count(0), m_fill_level(-fillOffset), m_flush_level(0),
      m_flushing(false), m_flush_start_level(0), m_debug_streams(this, name),
      m_mapped_elements_changed(false), m_rearm_count(reArmCount), m_full_level(fullLevel),
      m_fill_offset(fillOffset), m_flush_offset(flushOffset), m_primary_input(primaryInput),
      m_primary_input_port(0), m_has_primary_input_port(false), m_report_interval(reportInterval),
      m_strict_input(false), m_input_gate(false)
{
}

KernelManagerBlockSync::~KernelManagerBlockSync() {}

t_port_number KernelManagerBlockSync::registerInput(const std::string& name, uint16_t bit, uint latency,
                                                    bool gated)
{
    const t_port_number port = registerPullInput(name);
    // The vector grows to reach the port number that registerPullInput handed out, leaving null
    // records for pull inputs made any other way; input() rejects those.
    if (m_input_numbering.size() <= port)
        m_input_numbering.resize(port + 1);
    // The ring has latency + 1 slots and writes one slot behind the read slot: with latency 2, a
    // request queued at cycle 0 goes to slot 2 and is read at cycle 2.
    m_input_numbering[port].reset(new Input(latency, gated, bit, m_cycle_count));
    // The primary input is matched by name when it registers; if no input of that name ever
    // registers, no port is primary.
    if (!m_primary_input.empty() && name == m_primary_input) {
        m_primary_input_port = port;
        m_has_primary_input_port = true;
    }
    return port;
}

t_port_number KernelManagerBlockSync::registerOutput(const std::string& name, uint16_t bit)
{
    const t_port_number port = registerPushOutput(name);
    if (m_outputs.size() <= port)
        m_outputs.resize(port + 1);
    // An entry starts with an empty word that is not valid, so the first setPendingOutput takes
    // any width.
    m_outputs[port].reset(new OutputValue{Data(), false});
    // The per-cycle loops walk this list and not m_outputs, so only ports made here are
    // snapshotted, stall-tested and pushed.
    m_output_bits.emplace_back(port, bit);
    return port;
}

// ---------------------------------------------------------- generated code

void KernelManagerBlockSync::throwNotKernelInput(t_port_number port) const
{
    SIM_THROW(SimException(boost::format("%1%: input %2% ('%3%') was not registered as a kernel input")
                           % getName() % port % getPullInputName(port)));
}

bool KernelManagerBlockSync::isPrimaryInput(t_port_number port) const
{
    // The flag is needed because m_primary_input_port starts at 0, which is also a real port
    // number.
    return !m_primary_input.empty() && m_has_primary_input_port && port == m_primary_input_port;
}

void KernelManagerBlockSync::startFlushing() { startFlushingAndOffsetFlushLevel(0); }

void KernelManagerBlockSync::startFlushingAndOffsetFlushLevel(int offset)
{
    if (m_flushing)
        return;
    m_flushing = true;
    // Example: with flush start level 10, flush offset 3 and offset 0, the level starts at 6. With
    // full level 20 the output is done at 23, that is after 17 post-compute increments.
    m_flush_level = int64_t(m_flush_start_level) - m_flush_offset + offset - 1;
}

void KernelManagerBlockSync::setPendingOutput(t_port_number port, const Data& value)
{
    // A value for a port that registerOutput did not make has nowhere to
    // go: it is never pushed.
    if (port >= m_outputs.size() || !m_outputs[port])
        return;
    OutputValue& out = *m_outputs[port];
    // A size of 0 holds only before the first write; the new entry carries the value already
    // marked valid.
    if (out.value.size() != value.size() && out.value.size() != 0) {
        // A word keeps its width once it has one; a port that changes width
        // gets a fresh entry (rare: generated code writes one type per port).
        m_outputs[port].reset(new OutputValue{value, true});
        return;
    }
    out.value = value;
    out.valid = true;
}

bool KernelManagerBlockSync::isPushOutputDone(t_port_number) const
{
    // Every port gives the same answer, so callers here ask with port 0.
    return m_flushing && m_flush_level > m_full_level + 2;
}

void KernelManagerBlockSync::enableJavaSimMode() { m_strict_input = true; }

// Any host write to any element sets the one flag; nothing records which element changed.
void KernelManagerBlockSync::mappedElementChanged(MappedElement*) { m_mapped_elements_changed = true; }

// ------------------------------------------------------------------- cycle

bool KernelManagerBlockSync::runCycle()
{
    // The snapshot is taken before the clock-enable decision, so the debug registers also show the
    // state of stalled cycles.
    takeSnapshot();
    // A stalled cycle skips the report, the computation and the counters, so m_cycle_count counts
    // enabled cycles only.
    if (!runStateMachinePreCompute())
        return false;
    // The report comes before the counter moves: with interval 1000, the lines show cycles 0,
    // 1000, 2000 and so on.
    if (m_report_interval != 0 && m_cycle_count % m_report_interval == 0)
        printCycleReport();
    runComputationCycle();
    runStateMachinePostCompute();
    m_debug_streams.finishCycle();
    return true;
}

void KernelManagerBlockSync::takeSnapshot()
{
    m_snapshot.fill_level = m_fill_level;
    m_snapshot.flush_level = m_flush_level;
    m_snapshot.flushing = m_flushing;
    m_snapshot.flush_start_level = getFlushLevelStart();
    m_snapshot.inputs_empty = 0;
    m_snapshot.inputs_done = 0;
    m_snapshot.inputs_read = 0;
    // Every pull input is walked, so one that registerInput did not make throws here, through
    // input().
    const t_port_number inputs = t_port_number(PullSinkSync::m_port_names.size());
    for (t_port_number port = 0; port < inputs; ++port) {
        const Input& in = input(port);
        const int64_t bit = in.m_bit;
        if (isPullInputEmpty(port))
            setVectorBit(m_snapshot.inputs_empty, bit);
        if (isPullInputDone(port))
            setVectorBit(m_snapshot.inputs_done, bit);
        // The read bit is spread by flush offset + 1: with offset 2, input bit 3 lands at position
        // 9.
        if (needsToRead(in))
            setVectorBit(m_snapshot.inputs_read, bit * (m_flush_offset + 1));
    }
    m_snapshot.outputs_valid = 0;
    m_snapshot.outputs_stalled = 0;
    for (const auto& output : m_output_bits) {
        if (pendingOutput(output.first).valid)
            setVectorBit(m_snapshot.outputs_valid, output.second);
        if (isPushOutputStalled(output.first))
            setVectorBit(m_snapshot.outputs_stalled, output.second);
    }
    m_snapshot.output_done = isPushOutputDone(0);
}

// Re-arms a finished kernel when asked to, decides the clock enable and, in
// an enabled cycle, pushes the outputs written in the last one.
bool KernelManagerBlockSync::runStateMachinePreCompute()
{
    // The re-arm comes before the clock-enable test, so a refilled kernel can compute in the same
    // cycle. With reArmCount of 1 or less, a done kernel stays disabled until a full reset.
    if (m_rearm_count > 1 && isPushOutputDone(0)) {
        // The derived state is refilled before flushReset takes the flush start level again.
        resetComputationAfterFlush();
        flushReset();
    }
    if (!ceForThisCycle())
        return false;
    // Only registered outputs are pushed: a value written to any other port
    // number has nowhere to go.
    for (const auto& output : m_output_bits) {
        // Words written in the previous enabled cycle go out before this one computes, so a word
        // is pushed one enabled cycle after it was written.
        OutputValue& pending = *m_outputs[output.first];
        if (pending.valid) {
            pushOutput(output.first, pending.value);
            pending.valid = false;
        }
    }
    return true;
}

void KernelManagerBlockSync::runStateMachinePostCompute()
{
    ++m_cycle_count;
    // The fill level stops at the full level: with fill offset 2 and full level 5 it counts -2,
    // -1, 0 ... 5 and stays there.
    if (m_fill_level < m_full_level)
        ++m_fill_level;
    if (m_flushing)
        ++m_flush_level;
}

bool KernelManagerBlockSync::ceForThisCycle() const
{
    if (isPushOutputDone(0))
        return false;
    // A pending word that cannot be pushed keeps the clock off, so the next computation cannot
    // overwrite it.
    for (const auto& output : m_output_bits)
        if (pendingOutput(output.first).valid && isPushOutputStalled(output.first))
            return false;
    for (t_port_number port = 0; port < m_input_numbering.size(); ++port) {
        if (!m_input_numbering[port] || !needsToRead(*m_input_numbering[port]))
            continue;
        // In the default mode only emptiness is tested; an input that is done but not empty is
        // still read.
        if (!m_strict_input) {
            if (isPullInputEmpty(port))
                return false;
            continue;
        }
        // Done is tested before empty. A done primary input enables the cycle at once and skips
        // the checks of the remaining inputs.
        if (isPullInputDone(port)) {
            if (isPrimaryInput(port))
                return true;
            const std::string name = getPullInputName(port);
            SIM_THROW(InputDoneException(
                boost::format("Kernel tried to read from input '%1%' after input done. (primary input = '%2%')") %
                    name % m_primary_input,
                name));
        }
        if (isPullInputEmpty(port)) {
            const std::string name = getPullInputName(port);
            SIM_THROW(InputEmptyException(boost::format("Kernel tried to read from empty input %1%.") % name, name));
        }
    }
    return true;
}

void KernelManagerBlockSync::printCycleReport() const
{
    std::cout << "Kernel " << getName() << " is at cycle " << m_cycle_count << std::endl;
}

// ------------------------------------------------------------------ resets

void KernelManagerBlockSync::flushResetStateMachine()
{
    // Pending words are dropped, not pushed.
    for (const auto& output : m_output_bits)
        m_outputs[output.first]->valid = false;
    setDebugRegisterValue(DBG_OUT_VALID, 0);
    for (auto& entry : m_input_numbering)
        if (entry)
            entry->m_requests.assign(entry->m_ring_size, 0);
    setDebugRegisterValue(DBG_CTLD_READ, 0);
    m_flush_level = 0;
    m_flushing = false;
    m_fill_level = -m_fill_offset;
    m_flush_start_level = getFlushLevelStart();
}

void KernelManagerBlockSync::flushReset()
{
    flushResetStateMachine();
    setDebugRegisterValue(DBG_FULL_LEVEL, m_full_level);
    // The snapshot is rebuilt from the reset counters with empty port vectors, so a host read
    // before the next cycle shows the reset state.
    m_snapshot = Snapshot();
    m_snapshot.fill_level = m_fill_level;
    m_snapshot.flush_level = m_flush_level;
    m_snapshot.flushing = m_flushing;
    m_snapshot.flush_start_level = getFlushLevelStart();
    m_snapshot.output_done = isPushOutputDone(0);
    m_input_gate = false;
}

void KernelManagerBlockSync::resetStateMachine()
{
    // The ring slots follow the counter, so they restart with it.
    m_cycle_count = 0;
    flushResetStateMachine();
}

void KernelManagerBlockSync::reset()
{
    // The derived state is reset first, then the counter (which moves every ring back to slot 0),
    // then the flush state and the snapshot.
    resetComputation();
    resetStateMachine();
    flushReset();
    m_debug_streams.reset();
}

void KernelManagerBlockSync::flushDebugStreams() { m_debug_streams.flush(); }

void KernelManagerBlockSync::setDumpDirectory(const std::string& dir) { m_debug_streams.setDumpDirectory(dir); }

// --------------------------------------------------------- debug registers

void KernelManagerBlockSync::addDebugRegister(EnumDebugRegisters id, uint width, uint initialValue)
{
    const unsigned index = unsigned(id);
    // Any int can arrive through the fixed underlying type; a negative id becomes a large unsigned
    // value and fails the same test.
    if (index >= unsigned(NUM_DEBUG_REGISTERS))
        SIM_THROW(SimException(std::string("Unknown debug register. \n")));
    // The pointer is kept so that setDebugRegisterValue needs no lookup by name.
    m_debug_registers[index] =
        registerMappedRegister(getName() + "_" + Dbg_Reg_Names[index], Data(width, (unsigned long)initialValue));
}

void KernelManagerBlockSync::setDebugRegisterValue(EnumDebugRegisters id, int64_t value) const
{
    const MappedRegisterPtr& reg = m_debug_registers[id];
    assert(reg && "debug register updated before it was added");
    // Without asserts, a register that was never added is skipped silently.
    if (!reg)
        return;
    // Every host read refreshes eleven of these on the host's thread, which
    // keeps no word cache: the register's own word takes the value.
    reg->setValue(uint64_t(value));
}

void KernelManagerBlockSync::beforeReadMappedRegister() const
{
    setDebugRegisterValue(DBG_FILL_LEVEL, m_snapshot.fill_level);
    setDebugRegisterValue(DBG_FLUSH_LEVEL, m_snapshot.flush_level);
    setDebugRegisterValue(DBG_FLUSHING, m_snapshot.flushing);
    setDebugRegisterValue(DBG_FLUSH_START_LEVEL, m_snapshot.flush_start_level);
    setDebugRegisterValue(DBG_CTLD_EMPTY, int64_t(m_snapshot.inputs_empty));
    // Almost-empty shows the same vector as empty; the snapshot keeps no separate measure for it.
    setDebugRegisterValue(DBG_CTLD_ALMOST_EMPTY, int64_t(m_snapshot.inputs_empty));
    setDebugRegisterValue(DBG_CTLD_DONE, int64_t(m_snapshot.inputs_done));
    // This register gets the spread read vector, while DBG_CTLD_READ is only ever zeroed, by flush
    // resets.
    setDebugRegisterValue(DBG_CTLD_READ_PIPE_DBG, int64_t(m_snapshot.inputs_read));
    setDebugRegisterValue(DBG_OUT_VALID, int64_t(m_snapshot.outputs_valid));
    setDebugRegisterValue(DBG_OUT_STALL, int64_t(m_snapshot.outputs_stalled));
    setDebugRegisterValue(DBG_DONE_OUT, m_snapshot.output_done);
}

void KernelManagerBlockSync::printDebugRegister() const
{
    std::cout << getName() << " debug register values: " << std::endl;
    std::cout << " fill  level: " << m_snapshot.fill_level << std::endl;
    std::cout << " flush level: " << m_snapshot.flush_level << std::endl;
    std::cout << " flushing active: " << (m_snapshot.flushing ? 1 : 0) << std::endl;
    std::cout << " flush start level: " << m_snapshot.flush_start_level << std::endl;
    std::cout << " in empty: " << m_snapshot.inputs_empty << std::endl;
    std::cout << " in done: " << m_snapshot.inputs_done << std::endl;
    std::cout << " in read: " << m_snapshot.inputs_read << std::endl;
    std::cout << " out valid: " << m_snapshot.outputs_valid << std::endl;
    std::cout << " out stall: " << m_snapshot.outputs_stalled << std::endl;
    std::cout << " done out: " << (m_snapshot.output_done ? 1 : 0) << std::endl;
}

// ------------------------------------------------------- mapped elements

MappedRegisterPtr KernelManagerBlockSync::getMappedReg(const std::string& name, uint width)
{
    // This is the inherited one-argument lookup brought in by the using-declaration; the check
    // compares the bit count of the register's current word.
    MappedRegisterPtr reg = getMappedReg(name);
    if (!reg)
        SIM_THROW(SimException(boost::format("Register '%1%' has not been set-up.") % name));
    if (reg->getData().size() != width)
        SIM_THROW(SimException(boost::format("Register '%1%' expected size does not match set-up bitwidth.") % name));
    return reg;
}

AbstractMappedMemoryPtr KernelManagerBlockSync::getMappedMem(const std::string& name, uint width)
{
    AbstractMappedMemoryPtr mem = getMappedMem(name);
    if (!mem)
        SIM_THROW(SimException(boost::format("Memory '%1%' has not been set-up.") % name));
    // The memory's own width, not its first entry's: a memory of depth 0
    // has no entry to look at.
    if (mem->getWidth() != width)
        SIM_THROW(SimException(boost::format("Memory '%1%' expected size %2% does not match set-up bitwidth %3%.") %
                               name % width % mem->getWidth()));
    return mem;
}

void KernelManagerBlockSync::setupMappedRegister(const std::string& name, uint width)
{
    // The width of this zero word is what getMappedReg(name, width) checks later.
    registerMappedRegister(name, Data(width, 0ul));
}

void KernelManagerBlockSync::setupMappedMemory(const std::string& name, uint width, uint depth)
{
    registerMappedMemory(name, width, depth);
}

} // namespace kelvrasim
