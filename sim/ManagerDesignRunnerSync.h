#ifndef KELVRASIM_MANAGERDESIGNRUNNERSYNC_H
#define KELVRASIM_MANAGERDESIGNRUNNERSYNC_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "sim/StoredException.h"
#include "sim/mapped_data.h"

namespace kelvrasim {

class ManagerDesignSync;

// Steps a design on its own simulation thread until a block throws, keeps
// the exception that ended the run, and offers the host operations. Each
// pass moves every push connection's word, then every pull connection's,
// then runs every block's cycle in design order; a pass in which nothing
// moved is followed by a 10 ms idle sleep.
//
// Threads: the simulation thread, and one controlling thread that makes and
// destroys the runner and calls its operations (one call at a time). A host
// operation first rethrows the stored abort exception, then stops the
// simulation thread between two passes, acts on the blocks and lets the
// thread go on; so blocks need no locks. Stopping parks the thread instead
// of ending it: a thread in its idle sleep counts as parked at once, so a
// host operation on an idle design neither waits out the sleep nor waits
// for the thread to wake. When the action throws, the thread goes on as
// after one that returns, then the exception propagates. After shutdown()
// host operations still act but leave the thread stopped.
class ManagerDesignRunnerSync {
public:
    // Binds the design (which must outlive the runner), calls initialState()
    // of every block in design order and starts the simulation thread. From
    // then on the run's threads may build boost::format texts at once.
    // Throws: boost::thread_resource_error when a mutex, condition or the
    // thread cannot be created; whatever a block's initialState() throws.
    explicit ManagerDesignRunnerSync(ManagerDesignSync& design);
    // Stops the thread and flushes every block's debug streams; a stored
    // abort exception is discarded.
    ~ManagerDesignRunnerSync();

    ManagerDesignRunnerSync(const ManagerDesignRunnerSync&) = delete;
    ManagerDesignRunnerSync& operator=(const ManagerDesignRunnerSync&) = delete;

    // Lets a stopped simulation thread go on, or starts one, unless one is
    // running or the runner is shut down.
    void startThread();
    // Stops the simulation thread after the pass in progress (a run that
    // has ended: joins its thread), flushes every block's debug streams and
    // then rethrows the stored abort exception, if any. Does nothing, abort
    // or not, when no thread was running. A flush that throws ends the run
    // with its exception, as a throwing pass does (unless the run had ended
    // already): the thread ends, the exception is stored and reported,
    // waiters wake with it, and it is rethrown here.
    void stopThread();
    // Ends the thread for good: it is never started again.
    // Throws: as stopThread.
    void shutdown();

    // Whether a run has ended with an exception (clean halt included).
    bool aborted() const;
    // Rethrows the stored abort exception; returns when there is none.
    void assertNotAborted() const;
    // boost's diagnostic text of the stored exception, or "<empty>".
    std::string getAbortReason() const;
    // Blocks until the run has ended, then rethrows its exception; never
    // returns normally. An interruption point of a boost::thread.
    [[noreturn]] void waitAbort();
    // Clears the flags of every push and pull connection of the design, so
    // that no endpoint waits on them; neither checks for an abort nor stops
    // the thread.
    void abortConnections();

    // Host operations. Each rethrows the stored abort exception first, then
    // acts with the simulation thread stopped (see the class comment).

    // The design's getSimParameter / setSimParameter.
    // Throws: SimException "Simulation parameter '%1%' not found".
    std::string getSimParameter(const std::string& name);
    void setSimParameter(const std::string& name, const std::string& value);
    // The design's redirectDefaultDebugStream.
    void redirectDefaultDebugStream(int fd);
    void redirectDefaultDebugStream(const std::string& path);
    // Resets every block in design order, then every block's push and pull
    // connections, and clears the stored abort.
    void reset();
    // Block transfers offered to every block; a read starts from all-zero
    // items and ORs in the answers of every block.
    void mecReadMappedMemories(unsigned address, mapped_memories_data_t* items, std::size_t count);
    void mecWriteMappedMemories(unsigned address, const mapped_memories_data_t* items, std::size_t count);
    void mecReadMappedRegisters(unsigned address, mapped_registers_data_t* items, std::size_t count);
    void mecWriteMappedRegisters(unsigned address, const mapped_registers_data_t* items, std::size_t count);
    // Single-word access: a write offered to every block; a read is the OR
    // of every block's answer.
    void setMappedElement(unsigned address, unsigned value, unsigned mask);
    unsigned getMappedElement(unsigned address);
    // Every block's flushDebugStreams / setDumpDirectory hook, in design
    // order (the kernel blocks act on their debug streams).
    void flushDebugStreams();
    void setDumpDirectory(const std::string& dir);

    // Waits for the design's interrupt without stopping the simulation,
    // which must run to raise it (ManagerBlockIrqSync::waitForInterrupt).
    // Returns false at once when the design has no interrupt block, true
    // once the wait has ended.
    // Throws: the stored abort exception, before waiting or when the run
    // aborts during the wait (the wait ends then, cancel function or not).
    bool waitForInterrupt(const void* arg, int (*cancel)(const void*));

private:
    // The simulation thread's body.
    void threadLoop();
    // Simulation thread, between passes: parks while the host holds the
    // design, after an idle pass also sleeps (cut short by the host).
    // Returns whether the host held the design meanwhile.
    bool waitBetweenPasses(bool idle);
    // Simulation thread: tells a stopping host that the thread has ended.
    void markEnded();
    // Controlling thread, under m_control_mutex: waits until the thread is
    // parked, or joins it when the run has ended.
    void pauseThread();
    // Controlling thread, under m_control_mutex: interrupts and joins the
    // thread, parked or not.
    void endThread();
    // Every block's flushDebugStreams hook, in design order. Kernel blocks
    // do not flush their debug text every cycle; this writes it out.
    void flushDebugText();
    // Simulation thread, handling the exception that ended the run: writes
    // out the debug text, then stores and reports the exception
    // (storeAbort) and tells a stopping host that the thread has ended.
    void endRun(bool report);
    // Controlling thread, under m_control_mutex, handling the exception of
    // the flush in stopThread: ends the thread and, unless the run had
    // ended already, stores and reports the exception (storeAbort).
    void endRunAfterFailedFlush(bool report);
    // Stores the exception being handled, reports it on the design's
    // default debug stream unless it is a clean halt, and wakes waiters.
    // Requires: called on the simulation thread, or with it ended.
    void storeAbort(bool report);
    // The host-operation frame: assertNotAborted, stopThread, the action,
    // startThread (also when the action throws). Defined where it is used.
    template <class Action>
    void whileStopped(Action action);

    ManagerDesignSync& m_design;
    boost::thread m_thread;
    mutable boost::mutex m_abort_mutex;
    boost::mutex m_control_mutex;
    boost::condition_variable m_abort_condition;
    // Rethrown as a copy of each caller's own: several threads meet it.
    StoredException m_abort_exception;
    bool m_running;
    bool m_shutdown;
    // Between the host and the parked thread; guarded by m_pass_mutex.
    boost::mutex m_pass_mutex;
    boost::condition_variable m_pass_condition;
    bool m_pause_requested;
    bool m_parked;
    bool m_thread_ended;
    uint64_t m_pauses;
    // Set while a pause or an end is pending for the thread (with
    // m_pause_requested, or before the interrupt of endThread), cleared when
    // the thread may run on; the thread looks at it once a pass, without a
    // lock, and only then goes through the lock and interruption point.
    std::atomic<bool> m_attention;
    // Mirrors "an abort is stored" for the interrupt wait, which must not
    // take m_abort_mutex while it holds the interrupt block's mutex.
    std::atomic<bool> m_abort_flag;
};

} // namespace kelvrasim

#endif
