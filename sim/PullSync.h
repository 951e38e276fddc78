#ifndef KELVRASIM_PULLSYNC_H
#define KELVRASIM_PULLSYNC_H

#include <atomic>
#include <string>

#include "sim/Connection.h"
#include "sim/DynamicVarUInt.h"

namespace kelvrasim {

class PullSourceSync;
class PullSinkSync;

// One pull stream: a sink's input joined to a source's output. It records
// that the sink took the source's current word in this cycle, so that the
// next update pass drops that word from the source, and the source's empty
// and done states as that pass latched them. The flags are atomic so that
// the runner may abort connections while the simulation thread runs.
class PullConnection : public Connection {
public:
    PullConnection(PullSourceSync& source, t_port_number sourcePort, PullSinkSync& sink,
                   t_port_number sinkPort);

    std::unique_ptr<Connection> clone() const override;

    bool isPulled() const { return m_pulled.load(std::memory_order_relaxed); }
    void setPulled(bool pulled) { m_pulled.store(pulled, std::memory_order_relaxed); }
    bool isEmpty() const { return m_empty.load(std::memory_order_relaxed); }
    void setEmpty(bool empty) { m_empty.store(empty, std::memory_order_relaxed); }
    bool isDone() const { return m_done.load(std::memory_order_relaxed); }
    void setDone(bool done) { m_done.store(done, std::memory_order_relaxed); }

    PullSourceSync& m_source;
    const t_port_number m_source_port;
    PullSinkSync& m_sink;
    const t_port_number m_sink_port;

private:
    std::atomic<bool> m_pulled;
    std::atomic<bool> m_empty;
    std::atomic<bool> m_done;
};

// The port bookkeeping shared by both sides of pull streams.
class PullSync : public PortTable<PullConnection> {
public:
    typedef kelvrasim::PullConnection PullConnection;
};

// The side of a block whose words are pulled: it shows its current front
// word per output, drops it when asked and says whether it has none or will
// have no more.
class PullSourceSync : public PullSync {
public:
    PullSourceSync();
    virtual ~PullSourceSync();

    // The current front word of an output; valid until pullOutput drops it.
    virtual const Data& peekOutput(t_port_number port) const = 0;
    // Drops the front word; called by the update pass after a sink took it.
    virtual void pullOutput(t_port_number port) = 0;
    // Whether the output has no word now.
    virtual bool isPullOutputEmpty(t_port_number port) const = 0;
    // Whether the output will have no more words; false unless overridden.
    virtual bool isPullOutputDone(t_port_number port) const;

    // Registers an output; returns its number. An empty name is stored as
    // "anon_input".
    t_port_number registerPullOutput(const std::string& name);
    // The output's name, or the empty string for an unregistered number.
    std::string getPullOutputName(t_port_number port) const;

private:
    friend class PullSinkSync;
};

// The side of a block that pulls words in. The block takes at most one word
// per input and cycle, and only from an input not latched empty; the
// runner's update pass at the start of the next cycle consumes it at the
// source. Ports are registered and connected while the design is built; the
// rest is used on the simulation thread.
class PullSinkSync : public PullSync {
public:
    PullSinkSync();
    virtual ~PullSinkSync();

    // Registers an input; returns its number. An empty name is stored as
    // "anon_input".
    t_port_number registerPullInput(const std::string& name);
    // The input's name, or the empty string for an unregistered number.
    std::string getPullInputName(t_port_number port) const;

    // Joins this block's input to the source's output; returns the
    // connection.
    // Throws: SimException "Not a valid port: %1%", "Not a valid remote
    // port: %1%" or "Cannot re-connect input: %1%". A source output that
    // already has a connection is taken over.
    t_connection_handle connectPullInput(t_port_number port, PullSourceSync& source, t_port_number sourcePort);
    // The same by names; the lowest-numbered port of a name is taken.
    // Throws: SimException "Invalid input: %1%" or "Invalid source output
    // name %1%", or as above.
    t_connection_handle connectPullInput(const std::string& input, PullSourceSync& source,
                                         const std::string& output);

    // Takes the source's current word; the source drops it at the next
    // update pass. The reference is valid until then. Done is not consulted.
    // Throws: SimException when the input is latched empty, was already
    // pulled this cycle or is not connected; nothing is then changed.
    const Data& pullInput(t_port_number port)
    {
        PullConnection& connection = connectedInput(port);
        if (connection.isEmpty() || connection.isPulled())
            refusePull(connection, port);
        // The word first: a source that fails to show one leaves the input
        // unpulled.
        const Data& word = connection.m_source.peekOutput(connection.m_source_port);
        connection.setPulled(true);
        return word;
    }
    // The source's states latched by the last update pass.
    // Throws: SimException when the input is not connected.
    bool isPullInputEmpty(t_port_number port) const { return connectedInput(port).isEmpty(); }
    bool isPullInputDone(t_port_number port) const { return connectedInput(port).isDone(); }

    // Runner only. Consumes every word pulled in the last cycle at its
    // source, then latches each source's empty and done states; returns
    // whether a word moved. A block with no connected input is skipped.
    // Throws: SimException "Input not connected: %1%" when one input of a
    // connected block is not, and whatever a source throws.
    bool updateConnections();
    // Runner only. Forgets pulls; inputs read as empty and not done until
    // the next update pass.
    void resetConnections();
    // Runner only. Clears every flag: not pulled, not empty, not done.
    void abortConnections();

private:
    // Asked several times a cycle, so the test stays inline.
    PullConnection& connectedInput(t_port_number port) const
    {
        PullConnection* connection = connectionAt(port);
        if (!connection)
            throwNotConnected(port);
        return *connection;
    }
    [[noreturn]] void throwNotConnected(t_port_number port) const;
    // The failure of a pull from an input latched empty or pulled already.
    [[noreturn]] void refusePull(const PullConnection& connection, t_port_number port) const;
};

// One side of a stream loop, standing where a pull sink is expected: the
// design's connect step joins the source directly to getTarget() instead.
class LoopPullSourceSync : public PullSinkSync {
public:
    LoopPullSourceSync(PullSinkSync& target, const std::string& targetPort);

    // The endpoint the loop really feeds, and the name of its input.
    PullSinkSync& getTarget() const { return m_target; }
    const std::string& getTargetPort() const { return m_target_port; }

private:
    PullSinkSync& m_target;
    std::string m_target_port;
};

// The other side of a stream loop, standing where a pull source is expected;
// the connect step makes no connection from it. It carries no words itself.
class LoopPullSinkSync : public PullSourceSync {
public:
    // A loop endpoint has no ports of its own to carry words.
    // Throws: SimException always.
    const Data& peekOutput(t_port_number port) const override;
    void pullOutput(t_port_number port) override;
    bool isPullOutputEmpty(t_port_number port) const override;
};

} // namespace kelvrasim

#endif
