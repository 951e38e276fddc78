/*
 * Bundles one index's command FIFO with a group's read (output) and write (input) FIFO streams and
 * routes command words to them. Streams are added after construction and share the group's data
 * and command FIFO shapes. A command word's stream-select field counts the outputs first, in the
 * order they were added, then the inputs. fetchAndQueueCommands moves words from the command FIFO
 * into the selected streams' command queues in order. newCycle and reset pass on to every stream,
 * and reset also clears the command FIFO.
 */
#include "sim/memctl/MemoryControlGroup.h"

#include <iostream>

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include "sim/SimException.h"
#include "sim/memctl/MemoryControllerCommand.h"

namespace kelvrasim {

MemoryControlGroup::MemoryControlGroup(std::string name, int32_t index, const FifoConfig& dataFifo,
                                       const FifoConfig& commandFifo)
    : m_dataFifoConfig(dataFifo), m_commandFifoConfig(commandFifo), m_index(index), m_name(name)
{
    // Only the command FIFO is built here, with the command FIFO shape and the internal name
    // CTRL_<index>.
    m_commandStream = boost::make_shared<FifoCommandStream>(getCommandStreamName(), getInternalCommandStreamName(),
                                                            COMMAND_STREAM, m_commandFifoConfig);
}

MemoryControlGroup::~MemoryControlGroup() {}

std::string MemoryControlGroup::getInternalCommandStreamName() const
{
    return "CTRL_" + boost::lexical_cast<std::string>(m_index);
}

FifoInputStreamPtr MemoryControlGroup::addInputStream(const std::string& name)
{
    const std::string internal = "INPUT_" + m_name + "_" + boost::lexical_cast<std::string>(m_index);
    FifoInputStreamPtr stream =
        boost::make_shared<FifoInputStream>(name, internal, INPUT_STREAM, m_dataFifoConfig, m_commandFifoConfig);
    // The stream's position in m_inputStreams, after all output streams, is its number in command
    // words. m_inputNames supplies the count that getStream uses.
    m_inputNames.push_back(std::make_pair(name, internal));
    m_inputStreams.push_back(stream);
    return stream;
}

FifoOutputStreamPtr MemoryControlGroup::addOutputStream(const std::string& name)
{
    const std::string internal = "OUTPUT_" + m_name + "_" + boost::lexical_cast<std::string>(m_index);
    // For outputs the internal name goes first and the caller's name second, the reverse of
    // addInputStream. hasOutputStream matches the caller's name on the pull side.
    FifoOutputStreamPtr stream =
        boost::make_shared<FifoOutputStream>(internal, name, OUTPUT_STREAM, m_dataFifoConfig, m_commandFifoConfig);
    m_outputNames.push_back(std::make_pair(name, internal));
    m_outputStreams.push_back(stream);
    return stream;
}

namespace {

// The first stream of the list whose side named by `side` has the name.
template <class StreamPtr>
bool findStream(const std::vector<StreamPtr>& streams, const std::string& name,
                const std::string& (FifoBackedStream::*side)() const, StreamPtr& found)
{
    // Linear scan: with duplicate names the stream added first wins, and found is left unchanged
    // when nothing matches.
    for (const StreamPtr& candidate : streams)
        if (((*candidate).*side)() == name) {
            found = candidate;
            return true;
        }
    return false;
}

} // namespace

bool MemoryControlGroup::hasOutputStream(const std::string& name, FifoOutputStreamPtr& stream) const
{
    return findStream(m_outputStreams, name, &FifoBackedStream::getPullPortName, stream);
}

bool MemoryControlGroup::hasInputStream(const std::string& name, FifoInputStreamPtr& stream) const
{
    return findStream(m_inputStreams, name, &FifoBackedStream::getPushPortName, stream);
}

InputOutputStreamPtr MemoryControlGroup::getStream(const Data& word) const
{
    // Example with two output streams and one input stream: selects 0 and 1 reach the outputs, 2
    // reaches the input, and 3 throws naming 3 streams.
    const std::size_t number = MemoryControllerCommand::getStreamSelect(word);
    const std::size_t readStreams = m_outputNames.size();
    if (number < readStreams)
        return m_outputStreams[number];
    if (number < readStreams + m_inputNames.size())
        return m_inputStreams[number - readStreams];
    SIM_THROW(SimException(boost::format("Group '%1%': command selects stream #%2%, but the group has %3% streams")
                           % m_name % number % (readStreams + m_inputNames.size())));
}

bool MemoryControlGroup::pushCommand(const Data& word)
{
    // A word that selects no stream is logged and reported as handled, so it is popped and never
    // blocks the command FIFO.
    if (MemoryControllerCommand::getStreamSelectOneHotValue(word) == 0) {
        std::cout << "Group '" << m_name << "' received NULL command." << std::endl;
        return true;
    }
    const InputOutputStreamPtr stream = getStream(word);
    // Returning false leaves the word with the caller; nothing is queued or printed.
    if (stream->isCommandQueueFull())
        return false;
    stream->queueCommand(word);
    std::cout << "Group '" << m_name << "' queued command: ";
    MemoryControllerCommand::print(word);
    std::cout << std::endl;
    return true;
}

bool MemoryControlGroup::fetchAndQueueCommands()
{
    FifoCommandStream& commands = *m_commandStream;
    bool consumed = false;
    // Strictly in order: a word that must wait holds back every later one.
    while (!commands.isEmpty() && pushCommand(commands.peek())) {
        commands.pop();
        consumed = true;
    }
    return consumed;
}

bool MemoryControlGroup::isCommandInputStalled() const
{
    // Reports a stall when any stream's command queue is full, not only the queue the next command
    // would select.
    for (const FifoInputStreamPtr& stream : m_inputStreams)
        if (stream->isCommandQueueFull())
            return true;
    for (const FifoOutputStreamPtr& stream : m_outputStreams)
        if (stream->isCommandQueueFull())
            return true;
    return false;
}

void MemoryControlGroup::newCycle()
{
    // Outputs step before inputs.
    for (const FifoOutputStreamPtr& stream : m_outputStreams)
        stream->newCycle();
    for (const FifoInputStreamPtr& stream : m_inputStreams)
        stream->newCycle();
}

void MemoryControlGroup::reset()
{
    m_commandStream->reset();
    for (const FifoOutputStreamPtr& stream : m_outputStreams)
        stream->reset();
    for (const FifoInputStreamPtr& stream : m_inputStreams)
        stream->reset();
}

void MemoryControlGroup::addOutputStreamsToVector(std::vector<InputOutputStreamPtr>& streams) const
{
    // Appends without clearing, so a caller can gather the streams of several groups into one
    // vector.
    streams.insert(streams.end(), m_outputStreams.begin(), m_outputStreams.end());
}

void MemoryControlGroup::addInputStreamsToVector(std::vector<InputOutputStreamPtr>& streams) const
{
    streams.insert(streams.end(), m_inputStreams.begin(), m_inputStreams.end());
}

} // namespace kelvrasim
