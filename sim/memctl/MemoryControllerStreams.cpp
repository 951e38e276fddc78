/*
 * Implements the memory controller's streams: FIFO-backed blocks that kernels push into or pull
 * from, and that the controller fills or drains by running queued commands against a DRAM image. A
 * data stream's group queues command words with queueCommand. The controller asks
 * isNextCommandValid and, when it is true, calls executeCommand, which goes through runCommand to
 * either a flag-register update or one transferBurst per burst. The write stream packs FIFO words
 * into bursts and writes them; the read stream reads bursts and splits them into FIFO words. The
 * tag of the last executed command is kept in m_lastCommandTagged, and newCycle combines it with
 * an empty FIFO into the pull side's done state.
 */
#include "sim/memctl/MemoryControllerStreams.h"

#include <cstdlib>
#include <iostream>

#include <boost/format.hpp>

#include "sim/SimException.h"
#include "sim/memctl/MemoryControllerCommand.h"

namespace kelvrasim {

namespace {

typedef MemoryControllerCommand Command;

// True when the variable is set at all, whatever its value; the constructor reads the trace
// switches through it once, so they stay fixed for the stream's life.
bool environmentHas(const char* name) { return std::getenv(name) != nullptr; }

} // namespace

// ------------------------------------------------------------------ base

FifoBackedStream::FifoBackedStream(const std::string& pushPortName, const std::string& pullPortName,
                                   StreamType type)
    : m_pushPortName(pushPortName), m_pullPortName(pullPortName), m_type(type), m_lastCommandTagged(false)
{
}

FifoBackedStream::~FifoBackedStream() {}

// Only the tag is cleared here; derived resets chain to this and then clear their own FIFO and
// queue state.
void FifoBackedStream::reset() { m_lastCommandTagged = false; }

void FifoBackedStream::newCycle() {}

// ----------------------------------------------------------- push to pull

FifoBackedPushToPullStream::FifoBackedPushToPullStream(const std::string& pushPortName,
                                                       const std::string& pullPortName, StreamType type,
                                                       const FifoConfig& fifo)
    : FifoBackedStream(pushPortName, pullPortName, type), ManagerBlockSync(pushPortName),
      m_pushPort(registerPushInput(pushPortName)), m_pullPort(registerPullOutput(pullPortName)),
      m_fifo(fifo.depth, fifo.width, "Memory stream '" + getStreamName() + "'"), m_pullOutputDone(false)
{
}

FifoBackedPushToPullStream::~FifoBackedPushToPullStream() {}

void FifoBackedPushToPullStream::reset()
{
    // The base goes first so the tag is cleared along with the FIFO; clearing done as well keeps a
    // stream that finished before the reset from reporting done until a new tagged command drains.
    FifoBackedStream::reset();
    m_fifo.reset();
    m_pullOutputDone = false;
}

// Latched once per controller cycle, so isPullOutputDone gives the same answer all cycle: after a
// tagged read command whose words have all been pulled, the FIFO is empty and the tag is set, so
// done turns true at the next newCycle; a stream whose last command had no tag never reports done,
// even when empty.
void FifoBackedPushToPullStream::newCycle() { m_pullOutputDone = m_fifo.isEmpty() && m_lastCommandTagged; }

const std::string& FifoBackedPushToPullStream::getStreamName() const
{
    // A read stream is known by its pull side, where kernels take data; every other type, write
    // and command streams included, by its push side.
    return m_type == OUTPUT_STREAM ? m_pullPortName : m_pushPortName;
}

void FifoBackedPushToPullStream::pushInput(t_port_number, const Data& word)
{
    // The stall answer is latched per connection, so two connections into
    // one stream can both deliver into its last free slot: the ring
    // refuses the second word.
    m_fifo.add(word);
}

// Stall depends on fullness alone and ignores the port, so every connection sees the same answer
// within a cycle.
bool FifoBackedPushToPullStream::isPushInputStalled(t_port_number) const { return m_fifo.isFull(); }

void FifoBackedPushToPullStream::pullOutput(t_port_number) { pop(); }

const Data& FifoBackedPushToPullStream::peekOutput(t_port_number) const { return peek(); }

bool FifoBackedPushToPullStream::isPullOutputEmpty(t_port_number) const { return m_fifo.isEmpty(); }

bool FifoBackedPushToPullStream::isPullOutputDone(t_port_number) const { return m_pullOutputDone; }

// The controller moves the words through runCommand, so the block's own cycle never reports
// progress.
bool FifoBackedPushToPullStream::runCycle() { return false; }

const Data& FifoBackedPushToPullStream::peek() const { return m_fifo.peek(); }

void FifoBackedPushToPullStream::pop() { m_fifo.remove(); }

// ------------------------------------------------------------ data stream

InputOutputStream::InputOutputStream(const std::string& pushPortName, const std::string& pullPortName,
                                     StreamType type, const FifoConfig& fifo, const FifoConfig& commandFifo)
    : FifoBackedPushToPullStream(pushPortName, pullPortName, type, fifo), m_commandQueueDepth(commandFifo.depth),
      m_commandFifoWidth(commandFifo.width), m_flagsDebug(environmentHas("QOR_MCP_FLAGS_DEBUG")),
      m_streamDebug(environmentHas("QOR_MCP_MEMCTRSTREAM_DEBUG"))
{
}

void InputOutputStream::reset()
{
    FifoBackedPushToPullStream::reset();
    m_commands.clear();
}

// Returned by value, so the copy stays valid after runCommand pops the front of the queue.
const Data InputOutputStream::getNextCommand() const
{
    if (m_commands.empty())
        SIM_THROW(SimException(std::string("Command queue empty \n")));
    return m_commands.front();
}

namespace {

// Shared guard for both flag-command methods; the message carries the burst count so that a burst
// command sent here can be recognised.
void requireFlagCommand(const std::string& stream, const Data& command)
{
    if (!Command::isCmdMode(command))
        SIM_THROW(SimException(boost::format("Memory stream '%1%': command with %2% bursts is not a flag command")
                               % stream % Command::getNumberOfBursts(command)));
}

} // namespace

bool InputOutputStream::isNextFlagCommandValid(uint32_t flagRegister, const Data& command) const
{
    requireFlagCommand(getStreamName(), command);
    // A mask of 0 makes both blocking commands ready at once, since (register & 0) is 0 and also
    // equals the mask.
    const uint32_t mask = Command::getFlags(command);
    switch (Command::getCmd(command)) {
    case Command::BlockUntilFlagsSet:
        // Every mask bit must be set: register 0b0110 with mask 0b0100 passes, while mask 0b1100
        // blocks because bit 3 is clear.
        if ((flagRegister & mask) == mask)
            return true;
        if (m_flagsDebug)
            std::cout << "MCP BlockUntilFlagsSet: BLOCKED; FlagReg: " << flagRegister << " Wait4Flags: " << mask
                      << std::endl;
        return false;
    case Command::BlockUntilFlagsCleared:
        // Every mask bit must be clear; a single set bit among them keeps the command waiting.
        if ((flagRegister & mask) == 0)
            return true;
        if (m_flagsDebug)
            std::cout << "MCP BlockUntilFlagsCleared: BLOCKED; FlagReg: " << flagRegister
                      << " Wait4Flags: " << mask << std::endl;
        return false;
    // SetFlags, ClearFlags and every other code never wait.
    default:
        return true;
    }
}

void InputOutputStream::executeFlagCommand(uint32_t& flagRegister, const Data& command) const
{
    requireFlagCommand(getStreamName(), command);
    const uint32_t mask = Command::getFlags(command);
    switch (Command::getCmd(command)) {
    case Command::ClearFlags:
        if (m_flagsDebug)
            std::cout << "MCP ClearFlags: Reg: " << flagRegister << " NewReg: " << (flagRegister & ~mask)
                      << std::endl;
        // Register 0b1011 with mask 0b0011 becomes 0b1000; bits outside the mask keep their
        // values.
        flagRegister &= ~mask;
        break;
    case Command::SetFlags:
        if (m_flagsDebug)
            std::cout << "MCP SetFlags: Reg: " << flagRegister << " NewReg: " << (flagRegister | mask) << std::endl;
        flagRegister |= mask;
        break;
    // The undefined codes warn on every execution, whether or not m_flagsDebug is set, and leave
    // the register unchanged.
    case Command::Undefined1:
        std::cout << "WARNING: MemoryController received UNDEF1 command! Ignoring." << std::endl;
        break;
    case Command::Undefined2:
        std::cout << "WARNING: MemoryController received UNDEF2 command! Ignoring." << std::endl;
        break;
    case Command::Undefined3:
        std::cout << "WARNING: MemoryController received UNDEF3 command! Ignoring." << std::endl;
        break;
    default:
        break;
    }
}

// A command of 4 bursts with 8 words per burst needs 32 FIFO words; with a FIFO capacity of 16 it
// could never run, so this throws instead of letting the stream wait forever.
uint64_t InputOutputStream::commandWords(const Data& command, const MemoryControllerConfigPtr& configuration) const
{
    requireConfiguration(configuration);
    const uint64_t bursts = Command::getNumberOfBursts(command);
    const uint64_t words = bursts * configuration->getBurstWordSize();
    if (words > m_fifo.getCapacity())
        SIM_THROW(SimException(
            boost::format("Memory stream '%1%': command of %2% bursts of %3% words does not fit its FIFO of %4% words")
            % getStreamName() % bursts % configuration->getBurstWordSize() % m_fifo.getCapacity()));
    return words;
}

bool InputOutputStream::isReadyWith(uint32_t flagRegister, const MemoryControllerConfigPtr& configuration,
                                    uint64_t availableWords) const
{
    if (m_commands.empty())
        return false;
    const Data& command = m_commands.front();
    const uint64_t words = commandWords(command, configuration);
    // A zero word count is judged as a flag command, by the flag register alone;
    // requireFlagCommand throws if the command is not one.
    if (words == 0)
        return isNextFlagCommandValid(flagRegister, command);
    // The whole command must fit at once because runCommand moves all of its bursts in one call:
    // 32 words needed with 20 available stays not ready.
    return availableWords >= words;
}

void InputOutputStream::requireConfiguration(const MemoryControllerConfigPtr& configuration) const
{
    if (!configuration)
        SIM_THROW(SimException(boost::format("Memory stream '%1%': no memory configuration") % getStreamName()));
}

// Runs before runCommand pops anything, so any failure here leaves the command in the queue.
void InputOutputStream::checkExecution(uint32_t flagRegister, const MemoryControllerConfigPtr& configuration) const
{
    requireConfiguration(configuration);
    // Each FIFO word is one bus word, so a width mismatch would misplace bits in every burst.
    if (m_fifo.getWidth() != configuration->getStreamFIFOBitWidth())
        SIM_THROW(SimException(boost::format("Memory stream '%1%': FIFO width %2% differs from the memory bus width %3%")
                               % getStreamName() % m_fifo.getWidth() % configuration->getStreamFIFOBitWidth()));
    if (!isNextCommandValid(flagRegister, configuration))
        SIM_THROW(SimException(boost::format("Memory stream '%1%': executing a command that is not ready")
                               % getStreamName()));
}

void InputOutputStream::burstShape(const MemoryControllerConfig& configuration, uint64_t& words,
                                   uint64_t& width) const
{
    words = configuration.getBurstWordSize();
    width = configuration.getStreamFIFOBitWidth();
    const uint64_t maxWords = configuration.getMaxMemoryBurstWordSize();
    // On btLarch a burst must be exactly the board's maximum word count; on other boards any count
    // from 1 to the maximum fits.
    const bool wordsFit = words > 0 && words <= maxWords
                          && (configuration.getBoardType() != btLarch || words == maxWords);
    // The multiple of 64 matters because the write stream copies each word into the burst 64 bits
    // at a time.
    if (!wordsFit || width == 0 || width > configuration.getMaxMemoryBusBitWidth() || width % 64 != 0)
        SIM_THROW(SimException(boost::format("Memory stream '%1%': a burst of %2% words of %3% bits does not fit "
                                             "the board")
                               % getStreamName() % words % width));
}

bool InputOutputStream::runCommand(uint32_t& flagRegister, const MemoryControllerRAMInterfacePtr& ram,
                                   const MemoryControllerConfigPtr& configuration)
{
    checkExecution(flagRegister, configuration);
    // The command is popped before any transfer, so a DRAM failure midway leaves it gone, along
    // with the FIFO words a write had already removed.
    const Data command = getNextCommand();
    m_commands.pop_front();
    const uint32_t bursts = Command::getNumberOfBursts(command);
    // A zero burst count marks a flag command, which moves no words.
    if (bursts == 0) {
        executeFlagCommand(flagRegister, command);
    } else {
        uint64_t words, width;
        burstShape(*configuration, words, width);
        if (!ram)
            SIM_THROW(SimException(boost::format("Memory stream '%1%': no DRAM image") % getStreamName()));
        // All bursts of the command in this one call.
        const uint64_t increment = Command::getIncrement(command);
        uint64_t address = Command::getAddress(command);
        // Bursts go to evenly spaced addresses: address 1000 with increment 64 and 3 bursts
        // touches 1000, 1064 and 1128.
        for (uint32_t k = 0; k < bursts; ++k, address += increment)
            transferBurst(*ram, address, words, width);
    }
    // Flag commands record their tag too, so a tagged flag command can also end a stream.
    m_lastCommandTagged = Command::getTag(command) == 1;
    return m_lastCommandTagged;
}

// ------------------------------------------------------------ write stream

FifoInputStream::FifoInputStream(const std::string& pushPortName, const std::string& pullPortName,
                                 StreamType type, const FifoConfig& fifo, const FifoConfig& commandFifo)
    : InputOutputStream(pushPortName, pullPortName, type, fifo, commandFifo)
{
}

bool FifoInputStream::isNextCommandValid(uint32_t flagRegister, MemoryControllerConfigPtr configuration) const
{
    // A write command waits until the FIFO holds every word it will write.
    return isReadyWith(flagRegister, configuration, m_fifo.getCount());
}

bool FifoInputStream::executeCommand(uint32_t& flagRegister, MemoryControllerRAMInterfacePtr ram,
                                     MemoryControllerConfigPtr configuration)
{
    return runCommand(flagRegister, ram, configuration);
}

void FifoInputStream::transferBurst(MemoryControllerRAMInterface& ram, uint64_t address, uint64_t words,
                                    uint64_t width)
{
    // Two words of 128 bits make a 256-bit burst: word 0 fills bits 0..127 and word 1 fills bits
    // 128..255.
    const uint64_t burstBits = words * width;
    Data burst((unsigned int)burstBits);
    for (uint64_t j = 0; j < words; ++j) {
        // The first word removed lands in the least significant bits.
        const Data word = m_fifo.remove();
        // The copy runs in 64-bit chunks, which burstShape's multiple-of-64 check makes exact.
        for (uint64_t bit = 0; bit < width; bit += 64)
            burst.set_bits(int(j * width + bit), 64, word.get_bits(int(bit), 64));
    }
    ram.write(address, burstBits, burst);
    // With tracing on, every burst is read back and compared, which costs a second DRAM access per
    // burst.
    if (!m_streamDebug)
        return;
    const Data readBack = ram.read(address, burstBits);
    if (readBack != burst)
        std::cout << "MEMORY FAULT when writing to address: " << address << '\n'
                  << "wrote burst: " << burst << '\n'
                  << " read burst: " << readBack << std::endl;
    else
        std::cout << "wrote burst (" << address << ", " << burstBits << "): " << burst << std::endl;
}

// ------------------------------------------------------------- read stream

FifoOutputStream::FifoOutputStream(const std::string& pushPortName, const std::string& pullPortName,
                                   StreamType type, const FifoConfig& fifo, const FifoConfig& commandFifo)
    : InputOutputStream(pushPortName, pullPortName, type, fifo, commandFifo)
{
}

bool FifoOutputStream::isNextCommandValid(uint32_t flagRegister, MemoryControllerConfigPtr configuration) const
{
    // A read command waits until the FIFO has free room for every word it will read.
    return isReadyWith(flagRegister, configuration, getNumberOfWordsFreeInFifo());
}

bool FifoOutputStream::executeCommand(uint32_t& flagRegister, MemoryControllerRAMInterfacePtr ram,
                                      MemoryControllerConfigPtr configuration)
{
    return runCommand(flagRegister, ram, configuration);
}

void FifoOutputStream::transferBurst(MemoryControllerRAMInterface& ram, uint64_t address, uint64_t words,
                                     uint64_t width)
{
    const Data burst = ram.read(address, words * width);
    // Slice j, starting at bit j*width, becomes the j-th word added, so the least significant bus
    // word is the first one kernels pull.
    for (uint64_t j = 0; j < words; ++j)
        m_fifo.add(burst.slice(unsigned(j * width), unsigned(width)));
    if (m_streamDebug)
        std::cout << " read burst (" << address << ", " << words * width << "): " << burst << std::endl;
}

// ---------------------------------------------------------- command stream

FifoCommandStream::FifoCommandStream(const std::string& pushPortName, const std::string& pullPortName,
                                     StreamType type, const FifoConfig& fifo)
    : FifoBackedPushToPullStream(pushPortName, pullPortName, type, fifo)
{
}

FifoCommandStream::~FifoCommandStream() {}

} // namespace kelvrasim
