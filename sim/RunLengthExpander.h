#ifndef KELVRASIM_RUNLENGTHEXPANDER_H
#define KELVRASIM_RUNLENGTHEXPANDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/PushSync.h"

namespace kelvrasim {

// Turns a stream of run lengths into a packed bit stream. Every input word
// holds a count N (its low 32 bits); the block appends one 1-bit followed
// by N - 1 0-bits (nothing for N = 0) to its bit stream and pushes the
// stream in words of the output width, first bit in bit 0, one word per
// cycle. Up to 15 counts wait in the input buffer; they are expanded
// together in a cycle that starts with no output word pending, and the
// first resulting word may leave in that same cycle. Bits that do not fill
// a whole output word stay inside. The output is done once the input is
// done and every complete word has been delivered; bits left inside then
// are dropped, and the block says so on standard output once (until the
// next reset).
// Built while the design is built; afterwards used on the simulation
// thread only.
class RunLengthExpanderSync : public ManagerBlockSync, public PushSinkSync, public PushSourceSync {
public:
    // Ports "<name>_in" and "<name>_out". The first width is kept and not
    // used.
    // Throws: SimException "<name>: the output width must be positive, not
    // <width>" for an output width of 0 or less.
    RunLengthExpanderSync(const std::string& name, int firstWidth, int outputWidth);

    // Stalled while 15 counts wait.
    bool isPushInputStalled(t_port_number port) const override;
    // Throws: SimException "When assigning to a DynamicVarUInt LHS(%1%) !=
    // RHS(%2%)" when the word's width differs from that of the words
    // stored before in the same buffer slot.
    void pushInput(t_port_number port, const Data& word) override;
    bool isPushOutputDone(t_port_number port) const override;

    void reset() override;
    bool runCycle() override;

private:
    static constexpr int BUFFER_SLOTS = 16;

    // A stretch of the output: `repeat` copies of one word. A long run of
    // zero bits becomes one stretch of zero words, so a count of up to
    // 2^32 - 1 costs neither memory nor time in proportion to it.
    struct Stretch {
        Data word;
        uint64_t repeat;
    };

    bool isBufferEmpty() const { return m_buffer_read == m_buffer_write; }
    bool isOutputPending() const { return m_head != m_stretch_count; }
    // Appends the bits of one count to the bit stream.
    void expand(uint32_t count);
    void writeOne();
    void writeZeros(uint64_t count);
    // Sets bits start .. start+count-1 of the current word to 0.
    void clearCurrent(int start, uint64_t count);
    void emitCurrent();
    void emitZeroWords(uint64_t count);

    int m_first_width;
    int m_output_width;
    t_port_number m_input;
    t_port_number m_output;
    Data m_buffer[BUFFER_SLOTS];
    int m_buffer_read;
    int m_buffer_write;
    int m_bit_position;
    // The complete output words not yet pushed, as stretches m_head ..
    // m_stretch_count-1. One count adds at most two stretches (the word its
    // 1-bit completes, then a stretch of zero words), so one expansion of a
    // full buffer fits in twice the buffer's capacity.
    std::vector<Stretch> m_stretches;
    unsigned m_head;
    unsigned m_stretch_count;
    Data m_current;
    bool m_done;
    bool m_leftover_reported;
};

} // namespace kelvrasim

#endif
