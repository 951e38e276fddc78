#ifndef KELVRASIM_CYCLETEAM_H
#define KELVRASIM_CYCLETEAM_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/StoredException.h"

namespace kelvrasim {

// A small team of threads that computes a pipelined block's cycles a
// bounded number of cycles behind the thread that drives it. The block's
// work of a cycle is cut into parts, one per member; member 0 is the
// driving thread, which runs its own part itself, members 1 .. n - 1 are
// threads of the team. Member m reads values that members above it (its
// producers) wrote at least window + 1 cycles earlier, and values of its
// own; members below it (its consumers) read what it writes. So:
//   - member m computes cycle s once every producer has finished cycle
//     s - window - 1 and every consumer has begun cycle s, which bounds
//     how far it falls behind its producers and keeps it from overtaking
//     its consumers (a consumer reads a slot only before a producer that
//     stays behind it can overwrite it);
//   - the driver announces each cycle with advance(), which returns once
//     every member has finished the cycle window + 1 cycles earlier: the
//     driver's part of the cycle may then read everything the members
//     produce for it.
// finish() brings every member to the last announced cycle, which is the
// state a single thread would have after it.
//
// A waiting thread spins for a short while (the gap between two cycles of
// a running simulation is a few microseconds), then sleeps until a counter
// moves. Everything a part writes before its cycle is counted is visible to
// the threads that wait for that count.
//
// Built, driven and destroyed by one thread; finish() may also be called by
// a thread that has that one stopped (with the ordering a handover gives).
class CycleTeam {
public:
    // part(member, cycle) computes the member's part of the cycle.
    typedef std::function<void(unsigned, int64_t)> Part;

    // Starts members - 1 threads (members >= 2) whose first cycle is
    // firstCycle; each calls onStart once before its first part.
    // Throws: std::system_error when a thread cannot be started (those
    // already started are stopped first).
    CycleTeam(unsigned members, int64_t window, int64_t firstCycle, Part part, std::function<void()> onStart);
    // Stops and joins the threads; their unfinished cycles are dropped.
    ~CycleTeam();

    CycleTeam(const CycleTeam&) = delete;
    CycleTeam& operator=(const CycleTeam&) = delete;

    unsigned members() const { return m_members; }

    // Announces cycle (the one after the last announced) and returns when
    // every member has finished cycle - window - 1.
    // Throws: a copy of the exception of a member's part (StoredException),
    // once that member has stopped.
    void advance(int64_t cycle);
    // Returns when every member has finished the last announced cycle.
    // Throws: as advance.
    void finish();
    // How often advance() has waited longer than a spin: a sign that
    // members are kept off their processors by other work.
    uint64_t longWaits() const { return m_long_waits; }

    // The number of processors this process may run on (its affinity
    // mask), at least 1.
    static unsigned availableProcessors();
    // Of those, the ones not taken by other runnable threads of the
    // machine as the system counts them now (/proc/loadavg), at least 1;
    // all of them when the count cannot be read.
    static unsigned freeProcessors();

private:
    // One member's count of finished cycles (the next cycle it computes),
    // on a cache line of its own.
    struct alignas(64) Counter {
        std::atomic<int64_t> next{0};
    };

    void memberLoop(unsigned member);
    // Whether member may compute cycle s; `seen` caches the counters read.
    bool ready(unsigned member, int64_t s, int64_t* seen) const;
    // Whether every member has finished cycle `through` (the driver's
    // test, with its cache of the counters in m_seen).
    bool allFinished(int64_t through);
    // Waits until done() holds, spinning, then yielding the processor, then
    // sleeping; done() is tested under m_mutex before a sleep. Returns how
    // far it went.
    enum class Wait { SPUN, YIELDED, SLEPT };
    template <class Done>
    Wait waitUntil(Done done);
    // Wakes sleeping threads after a counter has moved.
    void wakeSleepers();
    void rethrowFailure();
    void stop();

    const unsigned m_members;
    const int64_t m_window;
    const Part m_part;
    const std::function<void()> m_on_start;
    std::unique_ptr<Counter[]> m_counters;  // 1 .. m_members - 1; 0 unused
    std::unique_ptr<std::thread[]> m_threads;
    std::unique_ptr<int64_t[]> m_seen;  // the driver's

    // The last cycle announced by the driver.
    alignas(64) std::atomic<int64_t> m_announced;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_failed{false};
    // Taken by the member whose failure is kept, which then writes
    // m_failure and raises m_failed.
    std::atomic<bool> m_failing{false};
    // Written before m_failed is raised; rethrown by the driver (or the
    // thread that has it stopped) as a copy of its own each time.
    StoredException m_failure;
    uint64_t m_long_waits = 0;

    // Threads about to sleep register here before they test their
    // condition a last time, so that whoever moves a counter wakes them.
    alignas(64) std::atomic<unsigned> m_sleepers{0};
    std::mutex m_mutex;
    std::condition_variable m_moved;
};

} // namespace kelvrasim

#endif
