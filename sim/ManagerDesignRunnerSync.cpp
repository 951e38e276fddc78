// The runner of a design: its simulation thread and host operations.
#include "sim/ManagerDesignRunnerSync.h"

#include <climits>
#include <locale>
#include <utility>
#include <vector>

#include <boost/format.hpp>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockIrqSync.h"
#include "sim/ManagerDesignSync.h"
#include "sim/PullSync.h"
#include "sim/PushSync.h"
#include "sim/SimException.h"
#include "sim/hwtypes/HWFloatOps.h"

namespace kelvrasim {

namespace {

// boost::format parses its text with the global locale's ctype<char> facet,
// and libstdc++ fills that facet's narrow and widen tables on first use,
// without a lock. The threads of a run (the simulation thread, a kernel's
// cycle team, host threads in the stream blocks) build their failure texts
// with boost::format at the same time, so left to themselves they would
// write the same table entries together. Filled once before the first
// simulation thread starts, the tables are only read from then on.
bool fillFormatTables()
{
    const std::ctype<char>& ctype = std::use_facet<std::ctype<char>>(std::locale());
    for (int c = 0; c <= UCHAR_MAX; ++c) {
        ctype.narrow(char(c), '\0');
        ctype.widen(char(c));
    }
    return true;
}

} // namespace

ManagerDesignRunnerSync::ManagerDesignRunnerSync(ManagerDesignSync& design)
    : m_design(design), m_running(false), m_shutdown(false), m_pause_requested(false), m_parked(false),
      m_thread_ended(false), m_pauses(0), m_attention(false), m_abort_flag(false)
{
    // Once per process, and finished before any runner's thread starts.
    [[maybe_unused]] static const bool formatTablesFilled = fillFormatTables();
    for (ManagerBlockSync* block : m_design.getBlocks())
        block->initialState();
    startThread();
}

ManagerDesignRunnerSync::~ManagerDesignRunnerSync()
{
    // The run's outcome was the caller's to collect with waitAbort; a stored
    // abort is not rethrown here.
    boost::lock_guard<boost::mutex> lock(m_control_mutex);
    m_running = false;
    endThread();
    // The debug text of the last passes goes out before the host goes on;
    // a destructor has nobody to report a failed flush to.
    try {
        flushDebugText();
    } catch (...) {
    }
}

void ManagerDesignRunnerSync::startThread()
{
    boost::lock_guard<boost::mutex> lock(m_control_mutex);
    if (m_shutdown || m_running)
        return;
    if (m_thread.joinable()) {
        // A paused thread goes on; the host does not wait for it to wake.
        boost::lock_guard<boost::mutex> pass(m_pass_mutex);
        m_pause_requested = false;
        m_attention.store(false);
        m_pass_condition.notify_all();
    } else {
        {
            boost::lock_guard<boost::mutex> pass(m_pass_mutex);
            m_pause_requested = false;
            m_attention.store(false);
            m_parked = false;
            m_thread_ended = false;
        }
        m_thread = boost::thread(&ManagerDesignRunnerSync::threadLoop, this);
    }
    m_running = true;
}

void ManagerDesignRunnerSync::stopThread()
{
    boost::lock_guard<boost::mutex> lock(m_control_mutex);
    if (!m_running)
        return;
    m_running = false;
    if (m_shutdown)
        endThread();
    else
        pauseThread();
    // Every host operation stops the thread here first: the debug text of
    // the passes so far is written out before the host acts or goes on.
    try {
        flushDebugText();
    } catch (const SimCleanHaltException&) {
        endRunAfterFailedFlush(false);
    } catch (...) {
        endRunAfterFailedFlush(true);
    }
    assertNotAborted();
}

void ManagerDesignRunnerSync::endRunAfterFailedFlush(bool report)
{
    // The thread is parked, or has ended with an abort of its own, which
    // then stays the run's outcome.
    endThread();
    if (!aborted())
        storeAbort(report);
}

void ManagerDesignRunnerSync::flushDebugText()
{
    for (ManagerBlockSync* block : m_design.getBlocks())
        block->flushDebugStreams();
}

void ManagerDesignRunnerSync::shutdown()
{
    {
        boost::lock_guard<boost::mutex> lock(m_control_mutex);
        m_shutdown = true;
        // A thread paused by a failed host operation ends here.
        if (!m_running)
            endThread();
    }
    stopThread();
}

void ManagerDesignRunnerSync::pauseThread()
{
    boost::unique_lock<boost::mutex> pass(m_pass_mutex);
    m_pause_requested = true;
    m_attention.store(true);
    ++m_pauses;
    // A thread in its idle sleep is parked already: no wake-up to wait for.
    while (!m_parked && !m_thread_ended)
        m_pass_condition.wait(pass);
    if (m_thread_ended) {
        pass.unlock();
        m_thread.join();
    }
}

void ManagerDesignRunnerSync::endThread()
{
    if (!m_thread.joinable())
        return;
    // The interrupt is requested before the thread is told to look: when it
    // looks, its interruption point ends it.
    m_thread.interrupt();
    m_attention.store(true);
    m_thread.join();
    boost::lock_guard<boost::mutex> pass(m_pass_mutex);
    m_pause_requested = false;
    m_attention.store(false);
    m_parked = false;
    m_thread_ended = false;
}

bool ManagerDesignRunnerSync::aborted() const
{
    boost::lock_guard<boost::mutex> lock(m_abort_mutex);
    return !m_abort_exception.empty();
}

// The stored abort is rethrown under m_abort_mutex, as a copy of the
// calling thread's own (StoredException); the lock is released as the copy
// leaves.
void ManagerDesignRunnerSync::assertNotAborted() const
{
    boost::lock_guard<boost::mutex> lock(m_abort_mutex);
    if (!m_abort_exception.empty())
        m_abort_exception.rethrow();
}

std::string ManagerDesignRunnerSync::getAbortReason() const
{
    boost::lock_guard<boost::mutex> lock(m_abort_mutex);
    return m_abort_exception.diagnosticText();
}

void ManagerDesignRunnerSync::waitAbort()
{
    boost::unique_lock<boost::mutex> lock(m_abort_mutex);
    while (m_abort_exception.empty())
        m_abort_condition.wait(lock);
    m_abort_exception.rethrow();
}

void ManagerDesignRunnerSync::abortConnections()
{
    for (ManagerBlockSync* block : m_design.getBlocks()) {
        if (PushSourceSync* source = dynamic_cast<PushSourceSync*>(block))
            source->abortConnections();
        if (PullSinkSync* sink = dynamic_cast<PullSinkSync*>(block))
            sink->abortConnections();
    }
}

// ------------------------------------------------------- simulation thread

void ManagerDesignRunnerSync::threadLoop()
{
    // The runner joins this thread before it goes: the thread may keep the
    // buffers of the words it frees for reuse.
    DynamicVarUInt::t_pool_wrap::ThreadCache cache;
    // The float operations of the blocks may compute in the host's double
    // unit on this thread of the simulator's own.
    allowHostFloatUnit();

    // Each endpoint side with the block it belongs to, so that a failure can
    // name the block. Made anew after every pause, in which the host may
    // have changed the design.
    std::vector<std::pair<PushSourceSync*, ManagerBlockSync*>> pushSources;
    std::vector<std::pair<PullSinkSync*, ManagerBlockSync*>> pullSinks;
    const std::vector<ManagerBlockSync*>& blocks = m_design.getBlocks();
    auto findEndpoints = [&] {
        pushSources.clear();
        pullSinks.clear();
        for (ManagerBlockSync* block : blocks) {
            if (PushSourceSync* source = dynamic_cast<PushSourceSync*>(block))
                pushSources.emplace_back(source, block);
            if (PullSinkSync* sink = dynamic_cast<PullSinkSync*>(block))
                pullSinks.emplace_back(sink, block);
        }
    };
    findEndpoints();

    // An end takes effect only between passes (the interruption point and
    // the waits there), never inside a block; the interruption leaves this
    // function to the thread library, which ends the thread quietly.
    boost::this_thread::disable_interruption noStopInsidePass;
    bool idle = false;
    // The first pass meets the host's wishes too (a pause asked before the
    // thread started).
    bool first = true;
    for (;;) {
        // A busy pass with nothing pending for the thread goes straight on:
        // the host sets m_attention before it waits for a pause or an end.
        if (first || idle || m_attention.load()) {
            first = false;
            boost::this_thread::restore_interruption stopBetweenPasses(noStopInsidePass);
            boost::this_thread::interruption_point();
            if (waitBetweenPasses(idle))
                findEndpoints();
        }
        bool progress = false;
        // The block at work and what it was doing, for the failure report.
        const ManagerBlockSync* current = nullptr;
        const char* activity = "";
        try {
            activity = "Error updating the push connections of block named %1%";
            for (const auto& source : pushSources) {
                current = source.second;
                progress |= source.first->updateConnections();
            }
            activity = "Error updating the pull connections of block named %1%";
            for (const auto& sink : pullSinks) {
                current = sink.second;
                progress |= sink.first->updateConnections();
            }
            activity = "Error in the cycle of block named %1%";
            for (ManagerBlockSync* block : blocks) {
                current = block;
                progress |= block->runCycle();
            }
        } catch (const SimCleanHaltException&) {
            endRun(false);
            return;
        } catch (boost::exception& e) {
            if (current)
                e << block_info((boost::format(activity) % current->getName()).str());
            endRun(true);
            return;
        } catch (...) {
            endRun(true);
            return;
        }
        idle = !progress;
    }
}

bool ManagerDesignRunnerSync::waitBetweenPasses(bool idle)
{
    boost::unique_lock<boost::mutex> pass(m_pass_mutex);
    // The host may change the design only while the thread is parked: a
    // stop that finds it parked here, or is pending already, counts.
    const uint64_t pausesBefore = m_pauses;
    const bool pending = m_pause_requested;
    m_parked = true;
    if (m_pause_requested)
        m_pass_condition.notify_all();
    // An idle design costs a sleep per pass instead of a busy loop. Host
    // operations take the design during the sleep without waking the
    // thread, and an end interrupts it.
    if (idle && !m_pause_requested)
        m_pass_condition.timed_wait(pass, boost::posix_time::milliseconds(10));
    while (m_pause_requested)
        m_pass_condition.wait(pass);
    m_parked = false;
    return pending || m_pauses != pausesBefore;
}

void ManagerDesignRunnerSync::markEnded()
{
    boost::lock_guard<boost::mutex> pass(m_pass_mutex);
    m_thread_ended = true;
    m_pass_condition.notify_all();
}

void ManagerDesignRunnerSync::endRun(bool report)
{
    // The run's debug text is out before anyone learns that the run ended
    // (a program reports its outcome then), and before the abort report,
    // which follows it on the default stream. A failed flush must not take
    // the place of the exception that ended the run.
    try {
        flushDebugText();
    } catch (...) {
    }
    storeAbort(report);
    markEnded();
}

void ManagerDesignRunnerSync::storeAbort(bool report)
{
    {
        boost::lock_guard<boost::mutex> lock(m_abort_mutex);
        m_abort_exception.storeCurrent();
        m_abort_flag.store(true);
        // Written before waiters wake, so that they find the report there.
        if (report)
            m_design.getDefaultDebugStream()
                << "Exception caught while running the simulation! (Simulation terminated.)\n"
                << m_abort_exception.diagnosticText();
        m_abort_condition.notify_all();
    }
    // An interrupt waiter gives up once the run has ended.
    if (ManagerBlockIrqSync* irq = m_design.getIrqBlock())
        irq->wakeWaiters();
}

// --------------------------------------------------------- host operations

template <class Action>
void ManagerDesignRunnerSync::whileStopped(Action action)
{
    assertNotAborted();
    stopThread();
    try {
        action();
    } catch (...) {
        // A refused operation leaves the run as it found it: the thread goes
        // on, or a transfer waiting on it would wait for ever.
        startThread();
        throw;
    }
    startThread();
}

std::string ManagerDesignRunnerSync::getSimParameter(const std::string& name)
{
    std::string value;
    whileStopped([&] { value = m_design.getSimParameter(name); });
    return value;
}

void ManagerDesignRunnerSync::setSimParameter(const std::string& name, const std::string& value)
{
    whileStopped([&] { m_design.setSimParameter(name, value); });
}

void ManagerDesignRunnerSync::redirectDefaultDebugStream(int fd)
{
    whileStopped([&] { m_design.redirectDefaultDebugStream(fd); });
}

void ManagerDesignRunnerSync::redirectDefaultDebugStream(const std::string& path)
{
    whileStopped([&] { m_design.redirectDefaultDebugStream(path); });
}

void ManagerDesignRunnerSync::reset()
{
    whileStopped([&] {
        const std::vector<ManagerBlockSync*>& blocks = m_design.getBlocks();
        for (ManagerBlockSync* block : blocks)
            block->reset();
        for (ManagerBlockSync* block : blocks) {
            if (PushSourceSync* source = dynamic_cast<PushSourceSync*>(block))
                source->resetConnections();
            if (PullSinkSync* sink = dynamic_cast<PullSinkSync*>(block))
                sink->resetConnections();
        }
        boost::lock_guard<boost::mutex> lock(m_abort_mutex);
        m_abort_exception.clear();
        m_abort_flag.store(false);
    });
}

void ManagerDesignRunnerSync::mecReadMappedMemories(unsigned address, mapped_memories_data_t* items,
                                                    std::size_t count)
{
    whileStopped([&] {
        for (std::size_t i = 0; i < count; ++i)
            items[i] = mapped_memories_data_t();
        for (ManagerBlockSync* block : m_design.getBlocks())
            block->mecReadMappedMemories(address, items, count);
    });
}

void ManagerDesignRunnerSync::mecWriteMappedMemories(unsigned address, const mapped_memories_data_t* items,
                                                     std::size_t count)
{
    whileStopped([&] {
        for (ManagerBlockSync* block : m_design.getBlocks())
            block->mecWriteMappedMemories(address, items, count);
    });
}

void ManagerDesignRunnerSync::mecReadMappedRegisters(unsigned address, mapped_registers_data_t* items,
                                                     std::size_t count)
{
    whileStopped([&] {
        for (std::size_t i = 0; i < count; ++i)
            items[i] = mapped_registers_data_t();
        for (ManagerBlockSync* block : m_design.getBlocks())
            block->mecReadMappedRegisters(address, items, count);
    });
}

void ManagerDesignRunnerSync::mecWriteMappedRegisters(unsigned address, const mapped_registers_data_t* items,
                                                      std::size_t count)
{
    whileStopped([&] {
        for (ManagerBlockSync* block : m_design.getBlocks())
            block->mecWriteMappedRegisters(address, items, count);
    });
}

void ManagerDesignRunnerSync::setMappedElement(unsigned address, unsigned value, unsigned mask)
{
    whileStopped([&] {
        for (ManagerBlockSync* block : m_design.getBlocks())
            block->setMappedElement(address, value, mask);
    });
}

unsigned ManagerDesignRunnerSync::getMappedElement(unsigned address)
{
    unsigned value = 0;
    whileStopped([&] {
        for (ManagerBlockSync* block : m_design.getBlocks())
            value |= block->getMappedElement(address);
    });
    return value;
}

void ManagerDesignRunnerSync::flushDebugStreams()
{
    whileStopped([&] {
        for (ManagerBlockSync* block : m_design.getBlocks())
            block->flushDebugStreams();
    });
}

void ManagerDesignRunnerSync::setDumpDirectory(const std::string& dir)
{
    whileStopped([&] {
        for (ManagerBlockSync* block : m_design.getBlocks())
            block->setDumpDirectory(dir);
    });
}

bool ManagerDesignRunnerSync::waitForInterrupt(const void* arg, int (*cancel)(const void*))
{
    assertNotAborted();
    ManagerBlockIrqSync* irq = m_design.getIrqBlock();
    if (!irq)
        return false;
    if (!irq->waitForInterruptUnless(arg, cancel, &m_abort_flag))
        assertNotAborted();
    return true;
}

} // namespace kelvrasim
