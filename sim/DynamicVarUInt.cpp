/*
 * Implements the run-time-width unsigned word declared in sim/DynamicVarUInt.h on 62-bit limbs,
 * together with the slow paths of its per-thread buffer pool. Operations that could set bits above
 * the width end with maskTop, so comparisons, the bool conversion and the file forms can read
 * limbs as stored. Right operands are read limb by limb through rhsLimb, which supplies 0 beyond
 * their limbs. The private getField and setField move fields of up to 64 bits across limb borders
 * for bit access, slicing, construction, the plain file form and printing. Value operators are a
 * copy followed by the in-place form.
 */
#include "sim/DynamicVarUInt.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <string>

#include <boost/format.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

// The handle holds no state; the thread-local cache behind it is reached through its static
// member.
DynamicVarUInt::t_pool_wrap DynamicVarUInt::s_pool;

namespace {

// Bytes per limb in the raw file form: the whole 64-bit limb.
const uint32_t LIMB_BYTES = 8;

uint64_t lowMask(uint32_t count)
{
    // A count of 64 or more gives the full mask because shifting a 64-bit 1 by 64 is undefined in
    // C++; lowMask(3) is 0b111.
    return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
}

} // namespace

// ---------------------------------------------------------------- pool

void DynamicVarUInt::t_pool_wrap::releaseThreadCache()
{
    // Runs when the thread's last ThreadCache goes: each kept buffer, then each stack's pointer
    // array, then the stack array are deleted. The cache is left empty, so a later ThreadCache on
    // the same thread starts afresh.
    Cache& cache = s_cache;
    for (uint32_t limbs = 0; limbs < cache.m_num_stacks; ++limbs) {
        Stack& stack = cache.m_stacks[limbs];
        for (uint32_t i = 0; i < stack.m_size; ++i)
            delete[] stack.m_items[i];
        delete[] stack.m_items;
    }
    delete[] cache.m_stacks;
    cache.m_stacks = nullptr;
    cache.m_num_stacks = 0;
}

uint32_t DynamicVarUInt::t_pool_wrap::getCachedCount(uint32_t limbs) const
{
    const Cache& cache = s_cache;
    // A limb count with no stack yet reports 0 without growing the array.
    return limbs < cache.m_num_stacks ? cache.m_stacks[limbs].m_size : 0;
}

uint64_t* DynamicVarUInt::t_pool_wrap::allocSlow(uint32_t limbs)
{
    // A fresh heap buffer, left uninitialised like a reused one.
    return new uint64_t[limbs];
}

void DynamicVarUInt::t_pool_wrap::freeSlow(uint32_t limbs, uint64_t* buffer)
{
    Cache& cache = s_cache;
    if (cache.m_holders == 0) {
        // No ThreadCache lives on this thread to release a cache: it keeps
        // none.
        delete[] buffer;
        return;
    }
    // The stack array grows so that index `limbs` exists: to the largest of limbs+1, double the
    // old count and 8. A first free of a 3-limb buffer on a thread with no stacks gives 8 stacks
    // (limb counts 0..7). Stack has no destructor, so deleting the old array after the shallow
    // copy leaves each item array owned by the new one.
    if (limbs >= cache.m_num_stacks) {
        const uint32_t count = std::max({limbs + 1, 2 * cache.m_num_stacks, uint32_t(8)});
        Stack* stacks = new Stack[count];
        std::copy(cache.m_stacks, cache.m_stacks + cache.m_num_stacks, stacks);
        delete[] cache.m_stacks;
        cache.m_stacks = stacks;
        cache.m_num_stacks = count;
    }
    Stack& stack = cache.m_stacks[limbs];
    // A full stack sends the buffer back to the heap, which bounds one limb count's cache at
    // MAX_CACHED buffers.
    if (stack.m_size == MAX_CACHED) {
        delete[] buffer;
        return;
    }
    if (stack.m_size == stack.m_capacity) {
        // Capacity doubles from 8 and is capped at MAX_CACHED (8, 16, 32, ... 65536); the inline
        // fast path in free only stores while m_size < m_capacity.
        const uint32_t capacity = std::min(MAX_CACHED, std::max(uint32_t(8), 2 * stack.m_capacity));
        uint64_t** items = new uint64_t*[capacity];
        std::copy(stack.m_items, stack.m_items + stack.m_size, items);
        delete[] stack.m_items;
        stack.m_items = items;
        stack.m_capacity = capacity;
    }
    stack.m_items[stack.m_size++] = buffer;
}

// ------------------------------------------------------- bit references

DynamicVarUInt::bit_inspector::operator bool() const
{
    // Forwards to get_bit, so a position outside the width reads false and a not-a-number word
    // throws there.
    return m_word.get_bit(static_cast<int>(m_index));
}

bool DynamicVarUInt::bit_setter::operator=(bool value)
{
    // Forwards to set_bit: outside the width nothing is written, yet the assigned value is still
    // returned.
    m_word.set_bit(static_cast<int>(m_index), value);
    return value;
}

DynamicVarUInt::bit_setter::operator bool() const
{
    return m_word.get_bit(static_cast<int>(m_index));
}

// ---------------------------------------------- construction, assignment

void DynamicVarUInt::throwWidth(uint64_t width)
{
    SIM_THROW(SimException(boost::format("DynamicVarUInt width %1% exceeds the largest width of %2% bits")
                           % width % MAX_WIDTH));
}

void DynamicVarUInt::throwNotANumber(int line, const char* function)
{
    SIM_THROW(SimException(
        boost::format("Cannot perform operations on not-a-number DynamicVarUInt instance at line %1% in %2%().")
        % line % function));
}

DynamicVarUInt::DynamicVarUInt(unsigned int width, unsigned long value)
{
    setWidth(width);
    clear();
    *this = value;
}

DynamicVarUInt::DynamicVarUInt(unsigned int width, unsigned long value, unsigned int offset)
{
    setWidth(width);
    clear();
    // An offset at or beyond the width leaves zero; otherwise at most 64 bits, and no more than
    // fit above the offset, are written. With width 8, value 0x1FF and offset 4, setField(4, 4,
    // 0x1FF) stores 0xF0.
    if (offset < m_width)
        setField(offset, std::min(uint32_t(64), m_width - offset), value);
}

DynamicVarUInt::DynamicVarUInt(unsigned int width, const DynamicVarUInt& other)
{
    setWidth(width);
    // Width 0 has no buffer to fill, so the result is not a number whatever the other word holds.
    if (m_width == 0)
        return;
    // Copy the limbs both words have, zero the extra ones, then cut the top limb. Widening a
    // 70-bit word to 130 bits copies 2 limbs and zeroes the third; narrowing it to 10 bits copies
    // limb 0 and masks it to 10 bits. A not-a-number source has no limbs and gives zero.
    const uint32_t shared = std::min(m_num_limbs, other.m_num_limbs);
    std::copy(other.m_limbs, other.m_limbs + shared, m_limbs);
    std::fill(m_limbs + shared, m_limbs + m_num_limbs, uint64_t(0));
    maskTop();
}

DynamicVarUInt& DynamicVarUInt::operator=(const DynamicVarUInt& other)
{
    if (this == &other)
        return *this;
    // A not-a-number target adopts the source's width with a fresh pool buffer. The width check
    // throws before any limb is written, so a failed assignment leaves the target as it was.
    if (m_width == 0) {
        if (other.m_width == 0)
            return *this;
        setWidth(other.m_width);
    } else if (m_width != other.m_width) {
        SIM_THROW(SimException(boost::format("When assigning to a DynamicVarUInt LHS(%1%) != RHS(%2%)")
                               % m_width % other.m_width));
    }
    // The widths now match, so the limb counts do too and the source's top limb is already masked.
    std::copy(other.m_limbs, other.m_limbs + m_num_limbs, m_limbs);
    return *this;
}

DynamicVarUInt& DynamicVarUInt::operator=(unsigned long value)
{
    if (m_width == 0)
        return *this;
    // The low 62 bits go to limb 0 and the value's bits above 61 to limb 1: 2^63+5 at width 70
    // gives limb 0 = 5 and limb 1 = 2. With one limb those upper bits are dropped, and maskTop
    // then cuts to the width.
    m_limbs[0] = value & LIMB_MASK;
    if (m_num_limbs > 1) {
        m_limbs[1] = value >> LIMB_BITS;
        std::fill(m_limbs + 2, m_limbs + m_num_limbs, uint64_t(0));
    }
    maskTop();
    return *this;
}

// ------------------------------------------------------ binary operators

DynamicVarUInt& DynamicVarUInt::operator&=(const DynamicVarUInt& rhs)
{
    assertNumeric(__LINE__, "operator&=");
    // No maskTop is needed: AND cannot set a bit that is 0 in this word.
    for (uint32_t i = 0; i < m_num_limbs; ++i)
        m_limbs[i] &= rhsLimb(rhs, i);
    return *this;
}

DynamicVarUInt& DynamicVarUInt::operator|=(const DynamicVarUInt& rhs)
{
    assertNumeric(__LINE__, "operator|=");
    for (uint32_t i = 0; i < m_num_limbs; ++i)
        m_limbs[i] |= rhsLimb(rhs, i);
    // rhsLimb stops at this word's limb count, but a wider right operand can still have bits in
    // the top limb above this width; maskTop clears them.
    maskTop();
    return *this;
}

DynamicVarUInt& DynamicVarUInt::operator^=(const DynamicVarUInt& rhs)
{
    assertNumeric(__LINE__, "operator^=");
    for (uint32_t i = 0; i < m_num_limbs; ++i)
        m_limbs[i] ^= rhsLimb(rhs, i);
    maskTop();
    return *this;
}

DynamicVarUInt DynamicVarUInt::operator&(const DynamicVarUInt& rhs) const
{
    DynamicVarUInt result(*this);
    result &= rhs;
    return result;
}

DynamicVarUInt DynamicVarUInt::operator|(const DynamicVarUInt& rhs) const
{
    DynamicVarUInt result(*this);
    result |= rhs;
    return result;
}

DynamicVarUInt DynamicVarUInt::operator^(const DynamicVarUInt& rhs) const
{
    DynamicVarUInt result(*this);
    result ^= rhs;
    return result;
}

DynamicVarUInt& DynamicVarUInt::operator+=(const DynamicVarUInt& rhs)
{
    assertNumeric(__LINE__, "operator+=");
    // Limbs of 62 bits: the sum of two limbs and a carry stays below 2^64.
    uint64_t carry = 0;
    // Lower limbs carry into the next one. The carry out of the top limb is dropped by m_top_mask,
    // which gives the wrap modulo 2^width: at width 8, 0xF0 + 0x20 gives 0x110, masked to 0x10.
    const uint32_t top = m_num_limbs - 1;
    for (uint32_t i = 0; i < top; ++i) {
        const uint64_t sum = m_limbs[i] + rhsLimb(rhs, i) + carry;
        m_limbs[i] = sum & LIMB_MASK;
        carry = sum >> LIMB_BITS;
    }
    m_limbs[top] = (m_limbs[top] + rhsLimb(rhs, top) + carry) & m_top_mask;
    return *this;
}

DynamicVarUInt DynamicVarUInt::operator+(const DynamicVarUInt& rhs) const
{
    DynamicVarUInt result(*this);
    result += rhs;
    return result;
}

DynamicVarUInt& DynamicVarUInt::operator-=(const DynamicVarUInt& rhs)
{
    rhs.assertNumeric(__LINE__, "operator-");
    assertNumeric(__LINE__, "operator+=");
    // A limb difference below 0 wraps modulo 2^64, which 2^62 divides, so
    // the masked limb is right and bit 63 is the borrow.
    uint64_t borrow = 0;
    const uint32_t top = m_num_limbs - 1;
    // Example at width 70, 2^62 minus 1: limb 0 is 0 - 1, wrapping to 2^64-1, masked to 2^62-1,
    // with borrow 1; limb 1 is 1 - 0 - 1 = 0.
    for (uint32_t i = 0; i < top; ++i) {
        const uint64_t difference = m_limbs[i] - rhsLimb(rhs, i) - borrow;
        m_limbs[i] = difference & LIMB_MASK;
        borrow = difference >> 63;
    }
    m_limbs[top] = (m_limbs[top] - rhsLimb(rhs, top) - borrow) & m_top_mask;
    return *this;
}

DynamicVarUInt DynamicVarUInt::operator-(const DynamicVarUInt& rhs) const
{
    DynamicVarUInt result(*this);
    result -= rhs;
    return result;
}

DynamicVarUInt DynamicVarUInt::operator*(const DynamicVarUInt& rhs) const
{
    assertNumeric(__LINE__, "operator*");
    rhs.assertNumeric(__LINE__, "get_half_chunk");
    // The constructor zeroes the result, which the schoolbook loop accumulates into; the result
    // keeps this word's width.
    DynamicVarUInt result(m_width);
    uint64_t* r = result.m_limbs;
    if (m_num_limbs == 1) {
        // 2^62 divides 2^64, so the wrapped 64-bit product is exact modulo
        // 2^width.
        r[0] = m_limbs[0] * rhsLimb(rhs, 0);
    } else if (m_num_limbs == 2) {
        // Two limbs hold at most 124 bits, so both operands fit a 128-bit integer. The product
        // wraps modulo 2^128, a multiple of 2^124, so its low 124 bits are exact; they are split
        // into two 62-bit limbs, and maskTop below cuts the top one.
        const unsigned __int128 a = m_limbs[0] | (static_cast<unsigned __int128>(m_limbs[1]) << LIMB_BITS);
        const unsigned __int128 b = rhsLimb(rhs, 0) | (static_cast<unsigned __int128>(rhsLimb(rhs, 1)) << LIMB_BITS);
        const unsigned __int128 p = a * b;
        r[0] = static_cast<uint64_t>(p) & LIMB_MASK;
        r[1] = static_cast<uint64_t>(p >> LIMB_BITS) & LIMB_MASK;
    } else {
        // Schoolbook in base 2^62, dropping every partial product at or
        // above the top limb; a limb product plus a limb and a carry stays
        // below 2^125, so the carry fits in 64 bits.
        for (uint32_t i = 0; i < m_num_limbs; ++i) {
            uint64_t carry = 0;
            // Only j with i + j below the limb count runs, so partial products lying wholly above
            // the width are never formed; each row's last carry is dropped.
            for (uint32_t j = 0; i + j < m_num_limbs; ++j) {
                const unsigned __int128 p = static_cast<unsigned __int128>(m_limbs[i]) * rhsLimb(rhs, j)
                                            + r[i + j] + carry;
                r[i + j] = static_cast<uint64_t>(p) & LIMB_MASK;
                carry = static_cast<uint64_t>(p >> LIMB_BITS);
            }
        }
    }
    result.maskTop();
    return result;
}

DynamicVarUInt& DynamicVarUInt::operator*=(const DynamicVarUInt& rhs)
{
    // Goes through the value form and the copy assignment, whose widths match, so the product
    // lands in this word's buffer.
    return *this = *this * rhs;
}

// ----------------------------------------------------------- comparisons

int DynamicVarUInt::compare(const DynamicVarUInt& rhs, const char* function) const
{
    // Walks from the top limb down and returns at the first difference. The right operand's top
    // limb is masked to this width, and its limbs above this word's count are never read: an 8-bit
    // 0x10 compared with a 16-bit 0x0110 is equal.
    assertNumeric(__LINE__, function);
    uint64_t mask = m_top_mask;
    for (uint32_t i = m_num_limbs; i-- > 0; mask = LIMB_MASK) {
        const uint64_t a = m_limbs[i];
        const uint64_t b = rhsLimb(rhs, i) & mask;
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

bool DynamicVarUInt::operator==(const DynamicVarUInt& rhs) const
{
    return compare(rhs, "operator==") == 0;
}

bool DynamicVarUInt::operator!=(const DynamicVarUInt& rhs) const
{
    return compare(rhs, "operator!=") != 0;
}

bool DynamicVarUInt::operator<(const DynamicVarUInt& rhs) const
{
    return compare(rhs, "operator<") < 0;
}

bool DynamicVarUInt::operator<=(const DynamicVarUInt& rhs) const
{
    return compare(rhs, "operator<=") <= 0;
}

bool DynamicVarUInt::operator>(const DynamicVarUInt& rhs) const
{
    return compare(rhs, "operator>") > 0;
}

bool DynamicVarUInt::operator>=(const DynamicVarUInt& rhs) const
{
    return compare(rhs, "operator>=") >= 0;
}

// ------------------------------------------------------- unary operators

DynamicVarUInt DynamicVarUInt::operator~() const
{
    assertNumeric(__LINE__, "operator~");
    DynamicVarUInt result(*this);
    // Each limb is inverted within its 62 bits so the spare bits stay 0; maskTop then clears the
    // inverted bits above the width.
    for (uint32_t i = 0; i < m_num_limbs; ++i)
        result.m_limbs[i] = ~m_limbs[i] & LIMB_MASK;
    result.maskTop();
    return result;
}

DynamicVarUInt DynamicVarUInt::operator-() const
{
    assertNumeric(__LINE__, "operator-");
    // Invert and add one: at width 8, 0x01 becomes 0xFE, then 0xFF; 0 becomes 0xFF, then wraps to
    // 0 through ++.
    DynamicVarUInt result(~*this);
    ++result;
    return result;
}

DynamicVarUInt DynamicVarUInt::operator+() const
{
    assertNumeric(__LINE__, "operator+");
    return *this;
}

DynamicVarUInt& DynamicVarUInt::operator++()
{
    assertNumeric(__LINE__, "operator++");
    // The carry stops at the first limb that does not become 0. At width 3 and value 7 the limb
    // becomes 8, which is nonzero, and maskTop clears it to 0: the wrap at the width comes from
    // the mask, not the loop.
    for (uint32_t i = 0; i < m_num_limbs; ++i) {
        m_limbs[i] = (m_limbs[i] + 1) & LIMB_MASK;
        if (m_limbs[i] != 0)
            break;
    }
    maskTop();
    return *this;
}

DynamicVarUInt& DynamicVarUInt::operator--()
{
    // Decrementing adds the all-ones word, whence the name of the check.
    assertNumeric(__LINE__, "operator~");
    // A limb that was 0 becomes 2^62-1 and the borrow moves on; a limb above 0 ends the loop.
    // Decrementing 0 sets every limb to all ones, and maskTop cuts the top one, giving 2^width -
    // 1.
    for (uint32_t i = 0; i < m_num_limbs; ++i) {
        const bool borrow = m_limbs[i] == 0;
        m_limbs[i] = (m_limbs[i] - 1) & LIMB_MASK;
        if (!borrow)
            break;
    }
    maskTop();
    return *this;
}

DynamicVarUInt DynamicVarUInt::operator++(int)
{
    DynamicVarUInt old(*this);
    ++*this;
    return old;
}

DynamicVarUInt DynamicVarUInt::operator--(int)
{
    DynamicVarUInt old(*this);
    --*this;
    return old;
}

// ---------------------------------------------------------------- shifts

void DynamicVarUInt::shiftLeft(uint64_t amount)
{
    // An amount at or above the width empties the word; below that, limb_shift stays under the
    // limb count.
    if (amount >= m_width) {
        clear();
        return;
    }
    // Example: amount 70 gives limb_shift 1 and bit_shift 8, so limb i takes limb i-1 moved up 8
    // bits (masked to 62) plus the top 8 bits of limb i-2.
    const uint32_t limb_shift = static_cast<uint32_t>(amount / LIMB_BITS);
    const uint32_t bit_shift = static_cast<uint32_t>(amount % LIMB_BITS);
    // From the top down, so that every source limb is read before it is
    // overwritten.
    for (uint32_t i = m_num_limbs; i-- > 0;) {
        uint64_t limb = 0;
        if (i >= limb_shift) {
            const uint32_t src = i - limb_shift;
            limb = (m_limbs[src] << bit_shift) & LIMB_MASK;
            // src > 0 keeps the read of the lower neighbour inside the buffer; limbs below
            // limb_shift become 0.
            if (bit_shift != 0 && src > 0)
                limb |= m_limbs[src - 1] >> (LIMB_BITS - bit_shift);
        }
        m_limbs[i] = limb;
    }
    // Bits moved past the width in the top limb are cleared here.
    maskTop();
}

void DynamicVarUInt::shiftRight(uint64_t amount)
{
    if (amount >= m_width) {
        clear();
        return;
    }
    const uint32_t limb_shift = static_cast<uint32_t>(amount / LIMB_BITS);
    const uint32_t bit_shift = static_cast<uint32_t>(amount % LIMB_BITS);
    // From the bottom up, reading only limbs at or above the one written.
    for (uint32_t i = 0; i < m_num_limbs; ++i) {
        uint64_t limb = 0;
        const uint64_t src = uint64_t(i) + limb_shift;
        if (src < m_num_limbs) {
            limb = m_limbs[src] >> bit_shift;
            // The upper neighbour's low bits fill this limb's top and are masked to 62 bits. No
            // maskTop follows, since bits only move down.
            if (bit_shift != 0 && src + 1 < m_num_limbs)
                limb |= (m_limbs[src + 1] << (LIMB_BITS - bit_shift)) & LIMB_MASK;
        }
        m_limbs[i] = limb;
    }
}

DynamicVarUInt& DynamicVarUInt::operator<<=(uint64_t amount)
{
    assertNumeric(__LINE__, "operator<<=");
    shiftLeft(amount);
    return *this;
}

DynamicVarUInt& DynamicVarUInt::operator>>=(uint64_t amount)
{
    assertNumeric(__LINE__, "operator>>=");
    shiftRight(amount);
    return *this;
}

// The narrower and signed forms widen the amount instead of narrowing it,
// so that no amount wraps round to a small shift.
DynamicVarUInt& DynamicVarUInt::operator<<=(int64_t amount)
{
    assertNumeric(__LINE__, "operator<<=");
    // A negative amount falls through and leaves the word unchanged; a non-negative one takes the
    // unsigned path, so an amount of 2^40 still clears the word.
    if (amount >= 0)
        shiftLeft(static_cast<uint64_t>(amount));
    return *this;
}

DynamicVarUInt& DynamicVarUInt::operator>>=(int64_t amount)
{
    assertNumeric(__LINE__, "operator>>=");
    if (amount >= 0)
        shiftRight(static_cast<uint64_t>(amount));
    return *this;
}

DynamicVarUInt& DynamicVarUInt::operator<<=(int32_t amount)
{
    return *this <<= static_cast<int64_t>(amount);
}

DynamicVarUInt& DynamicVarUInt::operator<<=(uint32_t amount)
{
    return *this <<= static_cast<uint64_t>(amount);
}

DynamicVarUInt& DynamicVarUInt::operator>>=(int32_t amount)
{
    return *this >>= static_cast<int64_t>(amount);
}

DynamicVarUInt& DynamicVarUInt::operator>>=(uint32_t amount)
{
    return *this >>= static_cast<uint64_t>(amount);
}

DynamicVarUInt DynamicVarUInt::operator<<(int32_t amount) const
{
    DynamicVarUInt result(*this);
    result <<= amount;
    return result;
}

DynamicVarUInt DynamicVarUInt::operator<<(uint32_t amount) const
{
    DynamicVarUInt result(*this);
    result <<= amount;
    return result;
}

DynamicVarUInt DynamicVarUInt::operator<<(int64_t amount) const
{
    DynamicVarUInt result(*this);
    result <<= amount;
    return result;
}

DynamicVarUInt DynamicVarUInt::operator<<(uint64_t amount) const
{
    DynamicVarUInt result(*this);
    result <<= amount;
    return result;
}

DynamicVarUInt DynamicVarUInt::operator>>(int32_t amount) const
{
    DynamicVarUInt result(*this);
    result >>= amount;
    return result;
}

DynamicVarUInt DynamicVarUInt::operator>>(uint32_t amount) const
{
    DynamicVarUInt result(*this);
    result >>= amount;
    return result;
}

DynamicVarUInt DynamicVarUInt::operator>>(int64_t amount) const
{
    DynamicVarUInt result(*this);
    result >>= amount;
    return result;
}

DynamicVarUInt DynamicVarUInt::operator>>(uint64_t amount) const
{
    DynamicVarUInt result(*this);
    result >>= amount;
    return result;
}

// ------------------------------------------------------ bit/field access

// Requires: count in 1..64 and start + count <= width. A 64-bit field
// spans at most three 62-bit limbs.
uint64_t DynamicVarUInt::getField(uint64_t start, uint32_t count) const
{
    const uint64_t limb = start / LIMB_BITS;
    const uint32_t offset = static_cast<uint32_t>(start % LIMB_BITS);
    uint64_t value = m_limbs[limb] >> offset;
    uint32_t have = LIMB_BITS - offset;
    // have counts the bits gathered so far. With offset 61 and count 64, 1 bit comes from this
    // limb, 62 from the next shifted by 1, and the last from the third shifted by 63; bits shifted
    // past 63 drop out, and lowMask trims any excess.
    if (have < count) {
        value |= m_limbs[limb + 1] << have;
        have += LIMB_BITS;
        if (have < count)
            value |= m_limbs[limb + 2] << have;
    }
    return value & lowMask(count);
}

// Requires: count in 1..64 and start + count <= width.
void DynamicVarUInt::setField(uint64_t start, uint32_t count, uint64_t value)
{
    // Each pass writes at most the rest of the current limb, clearing the field's bits before
    // OR-ing in the value's matching bits, so neighbouring bits and the spare bits 62-63 keep
    // their values. Writing 8 bits at 58 puts 4 bits in limb 0 at offset 58 and the next 4 in limb
    // 1 at offset 0.
    uint32_t done = 0;
    while (done < count) {
        const uint64_t position = start + done;
        const uint64_t limb = position / LIMB_BITS;
        const uint32_t offset = static_cast<uint32_t>(position % LIMB_BITS);
        const uint32_t take = std::min(LIMB_BITS - offset, count - done);
        const uint64_t mask = lowMask(take) << offset;
        m_limbs[limb] = (m_limbs[limb] & ~mask) | (((value >> done) << offset) & mask);
        done += take;
    }
}

bool DynamicVarUInt::get_bit(int position) const
{
    assertNumeric(__LINE__, "get_bit");
    // Out-of-range positions are answered here, so the limb index below stays inside the buffer.
    if (position < 0 || static_cast<uint32_t>(position) >= m_width)
        return false;
    return (m_limbs[position / LIMB_BITS] >> (position % LIMB_BITS)) & 1;
}

void DynamicVarUInt::set_bit(int position, bool value)
{
    assertNumeric(__LINE__, "set_bit");
    if (position < 0 || static_cast<uint32_t>(position) >= m_width)
        return;
    setField(static_cast<uint32_t>(position), 1, value ? 1 : 0);
}

uint64_t DynamicVarUInt::get_bits(int start, int count) const
{
    assertNumeric(__LINE__, "get_bits");
    // Example: start -3 with count 8 gives length 5 and lift 3, returning bits 0..4 of the word at
    // result bits 3..7. The length is then cut to the bits left below the width.
    int64_t first = start;
    int64_t length = std::min(count, 64);
    uint32_t lift = 0;
    if (first < 0) {
        length += first;
        lift = static_cast<uint32_t>(std::min<int64_t>(-first, 64));
        first = 0;
    }
    if (length <= 0 || first >= m_width)
        return 0;
    length = std::min<int64_t>(length, m_width - first);
    // A positive length left after a negative start means -start < 64.
    return getField(static_cast<uint64_t>(first), static_cast<uint32_t>(length)) << lift;
}

void DynamicVarUInt::set_bits(int start, int count, uint64_t value)
{
    assertNumeric(__LINE__, "set_bits");
    int64_t first = start;
    int64_t length = std::min(count, 64);
    // A negative start drops the value's low -start bits, which would land below bit 0. Start -70
    // with count 64 leaves a negative length and writes nothing.
    if (first < 0) {
        length += first;
        value = -first >= 64 ? 0 : value >> -first;
        first = 0;
    }
    if (length <= 0 || first >= m_width)
        return;
    length = std::min<int64_t>(length, m_width - first);
    setField(static_cast<uint64_t>(first), static_cast<uint32_t>(length), value);
}

uint64_t DynamicVarUInt::get_chunk(unsigned index) const
{
    assertNumeric(__LINE__, "get_chunk");
    // The stored limb is returned unmasked; its spare bits are 0 by the word's invariant.
    return index < m_num_limbs ? m_limbs[index] : 0;
}

uint64_t DynamicVarUInt::get_half_chunk(unsigned index) const
{
    assertNumeric(__LINE__, "get_half_chunk");
    const uint32_t half_bits = LIMB_BITS / 2;
    // Half index 5 reads bits 31..61 of limb 2.
    const uint32_t limb = index / 2;
    if (limb >= m_num_limbs)
        return 0;
    return (m_limbs[limb] >> (index % 2 == 0 ? 0 : half_bits)) & lowMask(half_bits);
}

DynamicVarUInt DynamicVarUInt::slice(unsigned start, unsigned width) const
{
    assertNumeric(__LINE__, "operator>>=");
    // The constructor zeroes the result, so limbs past this word's width stay 0 when the loop
    // stops early. Each result limb takes up to 62 bits from start + 62*i, fewer near this word's
    // top: slicing 8 bits from bit 60 of a 100-bit word reads 40 bits at 60, and maskTop keeps the
    // low 8.
    DynamicVarUInt result(width);
    for (uint32_t i = 0; i < result.m_num_limbs; ++i) {
        const uint64_t position = uint64_t(start) + uint64_t(i) * LIMB_BITS;
        if (position >= m_width)
            break;
        result.m_limbs[i] = getField(position, static_cast<uint32_t>(std::min<uint64_t>(LIMB_BITS, m_width - position)));
    }
    if (result.m_width != 0)
        result.maskTop();
    return result;
}

DynamicVarUInt DynamicVarUInt::cat(const DynamicVarUInt& low) const
{
    // This check comes first, because the two cases below return the other side.
    if (m_width == 0 && low.m_width == 0)
        throwNotANumber(__LINE__, "operator<<=");
    if (m_width == 0)
        return low;
    if (low.m_width == 0)
        return *this;
    // The widths are added in 64 bits, so a sum past 2^32 still reaches the width check.
    const uint64_t width = uint64_t(m_width) + low.m_width;
    if (width > MAX_WIDTH)
        throwWidth(width);
    // The high part is zero-extended to the full width and moved above the low width. The low
    // limbs are then OR-ed in; they line up with the result's lowest limbs, below the shifted
    // bits. High 0xA at 4 bits and low 0x5C at 8 bits give 0xA5C at 12 bits.
    DynamicVarUInt result(static_cast<unsigned int>(width), *this);
    result.shiftLeft(low.m_width);
    for (uint32_t i = 0; i < low.m_num_limbs; ++i)
        result.m_limbs[i] |= low.m_limbs[i];
    return result;
}

// ----------------------------------------------------------- conversions

uint64_t DynamicVarUInt::toUInt64() const
{
    // Bits 0..63 come through get_bits, so a narrower word is zero-extended and a not-a-number
    // word throws there.
    return get_bits(0, 64);
}

int64_t DynamicVarUInt::toInt64() const
{
    // The same 64 bits reinterpreted: a 70-bit word yields its low 64 bits, and a narrower word is
    // never sign-extended.
    return static_cast<int64_t>(get_bits(0, 64));
}

DynamicVarUInt::operator unsigned long() const { return toUInt64(); }
// The narrower conversions keep the low bits of the 64-bit value.
DynamicVarUInt::operator unsigned int() const { return static_cast<unsigned int>(toUInt64()); }
DynamicVarUInt::operator unsigned short() const { return static_cast<unsigned short>(toUInt64()); }
DynamicVarUInt::operator unsigned char() const { return static_cast<unsigned char>(toUInt64()); }
DynamicVarUInt::operator long() const { return toInt64(); }
DynamicVarUInt::operator int() const { return static_cast<int>(toInt64()); }
DynamicVarUInt::operator short() const { return static_cast<short>(toInt64()); }
DynamicVarUInt::operator signed char() const { return static_cast<signed char>(toInt64()); }

DynamicVarUInt::operator bool() const
{
    assertNumeric(__LINE__, "operator bool");
    // Limbs hold no bits above the width and none in bits 62-63, so any nonzero limb means a set
    // bit.
    return std::any_of(m_limbs, m_limbs + m_num_limbs, [](uint64_t limb) { return limb != 0; });
}

// ------------------------------------------------------------ file forms

bool DynamicVarUInt::writeBinary(std::ostream& out) const
{
    assertNumeric(__LINE__, "writeBinary");
    // Each 64-bit limb is written byte by byte from its low byte, giving little-endian output
    // whatever the host order; the spare bits 62-63 go out as 0.
    char bytes[LIMB_BYTES];
    for (uint32_t i = 0; i < m_num_limbs; ++i) {
        for (uint32_t b = 0; b < LIMB_BYTES; ++b)
            bytes[b] = static_cast<char>(m_limbs[i] >> (8 * b));
        out.write(bytes, LIMB_BYTES);
    }
    return static_cast<bool>(out);
}

bool DynamicVarUInt::readBinary(std::istream& in)
{
    assertNumeric(__LINE__, "readBinary");
    bool complete = true;
    for (uint32_t i = 0; i < m_num_limbs && complete; ++i) {
        char bytes[LIMB_BYTES];
        in.read(bytes, LIMB_BYTES);
        // gcount tells how many bytes arrived, and only those overwrite their byte of the limb; a
        // short limb stops the loop, so later limbs keep their values.
        const std::streamsize got = in.gcount();
        for (std::streamsize b = 0; b < got; ++b) {
            const uint32_t shift = static_cast<uint32_t>(8 * b);
            m_limbs[i] = (m_limbs[i] & ~(uint64_t(0xFF) << shift))
                         | (uint64_t(static_cast<unsigned char>(bytes[b])) << shift);
        }
        complete = got == static_cast<std::streamsize>(LIMB_BYTES);
    }
    // A foreign file may set the two spare bits of a limb or bits above the
    // width; neither may survive into the word.
    for (uint32_t i = 0; i < m_num_limbs; ++i)
        m_limbs[i] &= LIMB_MASK;
    maskTop();
    return complete;
}

bool DynamicVarUInt::writePlainBinary(std::ostream& out) const
{
    // Width 12 gives 2 bytes, the second holding bits 8..11 in its low nibble; the getField count
    // is capped by the bits left.
    const uint32_t count = (m_width + 7) / 8;
    for (uint32_t i = 0; i < count; ++i) {
        const char byte = static_cast<char>(getField(8 * i, std::min(uint32_t(8), m_width - 8 * i)));
        out.write(&byte, 1);
    }
    return static_cast<bool>(out);
}

bool DynamicVarUInt::readPlainBinary(std::istream& in)
{
    const uint32_t count = (m_width + 7) / 8;
    for (uint32_t i = 0; i < count; ++i) {
        char byte;
        if (!in.read(&byte, 1))
            return false;
        // setField writes only bits below the width, so the upper bits of the last byte are
        // ignored.
        setField(8 * i, std::min(uint32_t(8), m_width - 8 * i), static_cast<unsigned char>(byte));
    }
    return true;
}

std::ostream& operator<<(std::ostream& out, const DynamicVarUInt& word)
{
    // Not a number is printed before the numeric check, which would otherwise throw.
    if (word.m_width == 0)
        return out << '?';
    word.assertNumeric(__LINE__, "operator<<");
    const std::ios_base::fmtflags base = out.flags() & std::ios_base::basefield;
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    out.setf(std::ios_base::uppercase);
    static const char DIGITS[] = "0123456789ABCDEF";
    // Digits come from the table, with the least significant nibble last in the string, and the
    // top digit may hold fewer than 4 bits: width 10 with value 0x2F5 prints 2F5.
    const uint32_t count = (word.m_width + 3) / 4;
    std::string text(count, '0');
    for (uint32_t d = 0; d < count; ++d)
        text[count - 1 - d] = DIGITS[word.getField(4 * d, std::min(uint32_t(4), word.m_width - 4 * d))];
    out << text;
    out.setf(base, std::ios_base::basefield);
    return out;
}

} // namespace kelvrasim
