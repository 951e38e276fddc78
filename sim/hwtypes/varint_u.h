#ifndef KELVRASIM_HWTYPES_VARINT_U_H
#define KELVRASIM_HWTYPES_VARINT_U_H

#include <cassert>
#include <ostream>
#include <type_traits>

namespace kelvrasim {

namespace hwdetail {

// The machine word that holds an N-bit value whole: 64 bits up to N = 64,
// 128 above.
template <unsigned int N>
using varint_word = typename std::conditional<(N > 64), unsigned __int128, unsigned long>::type;

// The signed machine word of the same size as the unsigned word U.
template <typename U>
using signed_word = typename std::conditional<(sizeof(U) > 8), __int128, long>::type;

}  // namespace hwdetail

// An unsigned integer of N bits (1 <= N <= 124) that computes modulo 2^N:
// the storage of every hardware number type. The value is computed on as
// one machine word (64 bits up to N = 64, 128 above) and stored in as few
// bytes as N needs, every bit at position N and above kept zero, so that
// each operation is a few word instructions chosen when the width is known.
// Towards the simulator's word type the value reads and writes as
// ceil(N / 62) limbs of 62 bits, lowest limb first (get_chunk and the
// limb-array constructor). A plain value; any thread may use its own copy.
template <unsigned int N>
class varint_u {
  static_assert(N >= 1 && N <= 124, "varint_u supports widths 1 to 124");

public:
  static const unsigned int LIMBS = (N + 61) / 62;
  static const unsigned long LIMB_MASK = (1UL << 62) - 1;
  // Bits of the top limb that lie below the width.
  static const unsigned long TOP_MASK =
      (N % 62 == 0) ? LIMB_MASK : (1UL << (N % 62)) - 1;

  // The machine word of the value, and the N bits of the width in it.
  typedef hwdetail::varint_word<N> word_type;
  static constexpr word_type MASK =
      N == 8 * sizeof(word_type) ? ~word_type(0) : (word_type(1) << (N % (8 * sizeof(word_type)))) - 1;

  // Read-only proxy for one bit, as returned by operator[].
  class bit_setter {
  public:
    bit_setter(const varint_u& value, unsigned int pos) : m_value(value), m_pos(pos) {}
    // Returns get_bit of the held position.
    operator bool() const { return m_value.get_bit(static_cast<int>(m_pos)); }

  private:
    const varint_u& m_value;
    unsigned int m_pos;
  };

  // Value 0.
  varint_u() : m_bits(0) {}

  // Value v mod 2^N.
  varint_u(unsigned long v) : m_bits(static_cast<storage_type>(word_type(v) & MASK)) {}

  // Copies the first min(count, LIMBS) words into the limbs and zeroes the
  // rest. Requires: the words are in limb layout and within N bits (bits
  // outside them are dropped).
  varint_u(unsigned long const* words, unsigned int count) : m_bits(0) {
    word_type w = count > 0 ? word_type(words[0] & LIMB_MASK) : 0;
    if (LIMBS > 1 && count > 1) w |= word_type(words[1]) << 62;
    set_word(w);
  }

  // The low N bits of another width's value: truncation when M > N, zero
  // extension when M < N.
  template <unsigned int M>
  explicit varint_u(const varint_u<M>& other)
      : m_bits(static_cast<storage_type>(word_type(other.get_word()) & (M <= N ? ~word_type(0) : MASK))) {}

  // The value N bits wide w mod 2^N.
  static varint_u of_word(word_type w) {
    varint_u r;
    r.set_word(w);
    return r;
  }

  // The value as one machine word (bits N and above 0).
  word_type get_word() const { return m_bits; }

  // Limb i: bits 62 i to 62 i + 61. Requires: i < LIMBS.
  unsigned long get_chunk(unsigned int i) const {
    assert(i < LIMBS);
    const word_type w = get_word();
    if (LIMBS == 1) return static_cast<unsigned long>(w);
    return static_cast<unsigned long>(i == 0 ? w & LIMB_MASK : w >> 62);
  }

  // Bit i; false for i < 0 or i >= N.
  bool get_bit(int i) const {
    if (i < 0 || i >= static_cast<int>(N)) return false;
    return (get_word() >> i) & 1;
  }

  bit_setter operator[](unsigned int i) const { return bit_setter(*this, i); }

  // Up to 64 bits from position start, in the low bits of the result; bits
  // outside the width read as 0. A negative start reads from bit 0 and moves
  // the field up by -start (count shrinks by as much).
  unsigned long get_bits(int start, int count) const {
    if (count > 64) count = 64;
    int k = 0;
    if (start < 0) {
      k = -start;
      count -= k;
      start = 0;
    }
    if (count <= 0 || start >= static_cast<int>(N)) return 0;
    // Bits at N and above are 0, so a field past the width needs no cut.
    unsigned long r = static_cast<unsigned long>(get_word() >> start);
    if (count < 64) r &= (1UL << count) - 1;
    return r << k;
  }

  // Writes the low count (up to 64) bits of word from position start; bits of
  // the field below 0 or at N and above are dropped, other bits keep theirs.
  void set_bits(int start, int count, unsigned long word) {
    if (count > 64) count = 64;
    if (start < 0) {
      word = -start >= 64 ? 0 : word >> -start;
      count += start;
      start = 0;
    }
    if (count <= 0 || start >= static_cast<int>(N)) return;
    const unsigned long field = count >= 64 ? ~0UL : (1UL << count) - 1;
    const word_type mask = (word_type(field) << start) & MASK;
    set_word((get_word() & ~mask) | ((word_type(word) << start) & mask));
  }

  // Shift left by s modulo 2^N (s >= N gives 0); a negative s shifts right.
  varint_u& operator<<=(int s) {
    if (s < 0) return shiftRight(-static_cast<long>(s));
    return shiftLeft(s);
  }
  varint_u operator<<(int s) const {
    varint_u r(*this);
    return r <<= s;
  }

  // Logical shift right by s (s >= N gives 0); a negative s shifts left.
  varint_u& operator>>=(int s) {
    if (s < 0) return shiftLeft(-static_cast<long>(s));
    return shiftRight(s);
  }
  varint_u operator>>(int s) const {
    varint_u r(*this);
    return r >>= s;
  }
  // Amounts above the int range still shift right (to 0), not left.
  varint_u operator>>(unsigned int s) const { return *this >> static_cast<int>(s > N ? N : s); }

  // Product modulo 2^N; both operands have the width N.
  varint_u operator*(const varint_u& b) const { return of_word(get_word() * b.get_word()); }

  // Sum modulo 2^N.
  varint_u operator+(const varint_u& b) const { return of_word(get_word() + b.get_word()); }

  varint_u operator&(const varint_u& b) const { return within_width(get_word() & b.get_word()); }
  varint_u operator|(const varint_u& b) const { return within_width(get_word() | b.get_word()); }

  bool operator==(const varint_u& b) const { return m_bits == b.m_bits; }
  bool operator!=(const varint_u& b) const { return m_bits != b.m_bits; }
  // Unsigned order of the two values.
  bool operator<(const varint_u& b) const { return m_bits < b.m_bits; }

  // Postfix increment and decrement modulo 2^N; return the value before.
  varint_u operator++(int) {
    varint_u old(*this);
    set_word(get_word() + 1);
    return old;
  }
  varint_u operator--(int) {
    varint_u old(*this);
    set_word(get_word() - 1);
    return old;
  }

  // The low 64 bits of the value (the whole value for N <= 64).
  long toInt64() const { return static_cast<long>(static_cast<unsigned long>(get_word())); }

  // 2^N - 1: every bit of the width set.
  static varint_u allOnes() { return of_word(MASK); }

protected:
  // Stores w mod 2^N.
  void set_word(word_type w) { m_bits = static_cast<storage_type>(w & MASK); }
  // The value w, which has no bit at N or above.
  static varint_u within_width(word_type w) {
    varint_u r;
    r.m_bits = static_cast<storage_type>(w);
    return r;
  }

private:
  // The narrowest unsigned type that holds N bits: a value is stored in as
  // few bytes as its width needs (1, 2, 4, 8 or 16) and computed on in
  // word_type.
  typedef typename std::conditional<
      (N <= 8), unsigned char,
      typename std::conditional<(N <= 16), unsigned short,
                                typename std::conditional<(N <= 32), unsigned int, word_type>::type>::type>::type
      storage_type;

  storage_type m_bits;

  // Amounts arrive as long so that negating INT_MIN cannot overflow.
  varint_u& shiftLeft(long s) {
    set_word(s >= static_cast<long>(N) ? 0 : get_word() << s);
    return *this;
  }
  varint_u& shiftRight(long s) {
    m_bits = static_cast<storage_type>(s >= static_cast<long>(N) ? 0 : get_word() >> s);
    return *this;
  }
};

// Helpers shared by the number types; not for kernel code.
namespace hwdetail {

// x resized to Wt bits: the low Wt bits when narrower, else extended with
// copies of bit Wf - 1 (sign_extend) or with zeros.
template <unsigned int Wt, unsigned int Wf>
inline varint_u<Wt> extendBits(const varint_u<Wf>& x, bool sign_extend) {
  typedef typename varint_u<Wt>::word_type T;
  if constexpr (Wt > Wf) {
    // Bit Wf - 1 moved to the top of the word and shifted back
    // arithmetically: no branch on the sign.
    constexpr int up = static_cast<int>(8 * sizeof(T) - Wf);
    if (sign_extend) return varint_u<Wt>::of_word(T(signed_word<T>(T(x.get_word()) << up) >> up));
  }
  return varint_u<Wt>::of_word(T(x.get_word()));
}

// True when any of bits 0 to n - 1 of x is set.
template <unsigned int N>
inline bool anyBitBelow(const varint_u<N>& x, int n) {
  typedef typename varint_u<N>::word_type T;
  if (n <= 0) return false;
  if (n >= static_cast<int>(N)) return x.get_word() != 0;
  return (x.get_word() & ((T(1) << n) - 1)) != 0;
}

// True when every bit of x from position from (>= 0) up to N - 1 equals value.
template <unsigned int N>
inline bool bitsFromAre(const varint_u<N>& x, int from, bool value) {
  if (from >= static_cast<int>(N)) return true;
  return (x.get_word() >> from) == (value ? varint_u<N>::MASK >> from : 0);
}

}  // namespace hwdetail

// Writes x to os. With the hexadecimal or decimal base flag set, the low 64
// bits go out as an unsigned integer in the stream's own integer format;
// otherwise (octal or no base flag) all N bits are written as binary digits,
// most significant first, after "0b" (showbase) or "0B" (showbase and
// uppercase). The digits go out one at a time, so a field width pads only
// the prefix or first digit. Returns os.
template <unsigned int N>
std::ostream& operator<<(std::ostream& os, const varint_u<N>& x) {
  const std::ios_base::fmtflags f = os.flags();
  if (f & (std::ios_base::hex | std::ios_base::dec)) return os << static_cast<unsigned long>(x.toInt64());
  if (f & std::ios_base::showbase) os << ((f & std::ios_base::uppercase) ? "0B" : "0b");
  for (int i = static_cast<int>(N) - 1; i >= 0; --i) os << (x.get_bit(i) ? '1' : '0');
  return os;
}

}  // namespace kelvrasim

#endif
