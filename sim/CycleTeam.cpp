#include "sim/CycleTeam.h"

#include <sched.h>

#include <chrono>
#include <cstdio>

#include "sim/DynamicVarUInt.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kelvrasim {

namespace {

// How long a waiting thread spins before it yields its processor (about
// the gap between two cycles of a running simulation), and how long it
// goes on yielding before it sleeps: a thread of the team that the system
// has taken off its processor is then soon back, and a paused simulation
// soon leaves the processors alone.
const std::chrono::microseconds kSpinTime(20);
const std::chrono::microseconds kYieldTime(100);

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

unsigned CycleTeam::availableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return unsigned(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

unsigned CycleTeam::freeProcessors()
{
    const unsigned available = availableProcessors();
    // The fourth field is "runnable/existing"; the runnable count includes
    // the calling thread.
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (!file)
        return available;
    double averages[3];
    unsigned runnable = 0, existing = 0;
    const int fields = std::fscanf(file, "%lf %lf %lf %u/%u", &averages[0], &averages[1], &averages[2], &runnable,
                                   &existing);
    std::fclose(file);
    if (fields != 5 || runnable == 0)
        return available;
    const unsigned others = runnable - 1;
    return others >= available ? 1 : available - others;
}

CycleTeam::CycleTeam(unsigned members, int64_t window, int64_t firstCycle, Part part,
                     std::function<void()> onStart)
    : m_members(members < 2 ? 2 : members), m_window(window), m_part(std::move(part)),
      m_on_start(std::move(onStart)), m_counters(new Counter[m_members]),
      m_threads(new std::thread[m_members]), m_seen(new int64_t[m_members]), m_announced(firstCycle - 1)
{
    for (unsigned m = 0; m < m_members; ++m) {
        m_counters[m].next.store(firstCycle, std::memory_order_relaxed);
        m_seen[m] = firstCycle;
    }
    try {
        for (unsigned m = 1; m < m_members; ++m)
            m_threads[m] = std::thread(&CycleTeam::memberLoop, this, m);
    } catch (...) {
        stop();
        throw;
    }
}

CycleTeam::~CycleTeam() { stop(); }

void CycleTeam::stop()
{
    m_stopping.store(true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_moved.notify_all();
    for (unsigned m = 1; m < m_members; ++m)
        if (m_threads[m].joinable())
            m_threads[m].join();
}

void CycleTeam::wakeSleepers()
{
    if (m_sleepers.load() == 0)
        return;
    // A thread that registered holds the lock until it waits; taking it
    // here makes the notification reach it.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_moved.notify_all();
}

template <class Done>
CycleTeam::Wait CycleTeam::waitUntil(Done done)
{
    if (done())
        return Wait::SPUN;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            relax();
            if (done())
                return Wait::SPUN;
        }
        if (std::chrono::steady_clock::now() - start >= kSpinTime)
            break;
    }
    for (;;) {
        std::this_thread::yield();
        if (done())
            return Wait::YIELDED;
        if (std::chrono::steady_clock::now() - start >= kSpinTime + kYieldTime)
            break;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_sleepers.fetch_add(1);
    while (!done())
        m_moved.wait(lock);
    m_sleepers.fetch_sub(1);
    return Wait::SLEPT;
}

bool CycleTeam::ready(unsigned member, int64_t s, int64_t* seen) const
{
    // seen[0] caches the announced cycle; a counter is read again only
    // when what was seen of it does not suffice (each read of a counter
    // that its thread moves is a transfer between processors).
    if (seen[0] < s) {
        seen[0] = m_announced.load(std::memory_order_acquire);
        if (seen[0] < s)
            return false;
    }
    for (unsigned j = 1; j < m_members; ++j) {
        if (j == member)
            continue;
        const int64_t need = j < member ? s : s - m_window;
        if (seen[j] >= need)
            continue;
        seen[j] = m_counters[j].next.load(std::memory_order_acquire);
        if (seen[j] < need)
            return false;
    }
    return true;
}

bool CycleTeam::allFinished(int64_t through)
{
    for (unsigned m = 1; m < m_members; ++m) {
        if (m_seen[m] > through)
            continue;
        m_seen[m] = m_counters[m].next.load(std::memory_order_acquire);
        if (m_seen[m] <= through)
            return false;
    }
    return true;
}

void CycleTeam::rethrowFailure()
{
    if (m_failed.load(std::memory_order_acquire))
        m_failure.rethrow();
}

void CycleTeam::advance(int64_t cycle)
{
    // Sequentially consistent, as the counters' stores: a sleeper registers
    // before its last test, and the store must be seen by it or see it.
    m_announced.store(cycle);
    wakeSleepers();
    const int64_t through = cycle - m_window - 1;
    if (waitUntil([&] { return m_failed.load(std::memory_order_acquire) || allFinished(through); }) != Wait::SPUN)
        ++m_long_waits;
    rethrowFailure();
}

void CycleTeam::finish()
{
    const int64_t through = m_announced.load(std::memory_order_relaxed);
    waitUntil([&] { return m_failed.load(std::memory_order_acquire) || allFinished(through); });
    rethrowFailure();
}

void CycleTeam::memberLoop(unsigned member)
{
    // The team joins its threads before it goes, so each may keep the
    // buffers of the words it frees for reuse.
    DynamicVarUInt::t_pool_wrap::ThreadCache cache;
    if (m_on_start)
        m_on_start();
    // What the thread has seen of the others, read as every later read:
    // the other members may have gone on before this thread began, and
    // what a value allows is only safe once it has been acquired.
    std::unique_ptr<int64_t[]> seen(new int64_t[m_members]);
    seen[0] = m_announced.load(std::memory_order_acquire);
    for (unsigned j = 1; j < m_members; ++j)
        seen[j] = m_counters[j].next.load(std::memory_order_acquire);
    int64_t s = m_counters[member].next.load(std::memory_order_relaxed);
    for (;;) {
        waitUntil([&] { return m_stopping.load(std::memory_order_relaxed) || ready(member, s, seen.get()); });
        if (m_stopping.load())
            return;
        try {
            m_part(member, s);
        } catch (...) {
            // The first failure is kept; a member failing at the same time
            // only stops.
            bool first = false;
            if (m_failing.compare_exchange_strong(first, true)) {
                m_failure.storeCurrent();
                m_failed.store(true);
            }
            wakeSleepers();
            return;
        }
        ++s;
        m_counters[member].next.store(s);
        wakeSleepers();
    }
}

} // namespace kelvrasim
