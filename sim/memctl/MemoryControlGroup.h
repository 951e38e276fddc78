#ifndef KELVRASIM_MEMCTL_MEMORYCONTROLGROUP_H
#define KELVRASIM_MEMCTL_MEMORYCONTROLGROUP_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "sim/DynamicVarUInt.h"
#include "sim/memctl/FifoConfig.h"
#include "sim/memctl/MemoryControllerStreams.h"

namespace kelvrasim {

// One command channel of the memory controller and the data streams its
// commands drive. Command words arrive through the push side of the
// group's command stream (named after the group), whose FIFO buffers them
// until fetchAndQueueCommands distributes them, or straight from a command
// proxy through pushCommand. A word goes to the queue of the stream its
// one-hot select names: the read streams are numbered first, in the order
// they were added, then the write streams.
// Built while the design is built; afterwards used on the simulation
// thread only.
class MemoryControlGroup {
public:
    // Makes the command stream: push side the group name, pull side
    // "CTRL_<index>", the command FIFO's shape. The data configuration
    // shapes every data stream; the command configuration's depth limits
    // every stream's command queue.
    // Throws: SimException for a command FIFO of depth 0.
    MemoryControlGroup(std::string name, int32_t index, const FifoConfig& dataFifo, const FifoConfig& commandFifo);
    virtual ~MemoryControlGroup();

    MemoryControlGroup(const MemoryControlGroup&) = delete;
    MemoryControlGroup& operator=(const MemoryControlGroup&) = delete;

    int32_t getIndex() const { return m_index; }
    // The group name, which is also the name of its command stream.
    const std::string& getCommandStreamName() const { return m_name; }
    // "CTRL_" and the group index.
    std::string getInternalCommandStreamName() const;
    const FifoCommandStreamPtr& getCommandStream() const { return m_commandStream; }

    // Adds a write stream: push side the stream name, pull side
    // "INPUT_<group>_<index>".
    // Throws: SimException for a data FIFO of depth 0.
    FifoInputStreamPtr addInputStream(const std::string& name);
    // Adds a read stream: push side "OUTPUT_<group>_<index>", pull side the
    // stream name.
    // Throws: as addInputStream.
    FifoOutputStreamPtr addOutputStream(const std::string& name);
    // The first read stream whose pull side, or write stream whose push
    // side, has the name; false (and stream untouched) when there is none.
    bool hasOutputStream(const std::string& name, FifoOutputStreamPtr& stream) const;
    bool hasInputStream(const std::string& name, FifoInputStreamPtr& stream) const;

    // The stream the word's select names.
    // Throws: SimException "Command word <hex> selects no stream" for a
    // select of 0, "Group '<name>': command selects stream #<i>, but the
    // group has <n> streams" beyond the last one.
    InputOutputStreamPtr getStream(const Data& word) const;
    // Routes one word; returns false, changing nothing, while the selected
    // stream's queue is full. A word that selects no stream is a null
    // command: reported ("Group '<name>' received NULL command.") and
    // dropped. A queued word is reported with its fields ("Group '<name>'
    // queued command: ...").
    // Throws: as getStream.
    bool pushCommand(const Data& word);
    // Offers the command FIFO's words to pushCommand, oldest first, until
    // one must wait; returns whether any was consumed.
    // Throws: as getStream (the offending word stays in the FIFO).
    bool fetchAndQueueCommands();
    // Whether any stream's command queue is full.
    bool isCommandInputStalled() const;
    // newCycle of every read stream, then of every write stream.
    void newCycle();
    // Empties the command stream, then every read and every write stream.
    void reset();

    void addOutputStreamsToVector(std::vector<InputOutputStreamPtr>& streams) const;
    void addInputStreamsToVector(std::vector<InputOutputStreamPtr>& streams) const;

private:
    FifoConfig m_dataFifoConfig;
    FifoConfig m_commandFifoConfig;
    int32_t m_index;
    std::string m_name;
    // Per stream, in order of adding: (stream name, internal side's name).
    std::vector<std::pair<std::string, std::string>> m_inputNames;
    std::vector<std::pair<std::string, std::string>> m_outputNames;
    FifoCommandStreamPtr m_commandStream;
    std::vector<FifoOutputStreamPtr> m_outputStreams;
    std::vector<FifoInputStreamPtr> m_inputStreams;
};

typedef boost::shared_ptr<MemoryControlGroup> MemoryControlGroupPtr;

} // namespace kelvrasim

#endif
