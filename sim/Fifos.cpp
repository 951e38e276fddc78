/*
 * Implements a fixed ring of words and the four FIFO blocks built on it. The ring keeps a read
 * index and a write index that both wrap modulo the depth, plus a count, so full and empty are
 * told apart by the count rather than by the indices being equal. Each block answers its endpoint
 * queries from the ring and, in runCycle, moves at most one word in each direction. Done flags
 * come from the ring being empty and the input being done, timed so that a sink never sees done
 * before the last word.
 */
#include "sim/Fifos.h"

#include <boost/format.hpp>

#include "sim/BlockChecks.h"
#include "sim/SimException.h"

namespace kelvrasim {

// ------------------------------------------------------------------- ring

namespace {

// Runs inside the initializer list before the slot vector is made, so a depth of 0 throws before
// anything is built; m_depth is the divisor of every index wrap.
uint64_t checkedDepth(const std::string& owner, uint64_t depth)
{
    requirePositive(owner, "the depth", depth);
    return depth;
}

} // namespace

// Every slot starts as a default Data and takes the width of the first word copied into it.
Fifo::Fifo(uint64_t depth, uint64_t width, const std::string& owner)
    : m_owner(owner), m_slots(checkedDepth(owner, depth)), m_depth(depth), m_width(width), m_write(0), m_read(0),
      m_count(0)
{
}

void Fifo::throwEmpty() const
{
    SIM_THROW(SimException(boost::format("%1%: cannot take a word from an empty fifo") % m_owner));
}

// The old words stay in their slots but become unreachable because the count is 0; later adds
// overwrite them.
void Fifo::reset()
{
    m_write = 0;
    m_read = 0;
    m_count = 0;
}

const Data& Fifo::peek() const
{
    if (isEmpty())
        throwEmpty();
    // m_read always indexes the oldest word while the count is nonzero.
    return m_slots[m_read];
}

Data Fifo::remove()
{
    if (isEmpty())
        throwEmpty();
    Data word = m_slots[m_read];
    // Wraps the index, for example from 3 to 0 at depth 4.
    m_read = (m_read + 1) % m_depth;
    --m_count;
    return word;
}

void Fifo::add(const Data& word)
{
    if (isFull())
        SIM_THROW(SimException(boost::format("%1%: cannot add a word to a full fifo of depth %2%") % m_owner
                               % m_depth));
    // Both checks come before any change, so a throw leaves the indices and the count as they
    // were.
    if (word.size() != m_width)
        SIM_THROW(SimException(boost::format("attempt to store data of width %1% in a fifo of width %2%")
                               % word.size() % m_width));
    // The slot either is still empty or already has this width, so the
    // copy cannot fail after the check.
    m_slots[m_write] = word;
    m_write = (m_write + 1) % m_depth;
    ++m_count;
}

// ------------------------------------------------------------------- base

FifoSync::FifoSync(const std::string& name, bool flagsRegister, uint64_t depth, uint64_t width)
    : ManagerBlockSync(name), m_fifo(depth, width, name)
{
    // The register's handle is not kept, so nothing in these blocks ever changes its value.
    if (flagsRegister)
        registerMappedRegister(name + "_flags", Data(2, 0ul));
}

// ----------------------------------------------------------- push to push

FifoPushToPushSync::FifoPushToPushSync(const std::string& name, bool flagsRegister, uint64_t depth,
                                       uint64_t width)
    : FifoSync(name, flagsRegister, depth, width), m_input(registerPushInput("input")),
      m_output(registerPushOutput("output")), m_done(false)
{
}

bool FifoPushToPushSync::isPushInputStalled(t_port_number) const { return m_fifo.isFull(); }

void FifoPushToPushSync::pushInput(t_port_number, const Data& word) { m_fifo.add(word); }

bool FifoPushToPushSync::isPushOutputDone(t_port_number) const { return m_done; }

void FifoPushToPushSync::reset()
{
    m_fifo.reset();
    m_done = false;
}

bool FifoPushToPushSync::runCycle()
{
    // The flag is only taken from the input in a cycle that starts empty,
    // so the word pushed in the cycle before has been delivered by then.
    if (m_fifo.isEmpty()) {
        m_done = isPushInputDone(m_input);
        return false;
    }
    // A stalled output leaves the word at the head, and it is tried again next cycle.
    if (isPushOutputStalled(m_output))
        return false;
    pushOutput(m_output, m_fifo.remove());
    // Returns true only in a cycle that moved a word; empty or stalled cycles return false.
    return true;
}

// ----------------------------------------------------------- push to pull

FifoPushToPullSync::FifoPushToPullSync(const std::string& name, bool flagsRegister, uint64_t depth,
                                       uint64_t width)
    : FifoSync(name, flagsRegister, depth, width), m_input(registerPushInput("input")),
      m_output(registerPullOutput("output")), m_done(false)
{
}

bool FifoPushToPullSync::isPushInputStalled(t_port_number) const { return m_fifo.isFull(); }

void FifoPushToPullSync::pushInput(t_port_number, const Data& word) { m_fifo.add(word); }

bool FifoPushToPullSync::isPullOutputEmpty(t_port_number) const { return m_fifo.isEmpty(); }

const Data& FifoPushToPullSync::peekOutput(t_port_number) const { return m_fifo.peek(); }

void FifoPushToPullSync::pullOutput(t_port_number) { m_fifo.remove(); }

bool FifoPushToPullSync::isPullOutputDone(t_port_number) const { return m_done; }

void FifoPushToPullSync::reset()
{
    m_fifo.reset();
    m_done = false;
}

bool FifoPushToPullSync::runCycle()
{
    // Recomputed every cycle, so the flag falls back to false if new words arrive after the input
    // was done.
    const bool done = m_fifo.isEmpty() && isPushInputDone(m_input);
    const bool changed = done != m_done;
    m_done = done;
    // Reports activity only when the flag flips, for example from false to true on the cycle the
    // last word is pulled.
    return changed;
}

// ----------------------------------------------------------- pull to push

FifoPullToPushSync::FifoPullToPushSync(const std::string& name, bool flagsRegister, uint64_t depth,
                                       uint64_t width)
    : FifoSync(name, flagsRegister, depth, width), m_input(registerPullInput("input")),
      m_output(registerPushOutput("output")), m_done(false)
{
}

bool FifoPullToPushSync::isPushOutputDone(t_port_number) const { return m_done; }

void FifoPullToPushSync::reset()
{
    m_fifo.reset();
    m_done = false;
}

bool FifoPullToPushSync::runCycle()
{
    bool pushed = false;
    // Pushing before pulling frees a slot: with a full ring of depth 1, the head leaves and the
    // pull in the same cycle refills it.
    if (!m_fifo.isEmpty() && !isPushOutputStalled(m_output)) {
        pushOutput(m_output, m_fifo.remove());
        pushed = true;
    }
    bool pulled = false;
    if (!m_fifo.isFull() && !isPullInputEmpty(m_input)) {
        m_fifo.add(pullInput(m_input));
        pulled = true;
    }
    // Not done in a cycle that pushed: that word is delivered only at the
    // start of the next cycle, and a sink must not see done before it.
    m_done = !pushed && m_fifo.isEmpty() && isPullInputDone(m_input);
    // Returns true if either side moved a word.
    return pushed || pulled;
}

// ----------------------------------------------------------- pull to pull

FifoPullToPullSync::FifoPullToPullSync(const std::string& name, bool flagsRegister, uint64_t depth,
                                       uint64_t width)
    : FifoSync(name, flagsRegister, depth, width), m_input(registerPullInput("input")),
      m_output(registerPullOutput("output"))
{
}

bool FifoPullToPullSync::isPullOutputEmpty(t_port_number) const { return m_fifo.isEmpty(); }

const Data& FifoPullToPullSync::peekOutput(t_port_number) const { return m_fifo.peek(); }

void FifoPullToPullSync::pullOutput(t_port_number) { m_fifo.remove(); }

bool FifoPullToPullSync::isPullOutputDone(t_port_number) const
{
    // Computed when asked rather than stored, so it carries no one-cycle delay.
    return m_fifo.isEmpty() && isPullInputDone(m_input);
}

void FifoPullToPullSync::reset() { m_fifo.reset(); }

bool FifoPullToPullSync::runCycle()
{
    if (m_fifo.isFull() || isPullInputEmpty(m_input))
        return false;
    m_fifo.add(pullInput(m_input));
    return true;
}

} // namespace kelvrasim
