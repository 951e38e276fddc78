// The design container, the interrupt and watchdog blocks and the
// file-descriptor stream of the ManagerSync unit (the runner has its own
// source file).
#include "sim/ManagerSync.h"

#include <cerrno>
#include <fstream>
#include <iostream>

#include <unistd.h>

#include <boost/format.hpp>
#include <boost/thread/thread_time.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

namespace {

// Deleter of the shared handle on standard output: the design never owns it.
void nullDeallocatorForCout(std::ostream*) {}

// Splits "block.element" at its first full stop; false without one.
bool splitElementName(const std::string& name, std::string& block, std::string& element)
{
    // find gives the first full stop, so "k.mem.a" splits into block "k" and element "mem.a"; a
    // leading or trailing full stop leaves the block or element name empty.
    const std::string::size_type dot = name.find('.');
    if (dot == std::string::npos)
        return false;
    block = name.substr(0, dot);
    element = name.substr(dot + 1);
    return true;
}

} // namespace

// ------------------------------------------------------------------ design

ManagerDesignSync::ManagerDesignSync()
    : m_irq_block(0), m_default_debug_stream(&std::cout, nullDeallocatorForCout)
{
}

ManagerDesignSync::~ManagerDesignSync() {}

void ManagerDesignSync::addBlock(ManagerBlockSync& block)
{
    m_blocks.push_back(&block);
    block.setManagerDesign(this);
    // The block is already appended and linked here, so a throw below leaves it in the list while
    // m_irq_block keeps the first interrupt block.
    if (ManagerBlockIrqSync* irq = dynamic_cast<ManagerBlockIrqSync*>(&block)) {
        // The hardware has one interrupt line per design.
        if (m_irq_block)
            SIM_THROW(SimException(std::string("More than one interrupt source in the design")));
        m_irq_block = irq;
    }
}

void ManagerDesignSync::setSimParameter(const std::string& name, const std::string& value)
{
    // Every block is offered every parameter, even after an earlier block has taken it.
    for (ManagerBlockSync* block : m_blocks)
        block->setSimParameter(name, value);
}

std::string ManagerDesignSync::getSimParameter(const std::string& name)
{
    std::string value;
    // The first block that answers true wins; the blocks after it are not asked.
    for (ManagerBlockSync* block : m_blocks)
        if (block->getSimParameter(name, value))
            return value;
    // Reached when no block answered true, an empty design included.
    SIM_THROW(SimException(boost::format("Simulation parameter '%1%' not found") % name));
}

void ManagerDesignSync::assignMappedRegisterAddress(unsigned address, const std::string& name) const
{
    std::string blockName, element;
    if (!splitElementName(name, blockName, element))
        SIM_THROW(SimException(boost::format("Register name '%1%' is not properly formatted.") % name));
    // Example: address 3 and "k.r" hand element "r" to the first block named "k" at host address
    // 67; later blocks of that name are never asked, and what the block did with it is not
    // checked.
    for (ManagerBlockSync* block : m_blocks)
        if (block->getName() == blockName) {
            // Design registers sit above the fixed capability registers. A
            // register this block lacks is deliberately not an error.
            block->assignAddressToMappedRegister(address + 64, element);
            return;
        }
    // Thrown only when no block bears the name; the text is rebuilt from the split parts, so it
    // reads as the name given.
    SIM_THROW(SimException(boost::format("Could not assign address to register '%1%.%2%'") % blockName
                           % element));
}

void ManagerDesignSync::assignMappedMemoryAddress(unsigned address, const std::string& name) const
{
    std::string blockName, element;
    if (!splitElementName(name, blockName, element))
        SIM_THROW(SimException(boost::format("Mapped memory '%1%' is not properly formatted.") % name));
    // Unlike registers, every block of that name is tried in turn until one accepts the memory.
    for (ManagerBlockSync* block : m_blocks)
        if (block->getName() == blockName && block->assignAddressToMappedMemory(address, element))
            return;
    // Thrown both when no block has the name and when every block of that name refused it.
    SIM_THROW(SimException(boost::format("Could not assign address to memory '%1%'") % name));
}

void ManagerDesignSync::redirectDefaultDebugStream(const std::string& path)
{
    // The announcement goes to std::cout, not to the stream being replaced, and comes before the
    // file is opened.
    std::cout << "Will write debug output to: " << path << std::endl;
    m_default_debug_stream.reset(new std::ofstream(path.c_str(), std::ios::out | std::ios::trunc));
}

void ManagerDesignSync::redirectDefaultDebugStream(int fd)
{
    std::cout << "Will write debug output to file descriptor: " << fd << std::endl;
    m_default_debug_stream.reset(new fdostream(fd));
}

// --------------------------------------------------------- interrupt block

ManagerBlockIrqSync::ManagerBlockIrqSync(const std::string& name) : ManagerBlockSync(name), m_pending(false)
{
}

ManagerBlockIrqSync::~ManagerBlockIrqSync() {}

void ManagerBlockIrqSync::reset()
{
    boost::lock_guard<boost::mutex> lock(m_irq_mutex);
    // A pending interrupt that no waiter took is dropped.
    m_pending = false;
}

void ManagerBlockIrqSync::signalInterrupt()
{
    boost::lock_guard<boost::mutex> lock(m_irq_mutex);
    // m_pending latches: a signal with no waiter stays pending until the next wait or reset, and
    // several signals before a wait count as one.
    m_pending = true;
    m_irq_condition.notify_one();
}

void ManagerBlockIrqSync::waitForInterrupt(const void* arg, int (*cancel)(const void*))
{
    waitForInterruptUnless(arg, cancel, 0);
}

bool ManagerBlockIrqSync::waitForInterruptUnless(const void* arg, int (*cancel)(const void*),
                                                 const std::atomic<bool>* abandon)
{
    boost::unique_lock<boost::mutex> lock(m_irq_mutex);
    while (!m_pending) {
        // Checked under m_irq_mutex; storeAbort sets the flag before wakeWaiters takes this mutex,
        // so an abort cannot slip between this check and the wait.
        if (abandon && abandon->load())
            return false;
        // A bounded wait, so that cancel is asked at least once a second.
        m_irq_condition.timed_wait(lock, boost::get_system_time() + boost::posix_time::seconds(1));
        // cancel is asked after every wake, timed out or signalled; a nonzero answer breaks out,
        // yet an interrupt that arrived meanwhile is still taken below.
        if (cancel && cancel(arg))
            break;
    }
    // False only when cancel or the abandon flag ended the wait with nothing pending.
    const bool taken = m_pending;
    m_pending = false;
    return taken;
}

void ManagerBlockIrqSync::wakeWaiters()
{
    boost::lock_guard<boost::mutex> lock(m_irq_mutex);
    // m_pending is left as it is: woken waiters loop and find the abandon flag set.
    m_irq_condition.notify_all();
}

// ---------------------------------------------------------------- watchdog

WatchdogSync::WatchdogSync(const std::string& name, unsigned long limit)
    : ManagerBlockSync(name), m_limit(limit), m_count(0)
{
}

void WatchdogSync::reset() { m_count = 0; }

bool WatchdogSync::runCycle()
{
    // Example: with limit 3, cycles one to three pass and the fourth throws; returning false means
    // the watchdog never counts as progress, so an otherwise idle design still sleeps between
    // passes.
    ++m_count;
    if (m_count > m_limit)
        SIM_THROW(SimException(boost::format("WatchdogSync '%1%': reached cycle limit of %2%") % getName()
                               % m_limit));
    return false;
}

// -------------------------------------------------------- descriptor stream

std::streamsize fdoutbuf::xsputn(const char* s, std::streamsize n)
{
    std::streamsize written = 0;
    // write may take fewer bytes than asked; the loop goes on from the offset reached.
    while (written < n) {
        const ssize_t r = ::write(m_fd, s + written, size_t(n - written));
        // A write cut short by a signal before it took anything is retried.
        if (r < 0 && errno == EINTR)
            continue;
        // An error, or a descriptor that takes nothing, ends the write.
        if (r <= 0)
            break;
        written += r;
    }
    // Less than n after an error; the stream takes the shortfall as a failure.
    return written;
}

fdoutbuf::int_type fdoutbuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::eof();
    // One character goes straight to the descriptor; a failed write returns eof, which the stream
    // treats as a failure.
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

} // namespace kelvrasim
