#ifndef KELVRA_TESTS_SIM_HEAPCOUNT_H
#define KELVRA_TESTS_SIM_HEAPCOUNT_H

#include <atomic>
#include <cstdlib>
#include <new>

// The test program's own global operator new, which counts its calls (on
// any thread) while a HeapCount lives, so that a test can show that warm
// code takes nothing from the heap. A replacement operator is defined once
// in a program: only one file of a test program includes this header.

namespace heap_count {
inline std::atomic<bool> g_counting{false};
inline std::atomic<long> g_allocations{0};
} // namespace heap_count

// Kept out of line: once inlined next to a delete expression, the compiler
// would see malloc paired with delete and warn.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    if (heap_count::g_counting.load(std::memory_order_relaxed))
        heap_count::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }

__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// Counts the allocations made from its construction to its destruction.
// One at a time.
class HeapCount {
public:
    HeapCount()
    {
        heap_count::g_allocations.store(0);
        heap_count::g_counting.store(true);
    }
    ~HeapCount() { heap_count::g_counting.store(false); }
    HeapCount(const HeapCount&) = delete;
    HeapCount& operator=(const HeapCount&) = delete;

    // The allocations counted so far.
    long allocations() const { return heap_count::g_allocations.load(); }
};

#endif
