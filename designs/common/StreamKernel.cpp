/*
 * Defines the base of the streaming kernels: the constructor checks the width, registers one input
 * read with a one-cycle latency, one output and the host's registers, and keeps the bounded
 * registers in m_bounds. Each enabled cycle, runComputationCycle first applies any host write,
 * then hands the element requested in the previous cycle to onElement, or, once run_cycle_count
 * elements are read, calls onInputEnd and starts the flush. It then queues the next read request
 * while fewer than the run length have been asked for. A reset or a finished flush zeroes the
 * counters and reloads the run length.
 */
#include "designs/common/StreamKernel.h"

#include <boost/format.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

namespace {

// The kernel reads its input one element per enabled cycle; the read
// request queued in one cycle is served in the next.
const uint kReadLatency = 1;
// Pipeline depth in enabled cycles: the output pushed in the cycle after
// the element that made it.
const int64_t kFullLevel = 1;

// Called from the constructor's initialiser list, so a bad width throws before m_word is sized
// with it.
unsigned checkedWidth(const std::string& name, unsigned width)
{
    // The word must fit the uint64_t that emit and onElement carry, so 0 and anything above 64 are
    // refused.
    if (width == 0 || width > 64)
        SIM_THROW(SimException(boost::format("%1%: the stream width must be 1 to 64 bits, not %2%") % name % width));
    return width;
}

} // namespace

StreamKernel::StreamKernel(const std::string& name, const std::string& input, const std::string& output,
                           unsigned width)
    : KernelManagerBlockSync(name, kFullLevel, 0, 0, 0, "", 0), m_input(0), m_output(0),
      m_width(checkedWidth(name, width)), m_run_length(0), m_requested(0), m_read(0), m_ended(false),
      m_word(width, 0ul)
{
    // The returned port numbers are kept so that each cycle addresses the ports without a name
    // lookup.
    m_input = registerInput(input, 0, kReadLatency, false);
    m_output = registerOutput(output, 0);
    // Registered so the host can write them; nothing in this class reads them back.
    addRegister("io_" + input + "_force_disabled", 1);
    addRegister("io_" + output + "_force_disabled", 1);
    // 48 bits wide; reload reads it through toUInt64, so any value it can hold fits m_run_length.
    m_run_cycle_count = addRegister("run_cycle_count", 48);
    m_current_run_cycle_count = addRegister("current_run_cycle_count", 48);
}

MappedRegisterPtr StreamKernel::addRegister(const std::string& name, unsigned width)
{
    return registerMappedRegister(name, Data(width, 0ul));
}

MappedRegisterPtr StreamKernel::addRegister(const std::string& name, unsigned width, uint64_t maximum,
                                            const std::string& why)
{
    MappedRegisterPtr reg = addRegister(name, width);
    // The first accepted value is the register's data just after registration, so a refused first
    // write restores it.
    m_bounds.push_back(Bound{reg, name, maximum, why, reg->getData()});
    return reg;
}

// Runs the base handling first, so a refused write has already been seen by the base when the
// value is restored.
void StreamKernel::mappedElementChanged(MappedElement* element)
{
    KernelManagerBlockSync::mappedElementChanged(element);
    for (Bound& bound : m_bounds) {
        // Registers without a bound never match and pass through unchecked.
        if (bound.reg.get() != element)
            continue;
        const uint64_t value = bound.reg->getData().toUInt64();
        if (value <= bound.maximum) {
            // A write at or below the maximum becomes the value to restore to on a later refused
            // write.
            bound.accepted = bound.reg->getData();
            return;
        }
        // Restored before the throw, so the register holds the old value whether or not the caller
        // catches the exception.
        bound.reg->setData(bound.accepted);
        SIM_THROW(SimException(boost::format("%1%.%2%: %3% is above %4%, %5%; the register keeps %6%") % getName() %
                               bound.name % value % bound.maximum % bound.why % bound.accepted.toUInt64()));
    }
}

void StreamKernel::reset()
{
    KernelManagerBlockSync::reset();
    // Runs after the base reset has finished, so a throw from prepareRun leaves the kernel reset
    // all the same.
    prepareRun();
}

void StreamKernel::beforeReadMappedRegister() const
{
    KernelManagerBlockSync::beforeReadMappedRegister();
    // Refreshed just before every host read, so the host sees the elements read so far in this
    // run.
    m_current_run_cycle_count->setValue(m_read);
}

void StreamKernel::emit(uint64_t bits)
{
    // Only the low m_width bits of bits land in the word; higher bits are dropped.
    m_word.set_bits(0, int(m_width), bits);
    setPendingOutput(m_output, m_word);
}

void StreamKernel::reload()
{
    // The run length is taken whole here, so a host write made in mid-run changes the end
    // condition from the next cycle on.
    m_run_length = m_run_cycle_count->getData().toUInt64();
    reloadRegisters();
}

void StreamKernel::runComputationCycle()
{
    // Applying the write before the element is read means the derived kernel's copies are current
    // for that element.
    if (m_mapped_elements_changed) {
        m_mapped_elements_changed = false;
        reload();
    }
    // Example with a run length of 3: cycle 1 only requests; cycles 2 to 4 read elements 0, 1 and
    // 2; cycle 5 finds nothing due and m_read equal to 3, so onInputEnd runs and the flush starts.
    // With a run length of 0, the first cycle ends the run at once.
    if (needsToReadInput(m_input)) {
        const uint64_t word = pullInput(m_input).toUInt64();
        onElement(m_read++, word);
    } else if (!m_ended && m_read == m_run_length) {
        // Nothing is due and nothing more is asked for: the run's input
        // has ended, and the last word goes out before the flush.
        m_ended = true;
        // m_ended, set just above, keeps this branch to once per run.
        onInputEnd();
        startFlushing();
    }
    // A false request is still queued when nothing more is wanted, so the input is told every
    // cycle.
    const bool more = m_requested < m_run_length;
    queueReadRequest(m_input, more);
    if (more)
        ++m_requested;
}

// A plain reset and the reset after a flush leave the same state: zeroed counters and the run
// length reloaded.
void StreamKernel::resetComputation() { resetComputationAfterFlush(); }

void StreamKernel::resetComputationAfterFlush()
{
    m_requested = 0;
    m_read = 0;
    m_ended = false;
    // Cleared because the reload below already takes every register as it stands.
    m_mapped_elements_changed = false;
    reload();
}

} // namespace kelvrasim
