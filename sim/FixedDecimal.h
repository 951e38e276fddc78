#ifndef KELVRASIM_FIXEDDECIMAL_H
#define KELVRASIM_FIXEDDECIMAL_H

#include <cstddef>

namespace kelvrasim {

// Room formatFixedSix needs: the longest text (a sign, 309 digits, the
// point and six decimals: 317 characters) and the C library's terminating
// zero.
const std::size_t FIXED_SIX_ROOM = 318;

// Writes the text the C library's "%.6f" gives for value under
// round-to-nearest (the simulator's mode whenever it prints) at out, without
// a terminating zero, and returns its length. out must hold FIXED_SIX_ROOM
// characters. Below 2^63 in magnitude the text is formed with integer
// arithmetic (the decimals rounded half to even on the exact binary value, a
// negative value that rounds to zero as "-0.000000", NaN as "nan" or "-nan"
// by its sign, "inf" and "-inf"); larger values go through snprintf.
// Thread-safe.
std::size_t formatFixedSix(double value, char* out);

} // namespace kelvrasim

#endif
