/*
 * Implements the push handshake between blocks. A source's pushOutput parks one word per output on
 * the shared PushConnection. The runner's updateConnections then hands that word to the sink's
 * pushInput and latches the sink's stall answer for the next cycle. resetConnections and
 * abortConnections set the flags for the start and the end of a run. A sink learns whether its
 * input is done through the connection, so a word still parked there keeps the input from
 * reporting done. Loop endpoints only refuse traffic.
 */
#include "sim/PushSync.h"

#include <boost/make_shared.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

// ------------------------------------------------------------- connection

PushConnection::PushConnection(PushSourceSync& source, t_port_number sourcePort, PushSinkSync& sink,
                               t_port_number sinkPort)
    : m_source(source), m_source_port(sourcePort), m_sink(sink), m_sink_port(sinkPort),
      m_valid(false), m_stalled(false)
{
}

// The copy joins the same blocks and ports and takes over the parked word and both flags, so a
// cloned connection resumes in the same mid-cycle state.
std::unique_ptr<Connection> PushConnection::clone() const
{
    std::unique_ptr<PushConnection> copy(new PushConnection(m_source, m_source_port, m_sink, m_sink_port));
    copy->m_word = m_word;
    copy->setValid(isValid());
    copy->setStalled(isStalled());
    return std::unique_ptr<Connection>(copy.release());
}

// ----------------------------------------------------------------- source

PushSourceSync::PushSourceSync() {}

PushSourceSync::~PushSourceSync() {}

bool PushSourceSync::isPushOutputDone(t_port_number) const { return false; }

t_port_number PushSourceSync::registerPushOutput(const std::string& name) { return addPort(name); }

std::string PushSourceSync::getPushOutputName(t_port_number port) const { return portName(port); }

t_connection_handle PushSourceSync::connectPushOutput(t_port_number port, PushSinkSync& sink,
                                                      t_port_number sinkPort)
{
    prepareConnect(port, sink, sinkPort);
    // prepareConnect has run first; an output that already has a connection is refused here, while
    // the sink's slot below is simply overwritten.
    if (m_connections[port])
        SIM_THROW(SimException(boost::format("Cannot re-connect output; Port: %1%") % port));
    // One object is stored in both port tables, so the flags and parked word the source sets are
    // exactly what isPushInputDone reads on the sink side.
    ConnectionPtr connection = boost::make_shared<PushConnection>(*this, port, sink, sinkPort);
    m_connections[port] = connection;
    sink.m_connections[sinkPort] = connection;
    return connection;
}

t_connection_handle PushSourceSync::connectPushOutput(const std::string& output, PushSinkSync& sink,
                                                      const std::string& input)
{
    t_port_number port, sinkPort;
    findPorts(output, sink, input, "Invalid output: %1%", "invalid destination input name %1%", port, sinkPort);
    return connectPushOutput(port, sink, sinkPort);
}

void PushSourceSync::throwNotConnected(t_port_number port)
{
    SIM_THROW(SimException(boost::format("Output not connected; Port: %1%") % port));
}

void PushSourceSync::pushOutput(t_port_number port, const Data& word)
{
    PushConnection& connection = connectedOutput(port);
    // Stall is tested before the double-push check, so an output that is both stalled and holding
    // a word reports the stall.
    if (connection.isStalled())
        SIM_THROW(SimException(boost::format("Tried to push to stalled output port: %1%") % port));
    if (connection.isValid())
        SIM_THROW(SimException(boost::format("Tried to double push to output port: %1%") % port));
    // The word first: if the copy fails (a width other than the first
    // word's), nothing is marked for delivery.
    connection.m_word = word;
    connection.setValid(true);
}

bool PushSourceSync::updateConnections()
{
    bool moved = false;
    // Every port goes through connectedOutput, so a port without a connection throws here rather
    // than being passed over.
    for (t_port_number port = 0; port < m_connections.size(); ++port) {
        PushConnection& connection = connectedOutput(port);
        if (connection.isValid()) {
            // Delivery comes before the stall query, so the latched state already counts the word
            // just delivered: a sink with one free slot takes it, then reports stalled, and the
            // source holds off during the next cycle.
            connection.m_sink.pushInput(connection.m_sink_port, connection.m_word);
            connection.setValid(false);
            moved = true;
        }
        connection.setStalled(connection.m_sink.isPushInputStalled(connection.m_sink_port));
    }
    return moved;
}

void PushSourceSync::resetConnections()
{
    for (const ConnectionPtr& connection : m_connections)
        if (connection) {
            connection->setValid(false);
            // Stalled until the first update pass asks each sink, so no block pushes before the
            // real stall state is known.
            connection->setStalled(true);
        }
}

void PushSourceSync::abortConnections()
{
    for (const ConnectionPtr& connection : m_connections)
        if (connection) {
            connection->setValid(false);
            connection->setStalled(false);
        }
}

// ------------------------------------------------------------------- sink

PushSinkSync::PushSinkSync() {}

PushSinkSync::~PushSinkSync() {}

t_port_number PushSinkSync::registerPushInput(const std::string& name) { return addPort(name); }

std::string PushSinkSync::getPushInputName(t_port_number port) const { return portName(port); }

bool PushSinkSync::isPushInputDone(t_port_number port) const
{
    const PushConnection* connection = connectionAt(port);
    if (!connection)
        SIM_THROW(SimException(boost::format("Input not connected: %1%") % portName(port)));
    // A word still waiting on the connection has not reached this input:
    // a source that reports done in the cycle of its last push must not
    // make the sink done before that word arrives.
    if (connection->isValid())
        return false;
    // Asked live on every call, unlike the stall state, which only the update pass latches.
    return connection->m_source.isPushOutputDone(connection->m_source_port);
}

// ------------------------------------------------------------------- loop

LoopPushSourceSync::LoopPushSourceSync(PushSinkSync& target, const std::string& targetPort)
    : m_target(target), m_target_port(targetPort)
{
}

namespace {

[[noreturn]] void refuseLoopPort(t_port_number port)
{
    SIM_THROW(SimException(boost::format("Stream loop endpoint carries no words (port %1%)") % port));
}

} // namespace

// refuseLoopPort never returns, so no return value is needed.
bool LoopPushSourceSync::isPushInputStalled(t_port_number port) const { refuseLoopPort(port); }

void LoopPushSourceSync::pushInput(t_port_number port, const Data&) { refuseLoopPort(port); }

} // namespace kelvrasim
