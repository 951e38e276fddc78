// Host threads of their own on the simulated device layer: a thread that
// ran a device may end while another thread closes that device, and a
// thread that outlives many devices loses nothing to them.
#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "designs/common/design_inits.h"
#include "mapped_registers.h"
#include "run.h"
#include "tests/designs/common/SimDevice.h"
#include "tests/designs/common/thread_exit_hook.h"

namespace {

using designtest::Descriptor;
using designtest::SimDevice;

// What a host thread does with a device: a scalar write and a run, both of
// which run model code on the calling thread. Returns whether every word
// came back unchanged (PassThrough) and nothing was reported.
bool useDevice(SimDevice& device, uint32_t seed)
{
    qor_set_scalar(device.get(), "PassThroughKernel.io_x_force_disabled", 0, FPGA_A);
    std::vector<uint32_t> x(64), y(64, 0);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = uint32_t(i) * 2654435761u + seed; // Knuth's multiplicative hash
    const int bytes = int(x.size() * sizeof(uint32_t));
    qor_run(device.get(), qor_input("x", x.data(), bytes), qor_output("y", y.data(), bytes),
            qor_runfor("PassThroughKernel", int(x.size())), qor_end());
    return device.ok("run on a host thread") && y == x;
}

void* useDeviceAndEnd(void* device)
{
    thread_exit_hook_arm();
    static bool ok;
    ok = useDevice(*static_cast<SimDevice*>(device), 7);
    return &ok;
}

// A host thread runs the device and ends; its exit is held where the
// thread library calls the destructors of its keys, if it has any, while
// this thread closes the device and so unloads the model and what came
// with it. Then the held thread goes on.
void endWhileClosing()
{
    Descriptor qorfile(qor_qorfile_init_PassThrough());
    auto* device = new SimDevice(qorfile.q);
    if (!device->ok("open"))
        std::exit(2);
    pthread_t host;
    if (pthread_create(&host, nullptr, useDeviceAndEnd, device) != 0)
        std::exit(3);
    void* result = nullptr;
    bool joined = false;
    // Until the thread is held in its exit or has ended without a hold.
    while (!thread_exit_hook_held() && !(joined = pthread_tryjoin_np(host, &result) == 0))
        sched_yield();
    delete device;
    thread_exit_hook_release();
    if (!joined)
        pthread_join(host, &result);
    // A key made past the hook's slots would have kept its destructor
    // unwrapped, and the hold proves nothing for it.
    if (!thread_exit_hook_complete())
        std::exit(5);
    std::exit(*static_cast<bool*>(result) ? 0 : 4);
}

TEST(HostThreads, OneThatRanADeviceEndsWhileAnotherClosesIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endWhileClosing(), testing::ExitedWithCode(0), "");
}

// One host thread that outlives the devices it runs: each round another
// thread opens a device, the long-lived thread runs it, and the opener
// closes it again.
class LongLivedHostThread {
public:
    LongLivedHostThread() : m_thread([this] { serve(); }) {}
    ~LongLivedHostThread()
    {
        hand(nullptr);
        m_thread.join();
    }
    LongLivedHostThread(const LongLivedHostThread&) = delete;
    LongLivedHostThread& operator=(const LongLivedHostThread&) = delete;

    // Runs the device on the long-lived thread; returns whether the run
    // was right.
    bool run(SimDevice& device) { return hand(&device); }

private:
    bool hand(SimDevice* device)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_device = device;
        m_pending = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_pending; });
        return m_ok;
    }
    void serve()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (uint32_t round = 0;; ++round) {
            m_changed.wait(lock, [this] { return m_pending; });
            if (m_device == nullptr)
                break;
            m_ok = useDevice(*m_device, round);
            m_pending = false;
            m_changed.notify_all();
        }
        m_pending = false;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    SimDevice* m_device = nullptr;
    bool m_pending = false;
    bool m_ok = false;
    std::thread m_thread;
};

void openRunClose(LongLivedHostThread& host, int round)
{
    Descriptor qorfile(qor_qorfile_init_PassThrough());
    SimDevice device(qorfile.q);
    ASSERT_TRUE(device.ok("open")) << "round " << round;
    EXPECT_TRUE(host.run(device)) << "round " << round;
}

TEST(HostThreads, ALongLivedOneKeepsTheHeapFlatOverOpenCloseRounds)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the heap is the sanitizer's own here, which mallinfo2 does not see";
#endif
    // Every thread's blocks in the one arena that mallinfo2 reports on.
    ASSERT_EQ(mallopt(M_ARENA_MAX, 1), 1);
    LongLivedHostThread host;
    // The first rounds make most of what the process keeps for good (the
    // loader's and the layers' own tables, which settle within about 11 KB
    // over the next few hundred rounds).
    for (int round = 0; round < 20; ++round)
        openRunClose(host, round);
    const std::size_t before = mallinfo2().uordblks;
    const int rounds = 400;
    for (int round = 0; round < rounds; ++round)
        openRunClose(host, round);
    const std::size_t after = mallinfo2().uordblks;
    // A word cache that the thread lost with a model is at least 200 bytes
    // a round: a table of 8 stacks (8 x 16 bytes), one stack of 8 places
    // (8 x 8 bytes) and a buffer of one limb.
    EXPECT_LT(after, before + rounds * 64) << "heap in use " << before << " -> " << after << " bytes";
}

} // namespace
