#ifndef KELVRASIM_HWTYPES_VARINT_U_H
#define KELVRASIM_HWTYPES_VARINT_U_H

#include <cassert>
#include <ostream>

namespace kelvrasim {

// An unsigned integer of N bits (1 <= N <= 124) that computes modulo 2^N:
// the storage of every hardware number type. Held in ceil(N / 62) limbs of
// 62 bits, lowest limb first, with bits 62 and 63 of each limb and every bit
// at position N and above kept zero, so that limbs copy unchanged to and from
// the simulator's word type. A plain value; any thread may use its own copy.
template <unsigned int N>
class varint_u {
  static_assert(N >= 1 && N <= 124, "varint_u supports widths 1 to 124");

public:
  static const unsigned int LIMBS = (N + 61) / 62;
  static const unsigned long LIMB_MASK = (1UL << 62) - 1;
  // Bits of the top limb that lie below the width.
  static const unsigned long TOP_MASK =
      (N % 62 == 0) ? LIMB_MASK : (1UL << (N % 62)) - 1;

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
  varint_u() {
    for (unsigned int i = 0; i < LIMBS; ++i) m_limbs[i] = 0;
  }

  // Value v mod 2^N.
  varint_u(unsigned long v) {
    m_limbs[0] = v & (LIMBS == 1 ? TOP_MASK : LIMB_MASK);
    if (LIMBS > 1) m_limbs[LIMBS - 1] = (v >> 62) & TOP_MASK;
  }

  // Copies the first min(count, LIMBS) words into the limbs unchanged and
  // zeroes the rest. Requires: the words are in limb layout and within N bits
  // (nothing is masked).
  varint_u(unsigned long const* words, unsigned int count) {
    for (unsigned int i = 0; i < LIMBS; ++i) m_limbs[i] = i < count ? words[i] : 0;
  }

  // The low N bits of another width's value: truncation when M > N, zero
  // extension when M < N.
  template <unsigned int M>
  explicit varint_u(const varint_u<M>& other) {
    for (unsigned int i = 0; i < LIMBS; ++i)
      m_limbs[i] = i < varint_u<M>::LIMBS ? other.get_chunk(i) : 0;
    m_limbs[LIMBS - 1] &= TOP_MASK;
  }

  // Limb i as stored. Requires: i < LIMBS.
  unsigned long get_chunk(unsigned int i) const {
    assert(i < LIMBS);
    return m_limbs[i];
  }

  // Bit i; false for i < 0 or i >= N.
  bool get_bit(int i) const {
    if (i < 0 || i >= static_cast<int>(N)) return false;
    return (m_limbs[i / 62] >> (i % 62)) & 1;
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
    if (start + count > static_cast<int>(N)) count = N - start;
    const unsigned int i = start / 62;
    const unsigned int p = start % 62;
    unsigned long r = m_limbs[i] >> p;
    if (i + 1 < LIMBS && static_cast<int>(62 - p) < count) r |= m_limbs[i + 1] << (62 - p);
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
    if (start + count > static_cast<int>(N)) count = N - start;
    const unsigned int i = start / 62;
    const unsigned int p = start % 62;
    const int m = count < static_cast<int>(62 - p) ? count : static_cast<int>(62 - p);
    const unsigned long low_mask = (1UL << m) - 1;
    m_limbs[i] = (m_limbs[i] & ~(low_mask << p)) | ((word & low_mask) << p);
    if (m < count && i + 1 < LIMBS) {
      const unsigned long high_mask = (1UL << (count - m)) - 1;
      m_limbs[i + 1] = (m_limbs[i + 1] & ~high_mask) | ((word >> m) & high_mask);
    }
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
  varint_u operator*(const varint_u& b) const {
    varint_u r;
    if (LIMBS == 1) {
      r.m_limbs[0] = (m_limbs[0] * b.m_limbs[0]) & TOP_MASK;
      return r;
    }
    // (a0 + a1 2^62)(b0 + b1 2^62) mod 2^124: the a1 b1 term lies at 2^124.
    const unsigned __int128 low = static_cast<unsigned __int128>(m_limbs[0]) * b.m_limbs[0];
    const unsigned long cross = m_limbs[0] * b.m_limbs[LIMBS - 1] + m_limbs[LIMBS - 1] * b.m_limbs[0];
    r.m_limbs[0] = static_cast<unsigned long>(low) & LIMB_MASK;
    r.m_limbs[LIMBS - 1] = (static_cast<unsigned long>(low >> 62) + cross) & TOP_MASK;
    return r;
  }

  // Sum modulo 2^N, limb by limb with carries.
  varint_u operator+(const varint_u& b) const {
    varint_u r;
    unsigned long carry = 0;
    for (unsigned int i = 0; i < LIMBS; ++i) {
      const unsigned long sum = m_limbs[i] + b.m_limbs[i] + carry;
      carry = sum >> 62;
      r.m_limbs[i] = sum & LIMB_MASK;
    }
    r.m_limbs[LIMBS - 1] &= TOP_MASK;
    return r;
  }

  varint_u operator&(const varint_u& b) const {
    varint_u r;
    for (unsigned int i = 0; i < LIMBS; ++i) r.m_limbs[i] = m_limbs[i] & b.m_limbs[i];
    return r;
  }
  varint_u operator|(const varint_u& b) const {
    varint_u r;
    for (unsigned int i = 0; i < LIMBS; ++i) r.m_limbs[i] = m_limbs[i] | b.m_limbs[i];
    return r;
  }

  bool operator==(const varint_u& b) const {
    for (unsigned int i = 0; i < LIMBS; ++i)
      if (m_limbs[i] != b.m_limbs[i]) return false;
    return true;
  }
  bool operator!=(const varint_u& b) const { return !(*this == b); }
  // Unsigned order of the two values.
  bool operator<(const varint_u& b) const {
    for (unsigned int i = LIMBS; i-- > 0;)
      if (m_limbs[i] != b.m_limbs[i]) return m_limbs[i] < b.m_limbs[i];
    return false;
  }

  // Postfix increment and decrement modulo 2^N; return the value before.
  varint_u operator++(int) {
    varint_u old(*this);
    *this = *this + varint_u(1UL);
    return old;
  }
  varint_u operator--(int) {
    varint_u old(*this);
    *this = *this + allOnes();
    return old;
  }

  // The low 64 bits of the value (the whole value for N <= 64).
  long toInt64() const {
    unsigned long r = m_limbs[0];
    if (LIMBS > 1) r |= m_limbs[1] << 62;
    return static_cast<long>(r);
  }

  // 2^N - 1: every bit of the width set.
  static varint_u allOnes() {
    varint_u r;
    for (unsigned int i = 0; i < LIMBS; ++i) r.m_limbs[i] = LIMB_MASK;
    r.m_limbs[LIMBS - 1] = TOP_MASK;
    return r;
  }

protected:
  unsigned long m_limbs[LIMBS];

private:
  // Amounts arrive as long so that negating INT_MIN cannot overflow.
  varint_u& shiftLeft(long s) {
    if (s >= static_cast<long>(N)) return *this = varint_u();
    if (LIMBS == 1) {
      m_limbs[0] = (m_limbs[0] << s) & TOP_MASK;
      return *this;
    }
    // Top limb first: each limb reads only itself and the limb below.
    for (unsigned int i = LIMBS; i-- > 0;)
      m_limbs[i] = get_bits(static_cast<int>(62 * i - s), 62);
    m_limbs[LIMBS - 1] &= TOP_MASK;
    return *this;
  }
  varint_u& shiftRight(long s) {
    if (s >= static_cast<long>(N)) return *this = varint_u();
    if (LIMBS == 1) {
      m_limbs[0] >>= s;
      return *this;
    }
    for (unsigned int i = 0; i < LIMBS; ++i)
      m_limbs[i] = get_bits(static_cast<int>(62 * i + s), 62);
    return *this;
  }
};

// Helpers shared by the number types; not for kernel code.
namespace hwdetail {

// x resized to Wt bits: the low Wt bits when narrower, else extended with
// copies of bit Wf - 1 (sign_extend) or with zeros.
template <unsigned int Wt, unsigned int Wf>
inline varint_u<Wt> extendBits(const varint_u<Wf>& x, bool sign_extend) {
  varint_u<Wt> r(x);
  if (Wt > Wf && sign_extend && x.get_bit(Wf - 1))
    for (int b = Wf; b < static_cast<int>(Wt); b += 64) r.set_bits(b, 64, ~0UL);
  return r;
}

// True when any of bits 0 to n - 1 of x is set.
template <unsigned int N>
inline bool anyBitBelow(const varint_u<N>& x, int n) {
  for (int b = 0; b < n && b < static_cast<int>(N); b += 64)
    if (x.get_bits(b, n - b)) return true;
  return false;
}

// True when every bit of x from position from (>= 0) up to N - 1 equals value.
template <unsigned int N>
inline bool bitsFromAre(const varint_u<N>& x, int from, bool value) {
  for (int b = from; b < static_cast<int>(N); b += 64) {
    const int count = static_cast<int>(N) - b < 64 ? static_cast<int>(N) - b : 64;
    const unsigned long want = value ? (count == 64 ? ~0UL : (1UL << count) - 1) : 0;
    if (x.get_bits(b, count) != want) return false;
  }
  return true;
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
