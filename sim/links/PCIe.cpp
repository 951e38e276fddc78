// The PCIe stream blocks: the per-cycle side of the host buffers.
#include "sim/links/PCIe.h"

namespace kelvrasim {

// ---------------------------------------------------------------- sources

PCIePushSourceSync::PCIePushSourceSync(const std::string& name) : PCIePushSourceSync(name, 1, 64) {}

// The group sets how many host words each take moves, and the width sets the bits of the reused
// pushed word.
PCIePushSourceSync::PCIePushSourceSync(const std::string& name, unsigned group, unsigned width)
    : PCIeSourceSync(name, group), m_output(registerPushOutput(name)), m_word(width)
{
}

// This returns false only when the buffer is aborted or no host word is outstanding. When the
// output is stalled, take leaves the word in host memory and the cycle still counts as progress,
// so the manager keeps running while the host waits.
bool PCIePushSourceSync::runCycle()
{
    uint64_t word;
    switch (m_buffer.take(isPushOutputStalled(m_output), &word)) {
    case zolt_buffer<const uint64_t>::NOTHING:
        return false;
    case zolt_buffer<const uint64_t>::STALLED:
        return true;
    case zolt_buffer<const uint64_t>::TAKEN:
        break;
    }
    m_word = word;
    pushOutput(m_output, m_word);
    return true;
}

PCIePushSourceSyncRowan::PCIePushSourceSyncRowan(const std::string& name) : PCIePushSourceSync(name, 2, 128) {}

// Each take moves two host words at once. The stream unit is whole groups, so a half pair is never
// left over.
bool PCIePushSourceSyncRowan::runCycle()
{
    uint64_t words[2];
    switch (m_buffer.take(isPushOutputStalled(m_output), words)) {
    case zolt_buffer<const uint64_t>::NOTHING:
        return false;
    case zolt_buffer<const uint64_t>::STALLED:
        return true;
    case zolt_buffer<const uint64_t>::TAKEN:
        break;
    }
    // The first host word becomes bits 0-63 and the second becomes bits 64-127. For example, host
    // words A then B give the word B:A.
    m_word.set_bits(0, 64, words[0]);
    m_word.set_bits(64, 64, words[1]);
    pushOutput(m_output, m_word);
    return true;
}

PCIePullSourceSyncRowan::PCIePullSourceSyncRowan(const std::string& name)
    : PCIeSourceSync(name, 2), m_held(128), m_held_valid(false)
{
    registerPullOutput(name);
}

void PCIePullSourceSyncRowan::reset()
{
    PCIeSourceSync::reset();
    // Dropping the held word keeps a word taken before the reset from being offered afterwards.
    m_held_valid = false;
}

// At most one word is held. A new pair is taken only after pullOutput has cleared the held flag.
// Since the slot is free here, take is asked with no stall, so it can only return NOTHING or
// TAKEN.
bool PCIePullSourceSyncRowan::runCycle()
{
    if (m_held_valid)
        return false;
    uint64_t words[2];
    if (m_buffer.take(false, words) != zolt_buffer<const uint64_t>::TAKEN)
        return false;
    m_held.set_bits(0, 64, words[0]);
    m_held.set_bits(64, 64, words[1]);
    m_held_valid = true;
    return true;
}

const Data& PCIePullSourceSyncRowan::peekOutput(t_port_number) const
{
    return m_held;
}

void PCIePullSourceSyncRowan::pullOutput(t_port_number)
{
    m_held_valid = false;
}

bool PCIePullSourceSyncRowan::isPullOutputEmpty(t_port_number) const
{
    return !m_held_valid;
}

// Done depends only on the abort flag, which reset clears.
bool PCIePullSourceSyncRowan::isPullOutputDone(t_port_number) const
{
    return m_buffer.isAborted();
}

// ------------------------------------------------------------------ sinks

#if KELVRASIM_PCIE_MODEL_EDITION

PCIePushSinkSync::PCIePushSinkSync(const std::string& name) : PCIePushSinkSync(name, 1) {}

PCIePushSinkSync::PCIePushSinkSync(const std::string& name, unsigned group)
    : PCIeSync<uint64_t>(name, group), m_input(registerPushInput(name))
{
}

// The sender calls pushInput directly, so the cycle has nothing of its own to move.
bool PCIePushSinkSync::runCycle()
{
    return false;
}

void PCIePushSinkSync::pushInput(t_port_number, const Data& word)
{
    // Only the low 64 bits reach the host; any higher bits of the word are dropped.
    const uint64_t low = word.get_bits(0, 64);
    m_buffer.put(&low);
}

bool PCIePushSinkSync::isPushInputStalled(t_port_number) const
{
    // The input stalls while no host memory is posted, while fewer than a group of words remain in
    // it, or once the buffer is aborted.
    return !m_buffer.canPut();
}

PCIePushSinkSyncRowan::PCIePushSinkSyncRowan(const std::string& name) : PCIePushSinkSync(name, 2) {}

bool PCIePushSinkSyncRowan::runCycle()
{
    return false;
}

void PCIePushSinkSyncRowan::pushInput(t_port_number, const Data& word)
{
    const uint64_t halves[2] = {word.get_bits(0, 64), word.get_bits(64, 64)};
    m_buffer.put(halves);
}

bool PCIePushSinkSyncRowan::isPushInputStalled(t_port_number) const
{
    return !m_buffer.canPut();
}

#else

PCIeSinkSync::PCIeSinkSync(const std::string& name) : ManagerBlockSync(name) {}

PCIeSinkSync::~PCIeSinkSync() {}

bool PCIeSinkSync::streamLock(uint64_t** data, std::size_t& size)
{
    return m_buffer.streamLock(data, size);
}

void PCIeSinkSync::streamUnlock(std::size_t size)
{
    m_buffer.streamUnlock(size);
}

void PCIeSinkSync::abort()
{
    m_buffer.abort();
}

bool PCIeSinkSync::isAborted() const
{
    return m_buffer.isAborted();
}

void PCIeSinkSync::reset()
{
    m_buffer.reset();
}

PCIePushSinkSync::PCIePushSinkSync(const std::string& name) : PCIeSinkSync(name), m_input(registerPushInput(name))
{
}

// Words arrive only through pushInput.
bool PCIePushSinkSync::runCycle()
{
    return false;
}

void PCIePushSinkSync::pushInput(t_port_number, const Data& word)
{
    const uint64_t low = word.get_bits(0, 64);
    // A full queue makes put throw "buffer overrun", and the stall check below prevents that.
    m_buffer.put(&low, 1);
}

bool PCIePushSinkSync::isPushInputStalled(t_port_number) const
{
    return !m_buffer.canPut(1);
}

PCIePushSinkSyncRowan::PCIePushSinkSyncRowan(const std::string& name) : PCIePushSinkSync(name) {}

bool PCIePushSinkSyncRowan::runCycle()
{
    return false;
}

void PCIePushSinkSyncRowan::pushInput(t_port_number, const Data& word)
{
    const uint64_t halves[2] = {word.get_bits(0, 64), word.get_bits(64, 64)};
    m_buffer.put(halves, 2);
}

bool PCIePushSinkSyncRowan::isPushInputStalled(t_port_number) const
{
    // Two free entries are needed so both halves are queued together or not at all. For example,
    // with 15 of 16 entries used, the input stalls.
    return !m_buffer.canPut(2);
}

#endif

} // namespace kelvrasim
