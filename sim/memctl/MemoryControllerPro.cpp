/*
 * Simulates a memory controller that owns a DRAM image and a list of command groups, and each
 * cycle runs at most one stream command chosen by a scan. Groups are added first. streamsFinalise
 * then fixes the stream order and calls reset; a stream's index in that order is also its bit in
 * the interrupt masks and status, and reset and runCycle work only after this step. runCycle lets
 * every group fetch commands, scans for a ready stream and hands it to execute, which updates the
 * status and decides on the interrupt. A process-wide slot under a mutex records one default
 * controller.
 */
#include "sim/memctl/MemoryControllerPro.h"

#include <iostream>
#include <mutex>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

namespace {

const char* const kDefaultName = "MemoryControllerPro";

// The default controller of the process and the lock of the slot.
std::mutex g_defaultMutex;
MemoryControllerPro* g_defaultController = nullptr;

// Returns the reference it was given so the initializer list can chain a call on it. Because
// m_dataFifoConfig is declared before m_commandFifoConfig, this check runs before the unchecked
// config-> in the next initializer.
const MemoryControllerConfigPtr& requireConfig(const MemoryControllerConfigPtr& config)
{
    if (!config)
        SIM_THROW(SimException(std::string("MemoryControllerPro: no memory configuration")));
    return config;
}

// Marked noreturn so the getters that call it need no return statement after the call.
[[noreturn]] void throwStreamNotFound() { SIM_THROW(SimException(std::string("Stream not found. \n"))); }

} // namespace

MemoryControllerPro::MemoryControllerPro(const std::string& name, MemoryControllerConfigPtr config, bool isDefault)
    : ManagerBlockIrqSync(isDefault ? std::string(kDefaultName) : name), m_isDefault(isDefault),
      m_dataFifoConfig(requireConfig(config)->getStreamFIFOConfig()),
      m_commandFifoConfig(config->getCommandFIFOConfig()), m_groupCount(0), m_arbitrationIndex(0),
      m_initialized(false), m_interruptLatched(false), m_config(config), m_flagRegister(0)
{
    // The base class already carries kDefaultName at this point, so a mismatched name is rejected
    // rather than silently replaced.
    if (isDefault && name != kDefaultName)
        SIM_THROW(SimException(boost::format("MemoryControllerPro: a default controller must be named %1%, not '%2%'")
                               % kDefaultName % name));
    m_ram = boost::make_shared<MemoryControllerRAM>(
        m_config->getRAMSize(), m_config->getStreamFIFOBitWidth() * m_config->getBurstWordSize(),
        m_config->getRAMFile());
    // The slot takes this controller only when the slot is empty.
    if (isDefault)
        get_default_controller(this);
    m_phyInitDoneRegister = registerMappedRegister("MemoryControllerPro_phy_init_done", Data(1, 1ul));
}

MemoryControllerPro::~MemoryControllerPro()
{
    if (m_isDefault) {
        std::lock_guard<std::mutex> lock(g_defaultMutex);
        g_defaultController = nullptr;
    }
}

MemoryControllerPro* MemoryControllerPro::get_default_controller(MemoryControllerPro* candidate)
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    // A null candidate or a filled slot leaves the slot unchanged, so calling with no argument is
    // a plain query.
    if (candidate && !g_defaultController)
        g_defaultController = candidate;
    return g_defaultController;
}

MemoryControlGroupPtr MemoryControllerPro::addMemoryControlGroup(std::string name)
{
    if (m_initialized)
        SIM_THROW(SimException(boost::format("MemoryControllerPro '%1%': group '%2%' added after the streams were "
                                             "finalised")
                               % getName() % name));
    // m_groupCount becomes the group's index: the first group gets 0, the second 1, and so on.
    MemoryControlGroupPtr group =
        boost::make_shared<MemoryControlGroup>(name, m_groupCount, m_dataFifoConfig, m_commandFifoConfig);
    ++m_groupCount;
    m_groups.push_back(group);
    return group;
}

namespace {

// The stream of that name in the first group that has one.
template <class StreamPtr>
bool findInGroups(const std::vector<MemoryControlGroupPtr>& groups, const std::string& name,
                  bool (MemoryControlGroup::*has)(const std::string&, StreamPtr&) const, StreamPtr& found)
{
    // Groups are searched in creation order, so when names repeat the oldest group answers.
    for (const MemoryControlGroupPtr& group : groups)
        if (((*group).*has)(name, found))
            return true;
    return false;
}

// The first group of that name (the name of its command stream), or null.
MemoryControlGroupPtr groupNamed(const std::vector<MemoryControlGroupPtr>& groups, const std::string& name)
{
    for (const MemoryControlGroupPtr& group : groups)
        if (group->getCommandStreamName() == name)
            return group;
    return MemoryControlGroupPtr();
}

} // namespace

bool MemoryControllerPro::hasOutputStream(const std::string& name) const
{
    FifoOutputStreamPtr stream;
    return findInGroups(m_groups, name, &MemoryControlGroup::hasOutputStream, stream);
}

bool MemoryControllerPro::hasInputStream(const std::string& name) const
{
    FifoInputStreamPtr stream;
    return findInGroups(m_groups, name, &MemoryControlGroup::hasInputStream, stream);
}

// A group is identified by its command stream's name, so this check and getMemoryControlGroup both
// search command stream names.
bool MemoryControllerPro::hasCommandStream(const std::string& name) const { return bool(groupNamed(m_groups, name)); }

FifoOutputStreamPtr MemoryControllerPro::getOutputStream(const std::string& name) const
{
    FifoOutputStreamPtr stream;
    if (!findInGroups(m_groups, name, &MemoryControlGroup::hasOutputStream, stream))
        throwStreamNotFound();
    return stream;
}

FifoInputStreamPtr MemoryControllerPro::getInputStream(const std::string& name) const
{
    FifoInputStreamPtr stream;
    if (!findInGroups(m_groups, name, &MemoryControlGroup::hasInputStream, stream))
        throwStreamNotFound();
    return stream;
}

MemoryControlGroupPtr MemoryControllerPro::getMemoryControlGroup(const std::string& name) const
{
    const MemoryControlGroupPtr group = groupNamed(m_groups, name);
    if (!group)
        SIM_THROW(SimException(std::string("Group not found. \n")));
    return group;
}

MemoryControlGroupPtr MemoryControllerPro::getMemoryControlGroupByCommandStreamName(const std::string& name) const
{
    const MemoryControlGroupPtr group = groupNamed(m_groups, name);
    if (!group)
        throwStreamNotFound();
    return group;
}

FifoCommandStreamPtr MemoryControllerPro::getCommandStream(const std::string& name) const
{
    // The lookup throws before anything is dereferenced, so the group used here is never null.
    return getMemoryControlGroupByCommandStreamName(name)->getCommandStream();
}

void MemoryControllerPro::streamsFinalise()
{
    std::vector<InputOutputStreamPtr> streams;
    std::vector<InputOutputStreamPtr> writeStreams;
    for (const MemoryControlGroupPtr& group : m_groups) {
        group->addOutputStreamsToVector(streams);
        group->addInputStreamsToVector(writeStreams);
    }
    // Read streams come first. With two read streams and one write stream, the write stream is
    // index 2 and therefore bit 2 of every mask.
    streams.insert(streams.end(), writeStreams.begin(), writeStreams.end());
    for (const InputOutputStreamPtr& stream : streams)
        std::cout << "Memory Controller registered stream: " << stream->getName() << std::endl;

    // A word needs a bit at least: a controller without streams keeps
    // 1-bit masks and status that no command ever touches.
    const unsigned width = streams.empty() ? 1u : unsigned(streams.size());
    m_intEnableAndRegister = registerMappedRegister("MemoryControllerPro_Int_Enable_AND", Data(width));
    m_intDisableOrRegister = registerMappedRegister("MemoryControllerPro_Int_Disable_OR", Data(width));
    registerMappedRegister("MemoryControllerPro_Arb_Control", Data(8));
    // The swap leaves the previous m_streams contents in the local vector, which is discarded on
    // return.
    m_streams.swap(streams);
    // m_noStreams stays all zero. It is the value used to clear the status and the zero used in
    // the comparisons in execute.
    m_interrupt_streams = Data(width);
    m_noStreams = Data(width);
    m_initialized = true;
    // Runs after m_initialized is set so that the requireFinalised check inside reset passes.
    reset();
}

void MemoryControllerPro::requireFinalised() const
{
    if (!m_initialized)
        SIM_THROW(SimException(boost::format("MemoryControllerPro '%1%': streams not finalised") % getName()));
}

void MemoryControllerPro::reset()
{
    ManagerBlockIrqSync::reset();
    requireFinalised();
    // The masks are copied here, so host writes to the mask registers take effect only at the next
    // reset.
    m_disableOrMask = m_intDisableOrRegister->getData();
    m_enableAndMask = m_intEnableAndRegister->getData();
    m_interruptLatched = false;
    m_interrupt_streams = m_noStreams;
    std::cout << "Memory Controller Reset (disable or: " << m_disableOrMask << ", enable and: " << m_enableAndMask
              << ")" << std::endl;
    for (const MemoryControlGroupPtr& group : m_groups)
        group->reset();
    m_arbitrationIndex = 0;
    m_flagRegister = 0;
}

bool MemoryControllerPro::runCycle()
{
    requireFinalised();
    const std::size_t count = m_streams.size();
    // Returning here also keeps count - 1 below from wrapping; in this case the groups fetch no
    // commands.
    if (count == 0)
        return false;

    bool progress = false;
    for (const MemoryControlGroupPtr& group : m_groups) {
        group->newCycle();
        progress |= group->fetchAndQueueCommands();
    }

    // The scan does not wrap: it stops at the first ready stream before
    // the last one, or at the last one, and the next scan starts after it.
    std::size_t i = m_arbitrationIndex;
    // Example with three streams and the index at 1: if stream 1 is not ready, the loop stops at
    // 2, which the following test checks. The index then becomes 0, so a ready stream 0 waits
    // until the next cycle.
    while (i < count - 1 && !m_streams[i]->isNextCommandValid(m_flagRegister, m_config))
        ++i;
    if (m_streams[i]->isNextCommandValid(m_flagRegister, m_config)) {
        execute(i);
        progress = true;
    }
    m_arbitrationIndex = (i + 1) % count;
    return progress;
}

void MemoryControllerPro::execute(std::size_t i)
{
    InputOutputStream& stream = *m_streams[i];
    // Because it starts from all zeros, only bit i can be set in executed.
    Data executed = m_noStreams;
    const bool tag = stream.executeCommand(m_flagRegister, m_ram, m_config);
    // An untagged command clears the stream's bit, so the AND set needs the latest command of each
    // enabled stream to be tagged.
    m_interrupt_streams.set_bit(int(i), tag);
    executed.set_bit(int(i), tag);
    std::cout << "Memory Controller: Command on stream #" << i << " (" << stream.getName()
              << ") executed. (Interrupt streams value: " << m_interrupt_streams << ")" << std::endl;

    // OR: this command was tagged and its stream is not disabled. AND:
    // every stream of a non-empty enable set has its last command tagged.
    const bool orCondition = (executed & ~m_disableOrMask) != m_noStreams;
    const Data enabledTagged = m_interrupt_streams & m_enableAndMask;
    const bool andCondition = enabledTagged == m_enableAndMask && enabledTagged != m_noStreams;
    // Example with enable mask 011 and disable mask 111: a tagged command on stream 0 gives status
    // 001, and neither condition holds. A tagged command on stream 1 then makes the status 011,
    // which matches the mask, so the interrupt fires. While the latch is set, neither condition
    // raises the interrupt.
    if ((orCondition || andCondition) && !m_interruptLatched) {
        std::cout << "INTERRUPT (" << m_interrupt_streams << ", " << executed << ")" << std::endl;
        // Only an AND interrupt sets the latch; an OR interrupt leaves later commands free to
        // raise the interrupt again.
        m_interruptLatched = andCondition;
        signalInterrupt();
    }
}

} // namespace kelvrasim
