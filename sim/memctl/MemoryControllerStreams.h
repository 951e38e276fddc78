#ifndef KELVRASIM_MEMCTL_MEMORYCONTROLLERSTREAMS_H
#define KELVRASIM_MEMCTL_MEMORYCONTROLLERSTREAMS_H

#include <cstdint>
#include <deque>
#include <string>

#include <boost/shared_ptr.hpp>

#include "sim/DynamicVarUInt.h"
#include "sim/Fifos.h"
#include "sim/ManagerBlockSync.h"
#include "sim/PullSync.h"
#include "sim/PushSync.h"
#include "sim/memctl/FifoConfig.h"
#include "sim/memctl/MemoryControllerConfig.h"
#include "sim/memctl/MemoryControllerRAM.h"

namespace kelvrasim {

// The kind of a memory-controller stream; stored, never interpreted by the
// streams themselves.
enum StreamType { INPUT_STREAM = 0, OUTPUT_STREAM = 1, COMMAND_STREAM = 2 };

// A stream of the memory controller: a FIFO of words with a push side and
// a pull side, named after both, that remembers whether the last command it
// executed carried the completion tag.
class FifoBackedStream {
public:
    FifoBackedStream(const std::string& pushPortName, const std::string& pullPortName, StreamType type);
    virtual ~FifoBackedStream();

    virtual Fifo& getFifo() = 0;
    // Forgets the tag of the last command.
    virtual void reset();
    // Called by the controller at the start of each of its cycles; nothing
    // here.
    virtual void newCycle();

    const std::string& getPushPortName() const { return m_pushPortName; }
    const std::string& getPullPortName() const { return m_pullPortName; }
    StreamType getType() const { return m_type; }
    bool isLastCommandTagged() const { return m_lastCommandTagged; }

protected:
    std::string m_pushPortName;
    std::string m_pullPortName;
    StreamType m_type;
    bool m_lastCommandTagged;
};

// A stream as a block of the design, so that other blocks connect to it by
// port name: one push input named after the push side (also the block
// name) and one pull output named after the pull side. Passive: its cycle
// does nothing; the memory controller moves its words. Every port argument
// is ignored. Simulation thread only.
class FifoBackedPushToPullStream : public FifoBackedStream,
                                   public ManagerBlockSync,
                                   public PushSinkSync,
                                   public PullSourceSync {
public:
    // The FIFO's failures name the stream: "Memory stream '<name>': ...".
    // Throws: SimException "Memory stream '<name>': the depth must be
    // positive, not 0" for a FIFO of depth 0.
    FifoBackedPushToPullStream(const std::string& pushPortName, const std::string& pullPortName, StreamType type,
                               const FifoConfig& fifo);
    ~FifoBackedPushToPullStream() override;

    Fifo& getFifo() override { return m_fifo; }
    // Empties the FIFO and clears the tag and done states.
    void reset() override;
    // Latches done: the FIFO is empty and the last command was tagged.
    void newCycle() override;

    // Appends the word to the FIFO.
    // Throws: SimException "Memory stream '<name>': cannot add a word to a
    // full fifo of depth <n>" (a FIFO fed by two connections that each saw
    // room for one word), and Fifo's failure for a word of another width.
    void pushInput(t_port_number port, const Data& word) override;
    // Whether the FIFO is full.
    bool isPushInputStalled(t_port_number port) const override;
    // Drops the oldest word.
    // Throws: SimException "Memory stream '<name>': cannot take a word from
    // an empty fifo" when there is none.
    void pullOutput(t_port_number port) override;
    // The oldest word.
    // Throws: as pullOutput.
    const Data& peekOutput(t_port_number port) const override;
    bool isPullOutputEmpty(t_port_number port) const override;
    // The done state latched by the last newCycle.
    bool isPullOutputDone(t_port_number port) const override;
    // Nothing; returns false.
    bool runCycle() override;

    uint64_t getNumberOfWordsFreeInFifo() const { return m_fifo.getCapacity() - m_fifo.getCount(); }
    uint64_t getNumberOfWordsInFifo() const { return m_fifo.getCount(); }
    uint64_t getCapacity() const { return m_fifo.getCapacity(); }
    bool isEmpty() const { return m_fifo.isEmpty(); }
    bool isFull() const { return m_fifo.isFull(); }
    // The oldest word; pop drops it.
    // Throws: as pullOutput.
    const Data& peek() const;
    void pop();

    t_port_number getPushPort() const { return m_pushPort; }
    t_port_number getPullPort() const { return m_pullPort; }
    // The name users know the stream by: the push side of a write stream,
    // the pull side of a read stream, the push side (the group) otherwise.
    const std::string& getStreamName() const;

protected:
    t_port_number m_pushPort;
    t_port_number m_pullPort;
    Fifo m_fifo;
    bool m_pullOutputDone;
};

// A data stream: the FIFO plus a queue of pending command words, filled by
// its group up to the group's command FIFO depth. Each command either moves
// bursts between the FIFO and the DRAM image or, with a burst count of 0,
// acts on the controller's flag register. The trace switches are read from
// the environment when the stream is made: "QOR_MCP_FLAGS_DEBUG" traces
// flag commands, "QOR_MCP_MEMCTRSTREAM_DEBUG" bursts (writes are checked by
// reading them back).
class InputOutputStream : public FifoBackedPushToPullStream {
public:
    // The command configuration gives the queue limit (its depth).
    InputOutputStream(const std::string& pushPortName, const std::string& pullPortName, StreamType type,
                      const FifoConfig& fifo, const FifoConfig& commandFifo);

    // Also empties the command queue.
    void reset() override;

    // A copy of the oldest queued command.
    // Throws: SimException "Command queue empty \n" when there is none.
    const Data getNextCommand() const;

    // Whether the next command can run now, given the flag register; an
    // empty queue is not ready. A burst command is ready when the FIFO has
    // room for (read) or holds (write) all of its bursts' words.
    // Throws: SimException "Memory stream '<name>': command of <n> bursts
    // of <B> words does not fit its FIFO of <capacity> words", which it
    // could never run.
    virtual bool isNextCommandValid(uint32_t flagRegister, MemoryControllerConfigPtr configuration) const = 0;
    // Runs the next command (all of its bursts) and removes it; returns
    // whether its completion tag was set.
    // Requires: isNextCommandValid with the same register is true.
    // Throws: SimException when it is not, when the configuration is
    // missing or does not match the stream, and the DRAM image's
    // out-of-bounds failures (the command and, on a write, the words of the
    // failing burst are then gone).
    virtual bool executeCommand(uint32_t& flagRegister, MemoryControllerRAMInterfacePtr ram,
                                MemoryControllerConfigPtr configuration) = 0;

    // Readiness of a flag command: BlockUntilFlagsSet waits until every
    // mask bit is set, BlockUntilFlagsCleared until every one is clear
    // (tracing "MCP BlockUntilFlags...: BLOCKED; ..." each time it finds
    // them not); the others are ready.
    // Throws: SimException when the command is not a flag command.
    bool isNextFlagCommandValid(uint32_t flagRegister, const Data& command) const;
    // ClearFlags and SetFlags change the register; the undefined codes
    // warn on standard output; the rest do nothing.
    // Throws: as isNextFlagCommandValid.
    void executeFlagCommand(uint32_t& flagRegister, const Data& command) const;

    // The group's side of the queue.
    std::size_t getCommandQueueSize() const { return m_commands.size(); }
    uint64_t getCommandQueueDepth() const { return m_commandQueueDepth; }
    bool isCommandQueueFull() const { return m_commands.size() >= m_commandQueueDepth; }
    // Appends a copy of the word; the group checks the limit first.
    void queueCommand(const Data& command) { m_commands.push_back(command); }

protected:
    // The FIFO words of a burst command's bursts: burst count times bus
    // words per burst.
    // Throws: the does-not-fit failure of isNextCommandValid.
    uint64_t commandWords(const Data& command, const MemoryControllerConfigPtr& configuration) const;
    // isNextCommandValid with the words a burst command can use: the free
    // words of a read stream, the stored words of a write stream.
    bool isReadyWith(uint32_t flagRegister, const MemoryControllerConfigPtr& configuration,
                     uint64_t availableWords) const;
    // Throws: SimException "Memory stream '<name>': no memory
    // configuration" for an empty pointer.
    void requireConfiguration(const MemoryControllerConfigPtr& configuration) const;
    // The checks before execution: configuration present and of this
    // stream's width, the stream ready.
    void checkExecution(uint32_t flagRegister, const MemoryControllerConfigPtr& configuration) const;
    // The burst shape (bus words per burst, bus width) after checking it
    // against the board's limits.
    void burstShape(const MemoryControllerConfig& configuration, uint64_t& words, uint64_t& width) const;
    // executeCommand of both data streams: the checks, then the oldest
    // command, a flag command or every burst of it through transferBurst;
    // returns and records its tag.
    bool runCommand(uint32_t& flagRegister, const MemoryControllerRAMInterfacePtr& ram,
                    const MemoryControllerConfigPtr& configuration);
    // Moves one burst of `words` bus words of `width` bits between the FIFO
    // and the image at the burst address.
    virtual void transferBurst(MemoryControllerRAMInterface& ram, uint64_t address, uint64_t words,
                               uint64_t width) = 0;

    std::deque<Data> m_commands;
    uint64_t m_commandQueueDepth;
    uint64_t m_commandFifoWidth;
    bool m_flagsDebug;
    bool m_streamDebug;
};

// A write stream: kernels push words; a command writes them to the DRAM
// image, one burst of bus words at a time, the first word in the least
// significant bits.
class FifoInputStream : public InputOutputStream {
public:
    FifoInputStream(const std::string& pushPortName, const std::string& pullPortName, StreamType type,
                    const FifoConfig& fifo, const FifoConfig& commandFifo);

    bool isNextCommandValid(uint32_t flagRegister, MemoryControllerConfigPtr configuration) const override;
    bool executeCommand(uint32_t& flagRegister, MemoryControllerRAMInterfacePtr ram,
                        MemoryControllerConfigPtr configuration) override;

protected:
    void transferBurst(MemoryControllerRAMInterface& ram, uint64_t address, uint64_t words,
                       uint64_t width) override;
};

// A read stream: a command reads bursts from the DRAM image into the FIFO,
// least significant bus word first; kernels pull them. Its pull side is
// done once the FIFO is empty after a tagged command.
class FifoOutputStream : public InputOutputStream {
public:
    FifoOutputStream(const std::string& pushPortName, const std::string& pullPortName, StreamType type,
                     const FifoConfig& fifo, const FifoConfig& commandFifo);

    bool isNextCommandValid(uint32_t flagRegister, MemoryControllerConfigPtr configuration) const override;
    bool executeCommand(uint32_t& flagRegister, MemoryControllerRAMInterfacePtr ram,
                        MemoryControllerConfigPtr configuration) override;

protected:
    void transferBurst(MemoryControllerRAMInterface& ram, uint64_t address, uint64_t words,
                       uint64_t width) override;
};

// The command stream of a group: a FIFO of command words that its group
// distributes to the stream queues.
class FifoCommandStream : public FifoBackedPushToPullStream {
public:
    FifoCommandStream(const std::string& pushPortName, const std::string& pullPortName, StreamType type,
                      const FifoConfig& fifo);
    ~FifoCommandStream() override;
};

typedef boost::shared_ptr<InputOutputStream> InputOutputStreamPtr;
typedef boost::shared_ptr<FifoInputStream> FifoInputStreamPtr;
typedef boost::shared_ptr<FifoOutputStream> FifoOutputStreamPtr;
typedef boost::shared_ptr<FifoCommandStream> FifoCommandStreamPtr;

} // namespace kelvrasim

#endif
