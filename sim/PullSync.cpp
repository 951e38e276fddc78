/*
 * Implements pull streams, where a sink port takes words from a source port through one shared
 * PullConnection. The connection holds three flags: whether the sink has pulled, whether the
 * source is empty, and whether the source is done. Connecting is done from the sink side, which
 * makes one connection and stores it at both ports. updateConnections hands each pending pull to
 * the source and refreshes the empty and done flags. resetConnections and abortConnections put the
 * flags into fixed states, and loop endpoints throw on any word access.
 */
#include "sim/PullSync.h"

#include <boost/make_shared.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

// ------------------------------------------------------------- connection

PullConnection::PullConnection(PullSourceSync& source, t_port_number sourcePort, PullSinkSync& sink,
                               t_port_number sinkPort)
    : m_source(source), m_source_port(sourcePort), m_sink(sink), m_sink_port(sinkPort),
      m_pulled(false), m_empty(false), m_done(false)
{
}

std::unique_ptr<Connection> PullConnection::clone() const
{
    // The copy links the same source and sink objects and ports, but carries flags of its own,
    // copied from this connection's.
    std::unique_ptr<PullConnection> copy(new PullConnection(m_source, m_source_port, m_sink, m_sink_port));
    copy->setPulled(isPulled());
    copy->setEmpty(isEmpty());
    copy->setDone(isDone());
    return std::unique_ptr<Connection>(copy.release());
}

// ----------------------------------------------------------------- source

PullSourceSync::PullSourceSync() {}

PullSourceSync::~PullSourceSync() {}

// By default a source is never done.
bool PullSourceSync::isPullOutputDone(t_port_number) const { return false; }

t_port_number PullSourceSync::registerPullOutput(const std::string& name) { return addPort(name); }

std::string PullSourceSync::getPullOutputName(t_port_number port) const { return portName(port); }

// ------------------------------------------------------------------- sink

PullSinkSync::PullSinkSync() {}

PullSinkSync::~PullSinkSync() {}

t_port_number PullSinkSync::registerPullInput(const std::string& name) { return addPort(name); }

std::string PullSinkSync::getPullInputName(t_port_number port) const { return portName(port); }

t_connection_handle PullSinkSync::connectPullInput(t_port_number port, PullSourceSync& source,
                                                   t_port_number sourcePort)
{
    prepareConnect(port, source, sourcePort);
    // A sink port takes one connection; connecting it again throws and keeps the existing link.
    if (m_connections[port])
        SIM_THROW(SimException(boost::format("Cannot re-connect input: %1%") % portName(port)));
    ConnectionPtr connection = boost::make_shared<PullConnection>(source, sourcePort, *this, port);
    // The same object is stored at both ends, so flags set on either side are seen by the other.
    m_connections[port] = connection;
    source.m_connections[sourcePort] = connection;
    return connection;
}

t_connection_handle PullSinkSync::connectPullInput(const std::string& input, PullSourceSync& source,
                                                   const std::string& output)
{
    t_port_number port, sourcePort;
    findPorts(input, source, output, "Invalid input: %1%", "Invalid source output name %1%", port, sourcePort);
    return connectPullInput(port, source, sourcePort);
}

void PullSinkSync::throwNotConnected(t_port_number port) const
{
    SIM_THROW(SimException(boost::format("Input not connected: %1%") % portName(port)));
}

// When the input is empty, the message reports an empty pull even if the input was also pulled
// already; otherwise it reports a second pull.
void PullSinkSync::refusePull(const PullConnection& connection, t_port_number port) const
{
    if (connection.isEmpty())
        SIM_THROW(SimException(boost::format("Tried to pull from empty input: %1%") % portName(port)));
    SIM_THROW(SimException(boost::format("Tried to double pull from input: %1%") % portName(port)));
}

bool PullSinkSync::updateConnections()
{
    bool moved = false;
    for (t_port_number port = 0; port < m_connections.size(); ++port) {
        PullConnection& connection = connectedInput(port);
        PullSourceSync& source = connection.m_source;
        // A pull the sink made is delivered to the source now and the flag cleared, so the sink
        // may pull again next cycle.
        if (connection.isPulled()) {
            source.pullOutput(connection.m_source_port);
            connection.setPulled(false);
            moved = true;
        }
        // The flags are read after any pull is delivered, so they describe the source's next word.
        connection.setEmpty(source.isPullOutputEmpty(connection.m_source_port));
        connection.setDone(source.isPullOutputDone(connection.m_source_port));
    }
    // True when at least one pull was delivered.
    return moved;
}

void PullSinkSync::resetConnections()
{
    for (const ConnectionPtr& connection : m_connections)
        if (connection) {
            connection->setPulled(false);
            // Reset leaves each input empty and not done, so the sink sees no word until
            // updateConnections reads the source again.
            connection->setEmpty(true);
            connection->setDone(false);
        }
}

void PullSinkSync::abortConnections()
{
    for (const ConnectionPtr& connection : m_connections)
        if (connection) {
            connection->setPulled(false);
            // Unlike reset, abort marks each input not empty.
            connection->setEmpty(false);
            connection->setDone(false);
        }
}

// ------------------------------------------------------------------- loop

LoopPullSourceSync::LoopPullSourceSync(PullSinkSync& target, const std::string& targetPort)
    : m_target(target), m_target_port(targetPort)
{
}

namespace {

[[noreturn]] void refuseLoopPort(t_port_number port)
{
    // The message gives only the port number.
    SIM_THROW(SimException(boost::format("Stream loop endpoint carries no words (port %1%)") % port));
}

} // namespace

// refuseLoopPort never returns, so no reference is ever produced.
const Data& LoopPullSinkSync::peekOutput(t_port_number port) const { refuseLoopPort(port); }

void LoopPullSinkSync::pullOutput(t_port_number port) { refuseLoopPort(port); }

bool LoopPullSinkSync::isPullOutputEmpty(t_port_number port) const { refuseLoopPort(port); }

} // namespace kelvrasim
