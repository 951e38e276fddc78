#ifndef KELVRASIM_MANAGERBLOCKIRQSYNC_H
#define KELVRASIM_MANAGERBLOCKIRQSYNC_H

#include <atomic>
#include <string>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "sim/ManagerBlockSync.h"

namespace kelvrasim {

class ManagerDesignRunnerSync;

// Base of the one block of a design that can raise the design's interrupt,
// as the hardware's interrupt line would. The concrete block raises it with
// signalInterrupt() from its runCycle on the simulation thread; the
// controlling thread waits for it (through the runner's waitForInterrupt)
// while the simulation keeps running. The pending flag is the only block
// state shared between the two threads and is guarded by the block's mutex.
// Interrupts raised before a wait takes them count as one.
class ManagerBlockIrqSync : public ManagerBlockSync {
public:
    // Throws: boost::thread_resource_error when the mutex or the condition
    // cannot be created.
    explicit ManagerBlockIrqSync(const std::string& name);
    ~ManagerBlockIrqSync() override;

    // Clears the pending interrupt. A concrete block overrides reset() and
    // calls this from its override.
    void reset() override = 0;

    // Raises the interrupt and wakes one waiter. Simulation thread.
    void signalInterrupt();
    // Controlling thread. Returns once an interrupt is taken (it is then no
    // longer pending) or, when cancel is not null, once cancel(arg) returns
    // non-zero; cancel is asked, with the block's mutex held, after every
    // wake-up and at least once a second while nothing happens, never
    // before the first wait. A pending interrupt is taken at once. The two
    // endings cannot be told apart. Each timed wait is an interruption point
    // of a boost::thread.
    void waitForInterrupt(const void* arg, int (*cancel)(const void*));

private:
    friend class ManagerDesignRunnerSync;

    // The wait of waitForInterrupt that also gives up as soon as *abandon
    // is seen true (checked before every wait and after every wake-up);
    // returns whether an interrupt was taken. abandon may be null.
    bool waitForInterruptUnless(const void* arg, int (*cancel)(const void*),
                                const std::atomic<bool>* abandon);
    // Wakes every waiter without raising the interrupt, so that they look
    // at their abandon flag again.
    void wakeWaiters();

    bool m_pending;
    boost::mutex m_irq_mutex;
    boost::condition_variable m_irq_condition;
};

} // namespace kelvrasim

#endif
