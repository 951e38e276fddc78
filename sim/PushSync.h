#ifndef KELVRASIM_PUSHSYNC_H
#define KELVRASIM_PUSHSYNC_H

#include <atomic>
#include <string>

#include "sim/Connection.h"
#include "sim/DynamicVarUInt.h"

namespace kelvrasim {

class PushSourceSync;
class PushSinkSync;

// One push stream: a source's output joined to a sink's input. It holds the
// word the source pushed in this cycle until the next update pass delivers
// it, and the sink's stall state as that pass latched it. The flags are
// atomic so that the runner may abort connections while the simulation
// thread runs; relaxed order is enough, the thread acts on them in its next
// pass.
class PushConnection : public Connection {
public:
    PushConnection(PushSourceSync& source, t_port_number sourcePort, PushSinkSync& sink,
                   t_port_number sinkPort);

    std::unique_ptr<Connection> clone() const override;

    bool isValid() const { return m_valid.load(std::memory_order_relaxed); }
    void setValid(bool valid) { m_valid.store(valid, std::memory_order_relaxed); }
    bool isStalled() const { return m_stalled.load(std::memory_order_relaxed); }
    void setStalled(bool stalled) { m_stalled.store(stalled, std::memory_order_relaxed); }

    PushSourceSync& m_source;
    const t_port_number m_source_port;
    PushSinkSync& m_sink;
    const t_port_number m_sink_port;
    // Not a number until the first push, whose width it keeps from then on;
    // later pushes copy into its limbs without allocating.
    Data m_word;

private:
    std::atomic<bool> m_valid;
    std::atomic<bool> m_stalled;
};

// The port bookkeeping shared by both sides of push streams.
class PushSync : public PortTable<PushConnection> {
public:
    typedef kelvrasim::PushConnection PushConnection;
};

// The side of a block that pushes words out. The block pushes at most one
// word per output and cycle, and only while the output is not stalled; the
// runner's update pass at the start of the next cycle delivers it.
// Ports are registered and connected while the design is built; the rest is
// used on the simulation thread.
class PushSourceSync : public PushSync {
public:
    PushSourceSync();
    virtual ~PushSourceSync();

    // Whether the output will push no more words; false unless a block
    // overrides it. Sinks ask it at any time through isPushInputDone.
    virtual bool isPushOutputDone(t_port_number port) const;

    // Registers an output; returns its number. An empty name is stored as
    // "anon_input".
    t_port_number registerPushOutput(const std::string& name);
    // The output's name, or the empty string for an unregistered number.
    std::string getPushOutputName(t_port_number port) const;

    // Joins this block's output to the sink's input; returns the connection.
    // Throws: SimException "Not a valid port: %1%", "Not a valid remote
    // port: %1%" or "Cannot re-connect output; Port: %1%". A sink input that
    // already has a connection is taken over.
    t_connection_handle connectPushOutput(t_port_number port, PushSinkSync& sink, t_port_number sinkPort);
    // The same by names; the lowest-numbered port of a name is taken.
    // Throws: SimException "Invalid output: %1%" or "invalid destination
    // input name %1%", or as above.
    t_connection_handle connectPushOutput(const std::string& output, PushSinkSync& sink,
                                          const std::string& input);

    // Offers a word on an output for delivery at the next update pass.
    // Throws: SimException when the output is stalled, already holds a word
    // this cycle, is not connected, or the word's width differs from the
    // first word pushed on it; the connection is then unchanged.
    void pushOutput(t_port_number port, const Data& word);
    // The sink's stall state latched by the last update pass.
    // Throws: SimException when the output is not connected.
    bool isPushOutputStalled(t_port_number port) const { return connectedOutput(port).isStalled(); }

    // Runner only. Delivers every waiting word, then latches each sink's
    // stall state; returns whether a word moved. A block with no connected
    // output is skipped.
    // Throws: SimException "Output not connected; Port: %1%" when one output
    // of a connected block is not, and whatever a sink's pushInput throws.
    bool updateConnections();
    // Runner only. Drops waiting words; outputs read as stalled until the
    // next update pass.
    void resetConnections();
    // Runner only. Clears every flag: nothing waiting, nothing stalled.
    void abortConnections();

private:
    // Asked several times a cycle, so the test stays inline.
    PushConnection& connectedOutput(t_port_number port) const
    {
        PushConnection* connection = connectionAt(port);
        if (!connection)
            throwNotConnected(port);
        return *connection;
    }
    [[noreturn]] static void throwNotConnected(t_port_number port);
};

// The side of a block that receives pushed words. The block says per input
// whether it stalls and accepts the words the update pass delivers.
class PushSinkSync : public PushSync {
public:
    PushSinkSync();
    virtual ~PushSinkSync();

    // Whether the input refuses words; latched by the update pass after its
    // delivery, for the source to see during the next cycle.
    virtual bool isPushInputStalled(t_port_number port) const = 0;
    // Receives a word in the update pass.
    virtual void pushInput(t_port_number port, const Data& word) = 0;

    // Registers an input; returns its number. An empty name is stored as
    // "anon_input".
    t_port_number registerPushInput(const std::string& name);
    // The input's name, or the empty string for an unregistered number.
    std::string getPushInputName(t_port_number port) const;

    // Whether the input will receive no more words: no word waits on the
    // connection and the connected source, asked now and not latched, says
    // its output is done.
    // Throws: SimException "Input not connected: %1%" when the input is not.
    bool isPushInputDone(t_port_number port) const;

private:
    friend class PushSourceSync;
};

// One side of a stream loop, standing where a push sink is expected: the
// design's connect step joins the source directly to getTarget() instead.
// It carries no words itself.
class LoopPushSourceSync : public PushSinkSync {
public:
    LoopPushSourceSync(PushSinkSync& target, const std::string& targetPort);

    // The endpoint the loop really feeds, and the name of its input.
    PushSinkSync& getTarget() const { return m_target; }
    const std::string& getTargetPort() const { return m_target_port; }

    // A loop endpoint has no ports of its own to carry words.
    // Throws: SimException always.
    bool isPushInputStalled(t_port_number port) const override;
    void pushInput(t_port_number port, const Data& word) override;

private:
    PushSinkSync& m_target;
    std::string m_target_port;
};

// The other side of a stream loop, standing where a push source is expected;
// the connect step makes no connection from it.
class LoopPushSinkSync : public PushSourceSync {
};

} // namespace kelvrasim

#endif
