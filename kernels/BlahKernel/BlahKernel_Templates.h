#ifndef KELVRASIM_BLAHKERNEL_TEMPLATES_H
#define KELVRASIM_BLAHKERNEL_TEMPLATES_H

#include <cstdint>

namespace kelvrasim {

// One delay line of the kernel's dataflow graph: a ring of D values indexed
// by the kernel's cycle counter. The owning node writes once per cycle at
// slot (cycle + D - 1) mod D; every reader reads slot cycle mod D, so a value
// written when the counter is c is read when it is c + D - 1 and overwritten
// at c + D. Nothing is shifted per cycle. A result line of a node of latency L
// has depth L + 1; a pure delay of d cycles has depth d + 1.
//
// The counter is never negative, so the remainders are plain remainders.
template <typename T, int D>
class DelayLine {
    static_assert(D >= 2, "a delay line holds at least two slots");

public:
    static constexpr int DEPTH = D;

    // The value written D - 1 cycles ago (slot cycle mod D).
    const T& read(int64_t cycle) const { return m_slots[cycle % D]; }

    // Stores this cycle's value for the reader D - 1 cycles from now.
    void write(int64_t cycle, const T& value) { m_slots[(cycle + D - 1) % D] = value; }

    // Sets every slot to the value (the reset of pure delay lines).
    void fill(const T& value)
    {
        for (T& slot : m_slots)
            slot = value;
    }

private:
    T m_slots[D] = {};
};

} // namespace kelvrasim

#endif
