#ifndef KELVRASIM_TESTS_BLAHKERNEL_FLOATPATTERNS_H
#define KELVRASIM_TESTS_BLAHKERNEL_FLOATPATTERNS_H

#include <cstdint>

#include "sim/hwtypes/HWFloat.h"

namespace kelvrasim {

// A HWFloat<11,41> from its packed 52-bit pattern, and back.
inline HWFloat<11, 41> fromPattern(uint64_t p) { return HWFloat<11, 41>(varint_u<52>(static_cast<unsigned long>(p))); }
inline uint64_t pattern(const HWFloat<11, 41>& f) { return f.getBitString().get_bits(0, 52); }

} // namespace kelvrasim

#endif
