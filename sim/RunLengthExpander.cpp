/*
 * Expands run-length counts into a packed bit stream. Counts arrive through pushInput into a
 * 16-slot ring buffer. runCycle drains the buffer only once every complete word has left, turning
 * each count into bits of m_current through writeOne and writeZeros, which record finished words
 * as stretches. One stretch word leaves per cycle while the output is not stalled, and the output
 * turns done after the input does, once nothing is buffered or pending.
 */
#include "sim/RunLengthExpander.h"

#include <algorithm>
#include <cassert>
#include <iostream>

#include <boost/format.hpp>

#include "sim/BlockChecks.h"

namespace kelvrasim {

namespace {

unsigned checkedOutputWidth(const std::string& name, int outputWidth)
{
    // Called from the m_stretches initializer, the first member built from the width (m_current is
    // declared later), so a width of 0 or less throws before any Data of that width exists.
    requirePositive(name, "the output width", outputWidth);
    return unsigned(outputWidth);
}

} // namespace

RunLengthExpanderSync::RunLengthExpanderSync(const std::string& name, int firstWidth, int outputWidth)
    : ManagerBlockSync(name), m_first_width(firstWidth), m_output_width(outputWidth),
      m_input(registerPushInput(name + "_in")), m_output(registerPushOutput(name + "_out")), m_buffer_read(0),
      m_buffer_write(0), m_bit_position(0),
      m_stretches(2 * (BUFFER_SLOTS - 1), Stretch{Data(checkedOutputWidth(name, outputWidth)), 0}), m_head(0),
      m_stretch_count(0), m_current(unsigned(outputWidth)), m_done(false),
      m_leftover_reported(false)
{
}

bool RunLengthExpanderSync::isPushInputStalled(t_port_number) const
{
    // One slot always stays free so that full and empty differ: with read at 0 and write at 15,
    // (15 + 1) % 16 == 0, so the input stalls after 15 counts.
    return (m_buffer_write + 1) % BUFFER_SLOTS == m_buffer_read;
}

void RunLengthExpanderSync::pushInput(t_port_number, const Data& word)
{
    const int nextpos = (m_buffer_write + 1) % BUFFER_SLOTS;
    // Holds as long as the source pushes only after a latched stall state of false.
    assert(nextpos != m_buffer_read);
    m_buffer[m_buffer_write] = word;
    m_buffer_write = nextpos;
}

bool RunLengthExpanderSync::isPushOutputDone(t_port_number) const { return m_done; }

void RunLengthExpanderSync::reset()
{
    m_buffer_read = 0;
    m_buffer_write = 0;
    m_bit_position = 0;
    m_head = 0;
    m_stretch_count = 0;
    m_current = 0ul;
    m_done = false;
    m_leftover_reported = false;
}

bool RunLengthExpanderSync::runCycle()
{
    bool progress = false;
    if (!isOutputPending()) {
        // Every stretch has been pushed, so the vector is reused from index 0; emitCurrent and
        // emitZeroWords assert that a full buffer's expansion fits.
        m_head = 0;
        m_stretch_count = 0;
        while (!isBufferEmpty()) {
            const uint32_t count = static_cast<unsigned int>(m_buffer[m_buffer_read]);
            m_buffer_read = (m_buffer_read + 1) % BUFFER_SLOTS;
            expand(count);
            progress = true;
        }
    }
    bool pushed = false;
    // Tested again after expansion, so the first word of fresh counts may leave in the same cycle.
    if (isOutputPending() && !isPushOutputStalled(m_output)) {
        Stretch& stretch = m_stretches[m_head];
        pushOutput(m_output, stretch.word);
        if (--stretch.repeat == 0)
            ++m_head;
        pushed = true;
    }
    // Not done in a cycle that pushed: that word is delivered only at the
    // start of the next cycle.
    m_done = !pushed && !isOutputPending() && isBufferEmpty() && isPushInputDone(m_input);
    if (m_done && m_bit_position > 0 && !m_leftover_reported) {
        m_leftover_reported = true;
        std::cout << boost::format("%1%: the input ended with %2% bits that do not fill an output word of %3% "
                                   "bits; they are dropped.\n")
                         % getName() % m_bit_position % m_output_width
                  << std::flush;
    }
    return progress || pushed;
}

void RunLengthExpanderSync::expand(uint32_t count)
{
    if (count == 0)
        return;
    writeOne();
    writeZeros(count - 1);
}

void RunLengthExpanderSync::writeOne()
{
    m_current.set_bit(m_bit_position, true);
    if (++m_bit_position == m_output_width) {
        emitCurrent();
        m_bit_position = 0;
    }
}

void RunLengthExpanderSync::writeZeros(uint64_t count)
{
    const uint64_t width = uint64_t(m_output_width);
    if (m_bit_position > 0) {
        // Width 8, bit position 3, 20 zeros: fill is 5 and completes the word, 15 remain, one
        // stretch of a single zero word takes 8, and bits 0..6 are cleared, leaving the position
        // at 7.
        const uint64_t fill = std::min<uint64_t>(count, width - uint64_t(m_bit_position));
        // m_current still holds the bits of the last word emitted, so zero bits must be written
        // explicitly rather than assumed.
        clearCurrent(m_bit_position, fill);
        m_bit_position += int(fill);
        count -= fill;
        if (m_bit_position < m_output_width)
            return;
        emitCurrent();
        m_bit_position = 0;
    }
    if (count >= width)
        emitZeroWords(count / width);
    clearCurrent(0, count % width);
    m_bit_position = int(count % width);
}

void RunLengthExpanderSync::clearCurrent(int start, uint64_t count)
{
    // Works in chunks of at most 64 bits: 100 bits become set_bits calls for 64 and then for 36.
    for (uint64_t done = 0; done < count; done += 64)
        m_current.set_bits(start + int(done), int(std::min<uint64_t>(64, count - done)), 0);
}

void RunLengthExpanderSync::emitCurrent()
{
    assert(m_stretch_count < m_stretches.size());
    Stretch& stretch = m_stretches[m_stretch_count++];
    // The word is copied, so m_current may be overwritten right away.
    stretch.word = m_current;
    stretch.repeat = 1;
}

void RunLengthExpanderSync::emitZeroWords(uint64_t count)
{
    assert(m_stretch_count < m_stretches.size());
    Stretch& stretch = m_stretches[m_stretch_count++];
    stretch.word = 0ul;
    stretch.repeat = count;
}

} // namespace kelvrasim
