#ifndef KELVRA_TESTS_SIM_LINKS_PCIETESTSUPPORT_H
#define KELVRA_TESTS_SIM_LINKS_PCIETESTSUPPORT_H

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/StreamBench.h"

namespace pcietest {

// Steps the bench until the condition holds, giving the host thread a
// chance to run between passes; false when it never did within a bound of
// passes far above what any case needs.
inline bool stepUntil(streambench::Bench& bench, const std::function<bool()>& condition)
{
    for (int i = 0; i < 200000; ++i) {
        if (condition())
            return true;
        bench.step();
        std::this_thread::yield();
    }
    return condition();
}

// A host call on its own thread, with a flag that tells when it returned.
class HostCall {
public:
    explicit HostCall(std::function<void()> call)
        : m_thread([this, call] {
              m_tid = int(syscall(SYS_gettid));
              call();
              m_done = true;
          })
    {
    }
    ~HostCall()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

    bool done() const { return m_done; }
    void join() { m_thread.join(); }

    // Waits until the call sleeps in the kernel (state S of
    // /proc/self/task/<tid>/stat): the calls under test block nowhere but
    // in their condition wait, so that is where it is then. False when it
    // returned instead, or never got there within the bound.
    bool waitUntilBlocked() const
    {
        for (int i = 0; i < 1000000 && !m_done; ++i) {
            const int tid = m_tid;
            if (tid != 0) {
                std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
                std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
                const std::size_t close = text.rfind(')');
                if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S')
                    return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

private:
    std::atomic<bool> m_done{false};
    std::atomic<int> m_tid{0};
    std::thread m_thread;
};

// Distinct host words: 0x1000 + i in the low half, i in the high half.
inline std::vector<uint64_t> hostWords(std::size_t n)
{
    std::vector<uint64_t> words(n);
    for (std::size_t i = 0; i < n; ++i)
        words[i] = (uint64_t(i) << 32) | (0x1000 + i);
    return words;
}

} // namespace pcietest

#endif
