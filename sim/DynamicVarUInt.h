#ifndef KELVRASIM_DYNAMICVARUINT_H
#define KELVRASIM_DYNAMICVARUINT_H

#include <cstdint>
#include <iosfwd>

namespace kelvrasim {

template <unsigned int N>
class varint_u;

// An unsigned value whose width in bits is fixed at run time: every stream
// word, register value and memory entry of the simulator is one. Arithmetic
// wraps modulo 2^width; binary operators give a result of the left
// operand's width. A word of width 0 is "not a number" (no value, no
// buffer) and most operations refuse it with a SimException.
//
// The value is kept in 62-bit limbs (limb i holds bits 62*i .. 62*i+61 in
// its low bits; bits 62 and 63 of every limb and the bits of the top limb
// above the width are always 0), so carries and 31x31-bit products fit in
// plain 64-bit arithmetic. Limb buffers come from a pool of the thread.
//
// Right operands of another width are read as if zero-extended or truncated
// to the left operand's width; a not-a-number right operand reads as 0,
// except where an operation names it in its failure (unary minus inside
// -=, and *).
//
// Threads: words may be made, used and destroyed on any number of threads
// at once (each thread has its own pool), and a word may move from one
// thread to another; one word is never used by two threads at the same
// time. Widths above MAX_WIDTH throw SimException "DynamicVarUInt width
// <width> exceeds the largest width of <MAX_WIDTH> bits" wherever a width
// is set (construction, slice, cat).
class DynamicVarUInt {
public:
    // Value bits per limb and the mask of those bits.
    static constexpr uint32_t LIMB_BITS = 62;
    static constexpr uint64_t LIMB_MASK = (uint64_t(1) << LIMB_BITS) - 1;

    // The widest word: widths from 2^31 bits up are refused.
    static constexpr uint32_t MAX_WIDTH = 0x7FFFFFFF;

    // The cache of limb buffers, one per thread: for every limb count a
    // last-in-first-out stack of free buffers of exactly that many limbs.
    // Each thread reaches only its own stacks, so words may be made and
    // destroyed on several threads at once without a lock; a buffer freed on
    // another thread than the one that took it joins the freeing thread's
    // cache. Once every limb count in use has been seen, words allocate
    // nothing. A stack keeps at most MAX_CACHED buffers (beyond that a freed
    // buffer goes back to the heap), so words made on one thread and
    // destroyed on another cannot grow a cache without bound.
    //
    // A thread keeps freed buffers only while a ThreadCache lives on it:
    // the simulator's own threads (the runner's simulation thread and a
    // kernel's cycle team) hold one for as long as they run, and the last
    // one to go deletes what the thread kept. Every other thread (a host
    // thread calling into a simulation model, the main thread) takes its
    // buffers from the heap and gives them straight back. So no code of
    // this unit runs when a thread ends, and a shared object with it (a
    // loaded model) can be unloaded while threads that used it live on,
    // without leaving their buffers behind. The state is thread-local,
    // trivially destructible and constant-initialised: words made during
    // the static initialisation of any unit find it ready, and the fast
    // path reads it with no initialisation check. s_pool is the handle to
    // it.
    class t_pool_wrap {
    public:
        t_pool_wrap(const t_pool_wrap&) = delete;
        t_pool_wrap& operator=(const t_pool_wrap&) = delete;

        // The most buffers one stack keeps.
        static constexpr uint32_t MAX_CACHED = 1u << 16;

        // A buffer of exactly `limbs` 64-bit words, not cleared: the most
        // recently freed one of that count on this thread, else a new one.
        // Requires: limbs > 0.
        uint64_t* alloc(uint32_t limbs)
        {
            Cache& cache = s_cache;
            if (limbs < cache.m_num_stacks) {
                Stack& stack = cache.m_stacks[limbs];
                if (stack.m_size != 0)
                    return stack.m_items[--stack.m_size];
            }
            return allocSlow(limbs);
        }

        // Keeps the buffer for reuse under its limb count on this thread; a
        // null buffer or a limb count of 0 is ignored.
        void free(uint32_t limbs, uint64_t* buffer)
        {
            if (buffer == nullptr || limbs == 0)
                return;
            Cache& cache = s_cache;
            if (limbs < cache.m_num_stacks) {
                Stack& stack = cache.m_stacks[limbs];
                if (stack.m_size < stack.m_capacity) {
                    stack.m_items[stack.m_size++] = buffer;
                    return;
                }
            }
            freeSlow(limbs, buffer);
        }

        // The number of free buffers of that limb count this thread holds
        // for reuse.
        uint32_t getCachedCount(uint32_t limbs) const;

        // While one lives on a thread, buffers freed there are kept for
        // reuse; when the thread's last one goes, every buffer kept is
        // deleted. For the base of a thread that the simulator's own code
        // starts and joins. Requires: made and destroyed on one thread, in
        // nested order.
        class ThreadCache {
        public:
            ThreadCache() { ++s_cache.m_holders; }
            ~ThreadCache()
            {
                if (--s_cache.m_holders == 0)
                    releaseThreadCache();
            }
            ThreadCache(const ThreadCache&) = delete;
            ThreadCache& operator=(const ThreadCache&) = delete;
        };

    private:
        friend class DynamicVarUInt;
        constexpr t_pool_wrap() noexcept {}

        struct Stack {
            uint64_t** m_items = nullptr;
            uint32_t m_size = 0;
            uint32_t m_capacity = 0;
        };
        // Zero-initialised: no stacks, no holder. Aligned to more than
        // malloc aligns: in a dynamically loaded model each thread's
        // thread-local block is then allocated over-aligned, so it never
        // begins 16 bytes into a page, where the sanitizers' interceptor of
        // __tls_get_addr takes the two words before it for the header of an
        // old glibc's block and records bounds that the leak check scans.
        struct alignas(64) Cache {
            Stack* m_stacks; // indexed by limb count
            uint32_t m_num_stacks;
            uint32_t m_holders; // ThreadCache objects alive on the thread
        };

        uint64_t* allocSlow(uint32_t limbs);
        void freeSlow(uint32_t limbs, uint64_t* buffer);
        // Deletes every buffer this thread caches.
        static void releaseThreadCache();

        static inline thread_local Cache s_cache{};
    };

    static t_pool_wrap s_pool;

    // A read-only reference to one bit of a word.
    class bit_inspector {
    public:
        bit_inspector(const DynamicVarUInt& word, unsigned index) : m_word(word), m_index(index) {}
        operator bool() const;

    private:
        const DynamicVarUInt& m_word;
        unsigned m_index;
    };

    // A writable reference to one bit of a word.
    class bit_setter {
    public:
        bit_setter(DynamicVarUInt& word, unsigned index) : m_word(word), m_index(index) {}
        // Sets or clears the bit (ignored outside the width); yields the bool.
        bool operator=(bool value);
        operator bool() const;

    private:
        DynamicVarUInt& m_word;
        unsigned m_index;
    };

    // ---- Construction and assignment. A width of 0 always gives the
    // not-a-number word. None of these throws the not-a-number failure.

    // The not-a-number word.
    DynamicVarUInt() noexcept {}
    // Zero of the given width.
    explicit DynamicVarUInt(unsigned int width)
    {
        setWidth(width);
        clear();
    }
    // The value truncated to the width.
    DynamicVarUInt(unsigned int width, unsigned long value);
    // The value shifted left by `offset` bits, truncated to the width.
    DynamicVarUInt(unsigned int width, unsigned long value, unsigned int offset);
    // The other word zero-extended or truncated to the width.
    DynamicVarUInt(unsigned int width, const DynamicVarUInt& other);
    DynamicVarUInt(const DynamicVarUInt& other)
    {
        setWidth(other.m_width);
        for (uint32_t i = 0; i < m_num_limbs; ++i)
            m_limbs[i] = other.m_limbs[i];
    }
    // Returns the buffer to the pool.
    ~DynamicVarUInt() { s_pool.free(m_num_limbs, m_limbs); }

    // A not-a-number target takes the other word's width; a numeric target
    // must already have it. Throws SimException "When assigning to a
    // DynamicVarUInt LHS(<target width>) != RHS(<other width>)" otherwise,
    // leaving the target unchanged.
    DynamicVarUInt& operator=(const DynamicVarUInt& other);
    // Stores the value truncated to the width. A not-a-number target has no
    // width to hold it and stays not a number.
    DynamicVarUInt& operator=(unsigned long value);

    // The width in bits; 0 for not a number.
    unsigned int size() const { return m_width; }

    // Throws SimException "Cannot perform operations on not-a-number
    // DynamicVarUInt instance at line <line> in <function>()." when the word
    // is not a number.
    void assertNumeric(int line, const char* function) const
    {
        if (m_width == 0)
            throwNotANumber(line, function);
    }

    // ---- Binary operators: result width = this word's width, modulo
    // 2^width. Each throws the not-a-number failure for a not-a-number left
    // operand (named after the in-place operator).
    DynamicVarUInt& operator&=(const DynamicVarUInt& rhs);
    DynamicVarUInt& operator|=(const DynamicVarUInt& rhs);
    DynamicVarUInt& operator^=(const DynamicVarUInt& rhs);
    DynamicVarUInt operator&(const DynamicVarUInt& rhs) const;
    DynamicVarUInt operator|(const DynamicVarUInt& rhs) const;
    DynamicVarUInt operator^(const DynamicVarUInt& rhs) const;
    DynamicVarUInt& operator+=(const DynamicVarUInt& rhs);
    DynamicVarUInt operator+(const DynamicVarUInt& rhs) const;
    // A not-a-number right operand fails in "operator-".
    DynamicVarUInt& operator-=(const DynamicVarUInt& rhs);
    DynamicVarUInt operator-(const DynamicVarUInt& rhs) const;
    // A not-a-number right operand fails in "get_half_chunk".
    DynamicVarUInt operator*(const DynamicVarUInt& rhs) const;
    DynamicVarUInt& operator*=(const DynamicVarUInt& rhs);

    // Unsigned comparisons of the values (the right operand taken at this
    // word's width).
    bool operator==(const DynamicVarUInt& rhs) const;
    bool operator!=(const DynamicVarUInt& rhs) const;
    bool operator<(const DynamicVarUInt& rhs) const;
    bool operator<=(const DynamicVarUInt& rhs) const;
    bool operator>(const DynamicVarUInt& rhs) const;
    bool operator>=(const DynamicVarUInt& rhs) const;

    // ---- Unary operators, modulo 2^width.
    DynamicVarUInt operator~() const;
    // Two's complement; the negation of 0 is 0.
    DynamicVarUInt operator-() const;
    DynamicVarUInt operator+() const;
    DynamicVarUInt& operator++();
    DynamicVarUInt& operator--();
    DynamicVarUInt operator++(int);
    DynamicVarUInt operator--(int);

    // ---- Shifts. The width never changes; vacated bits are 0 and an
    // amount at or above the width gives 0. A negative amount leaves the
    // word unchanged. The value forms return a shifted copy.
    DynamicVarUInt& operator<<=(int32_t amount);
    DynamicVarUInt& operator<<=(uint32_t amount);
    DynamicVarUInt& operator<<=(int64_t amount);
    DynamicVarUInt& operator<<=(uint64_t amount);
    DynamicVarUInt& operator>>=(int32_t amount);
    DynamicVarUInt& operator>>=(uint32_t amount);
    DynamicVarUInt& operator>>=(int64_t amount);
    DynamicVarUInt& operator>>=(uint64_t amount);
    DynamicVarUInt operator<<(int32_t amount) const;
    DynamicVarUInt operator<<(uint32_t amount) const;
    DynamicVarUInt operator<<(int64_t amount) const;
    DynamicVarUInt operator<<(uint64_t amount) const;
    DynamicVarUInt operator>>(int32_t amount) const;
    DynamicVarUInt operator>>(uint32_t amount) const;
    DynamicVarUInt operator>>(int64_t amount) const;
    DynamicVarUInt operator>>(uint64_t amount) const;

    // ---- Bit and field access.

    // The bit at the position; positions outside 0 .. width-1 read as 0.
    bool get_bit(int position) const;
    // Sets or clears the bit; positions outside 0 .. width-1 are ignored.
    void set_bit(int position, bool value);
    bit_inspector operator[](unsigned position) const { return bit_inspector(*this, position); }
    bit_setter operator[](unsigned position) { return bit_setter(*this, position); }

    // Up to 64 bits from `start` (count above 64 taken as 64), bit `start`
    // in result bit 0. Positions below 0 or at or above the width read as
    // 0: a negative start places bit 0 of the word at result bit -start.
    uint64_t get_bits(int start, int count) const;
    // Writes the low `count` bits (at most 64) of the value at `start`;
    // bits that would land below 0 or at or above the width are dropped.
    void set_bits(int start, int count, uint64_t value);
    // Limb `index` as stored (62 value bits); 0 beyond the top limb.
    uint64_t get_chunk(unsigned index) const;
    // Stores the low 62 bits of the value as limb `index` (the top limb cut
    // to the width); an index beyond the top limb is ignored. The whole-limb
    // form of set_bits, for words moved limb by limb. Fails in "set_chunk"
    // for not a number.
    void set_chunk(unsigned index, uint64_t value)
    {
        assertNumeric(__LINE__, "set_chunk");
        if (index >= m_num_limbs)
            return;
        value &= LIMB_MASK;
        if (index + 1 == m_num_limbs)
            value &= m_top_mask;
        m_limbs[index] = value;
    }
    // 31-bit half `index` (even: low half of limb index/2, odd: its bits 31
    // to 61); 0 beyond the top limb.
    uint64_t get_half_chunk(unsigned index) const;

    // A new word of `width` bits holding bits start .. start+width-1 of this
    // one (0 beyond this word's width). Fails in "operator>>=" when this
    // word is not a number.
    DynamicVarUInt slice(unsigned start, unsigned width) const;
    // A new word of both widths: this word in the high bits, `low` in the
    // low bits. When one side is not a number the other is returned
    // unchanged; when both are, fails in "operator<<=".
    DynamicVarUInt cat(const DynamicVarUInt& low) const;

    // ---- Conversions: the low bits of the value (no sign extension).
    uint64_t toUInt64() const;
    int64_t toInt64() const;
    operator unsigned long() const;
    operator unsigned int() const;
    operator unsigned short() const;
    operator unsigned char() const;
    operator long() const;
    operator int() const;
    operator short() const;
    operator signed char() const;
    // True when any bit is set.
    operator bool() const;

    // The word's bits as a fixed-width integer of the number types: the
    // first limbs copied unchanged, missing limbs zero, and the result cut
    // to N bits (a wider word never yields a malformed value). Requires:
    // sim/hwtypes/varint_u.h is included where this is used.
    template <unsigned int N>
    varint_u<N> toVarIntU() const
    {
        unsigned long words[varint_u<N>::LIMBS];
        for (unsigned int i = 0; i < varint_u<N>::LIMBS; ++i)
            words[i] = i < m_num_limbs ? m_limbs[i] : 0;
        words[varint_u<N>::LIMBS - 1] &= varint_u<N>::TOP_MASK;
        return varint_u<N>(words, varint_u<N>::LIMBS);
    }

    // ---- File forms.

    // Raw form: the limbs, limb 0 first, each as 8 little-endian bytes
    // (ceil(width/62) * 8 bytes). Returns true when the stream reports no
    // error afterwards. Fails in "writeBinary" for not a number.
    bool writeBinary(std::ostream& out) const;
    // Reads the raw form; every limb is masked to 62 bits and the top limb
    // to the width, so a foreign file cannot break the word's invariants.
    // Returns true when all bytes were read; after a short read the bytes
    // that arrived replace the first bytes of the limbs and the result is
    // false. Fails in "readBinary" for not a number.
    bool readBinary(std::istream& in);
    // Plain form: ceil(width/8) bytes, least significant first. A
    // not-a-number word has 0 bytes. Returns true when the stream reports
    // no error afterwards.
    bool writePlainBinary(std::ostream& out) const;
    // Reads the plain form; bits at or above the width are ignored. Returns
    // true when all ceil(width/8) bytes were read; after a short read the
    // bytes that arrived are stored and the rest keep their value.
    bool readPlainBinary(std::istream& in);

    // Upper-case hexadecimal, ceil(width/4) digits with leading zeros and
    // no prefix; "?" for not a number. The stream's number base is put
    // back afterwards; its upper-case flag stays set.
    friend std::ostream& operator<<(std::ostream& out, const DynamicVarUInt& word);

private:
    [[noreturn]] static void throwNotANumber(int line, const char* function);

    [[noreturn]] static void throwWidth(uint64_t width);

    // Words are made for every temporary, so these stay inline.
    void setWidth(unsigned int width)
    {
        if (width > MAX_WIDTH)
            throwWidth(width);
        m_width = width;
        m_num_limbs = (width + LIMB_BITS - 1) / LIMB_BITS;
        const uint32_t top_bits = width % LIMB_BITS;
        m_top_mask = width == 0 ? 0 : top_bits == 0 ? LIMB_MASK : (uint64_t(1) << top_bits) - 1;
        m_limbs = width == 0 ? nullptr : s_pool.alloc(m_num_limbs);
    }
    void clear()
    {
        for (uint32_t i = 0; i < m_num_limbs; ++i)
            m_limbs[i] = 0;
    }
    void maskTop() { m_limbs[m_num_limbs - 1] &= m_top_mask; }
    // Limb i of `rhs` taken at this word's limb count (0 beyond its limbs).
    uint64_t rhsLimb(const DynamicVarUInt& rhs, uint32_t i) const
    {
        return i < rhs.m_num_limbs ? rhs.m_limbs[i] : 0;
    }
    int compare(const DynamicVarUInt& rhs, const char* function) const;
    uint64_t getField(uint64_t start, uint32_t count) const;
    void setField(uint64_t start, uint32_t count, uint64_t value);
    void shiftLeft(uint64_t amount);
    void shiftRight(uint64_t amount);

    uint32_t m_num_limbs = 0;
    uint64_t m_top_mask = 0;
    uint32_t m_width = 0;
    uint64_t* m_limbs = nullptr;
};

typedef DynamicVarUInt Data;

} // namespace kelvrasim

#endif // KELVRASIM_DYNAMICVARUINT_H
