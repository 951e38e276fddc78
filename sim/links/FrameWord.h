#ifndef KELVRASIM_LINKS_FRAMEWORD_H
#define KELVRASIM_LINKS_FRAMEWORD_H

#include <cstdint>

#include "sim/DynamicVarUInt.h"

namespace kelvrasim {

// The stream word that carries a piece of an Ethernet frame in a simulated
// design: 128 bits, of which bits 0-63 hold up to 8 frame bytes (byte i of
// the word in bits 8i to 8i+7, the frame's first byte in bits 0-7 of its
// first word), bit 64 marks the frame's last word (EOF), bit 65 its first
// (SOF), and bits 66-68 hold the number of valid bytes minus 1, on every
// word. Bits 69-127 are 0. Valid bytes fill a word from bit 0 upwards.
namespace frameword {

const unsigned WIDTH = 128;
const unsigned MAX_BYTES = 8;
const int EOF_BIT = 64;
const int SOF_BIT = 65;
const int COUNT_SHIFT = 66;
const int COUNT_BITS = 3;

// Overwrites word (of WIDTH bits) with count bytes (1 to 8) and the flags;
// bits above the count field are cleared. Allocates nothing.
inline void fill(Data& word, const uint8_t* bytes, unsigned count, bool sof, bool eof)
{
    uint64_t data = 0;
    for (unsigned i = 0; i < count; ++i)
        data |= uint64_t(bytes[i]) << (8 * i);
    word.set_bits(0, 64, data);
    word.set_bits(64, 64, (eof ? 1u : 0u) | (sof ? 2u : 0u) | (uint64_t(count - 1) << (COUNT_SHIFT - 64)));
}

inline bool isEof(const Data& word) { return word.get_bit(EOF_BIT); }
inline bool isSof(const Data& word) { return word.get_bit(SOF_BIT); }
// The number of valid bytes, 1 to 8.
inline unsigned byteCount(const Data& word) { return unsigned(word.get_bits(COUNT_SHIFT, COUNT_BITS)) + 1; }

// Copies the first count bytes (at most 8) of the word's data to out.
inline void copyBytes(const Data& word, uint8_t* out, unsigned count)
{
    const uint64_t data = word.get_bits(0, 64);
    for (unsigned i = 0; i < count; ++i)
        out[i] = uint8_t(data >> (8 * i));
}

} // namespace frameword

} // namespace kelvrasim

#endif
