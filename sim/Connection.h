#ifndef KELVRASIM_CONNECTION_H
#define KELVRASIM_CONNECTION_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/format.hpp>
#include <boost/shared_ptr.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

// Number of a port on one side of a block (push input, push output, pull
// input, pull output), given in registration order from 0.
typedef uint32_t t_port_number;

// Base of the two kinds of stream connection between two blocks' ports.
// A connection is shared by the tables of its two endpoints and by whoever
// connected them; it refers to the blocks without owning them.
class Connection {
public:
    virtual ~Connection() {}
    // A new connection, owned by the caller, with the same endpoints, ports,
    // flags and waiting word; it is in no endpoint's table.
    virtual std::unique_ptr<Connection> clone() const = 0;
};

// Shared handle to one connection, as returned by the connect operations.
typedef boost::shared_ptr<Connection> t_connection_handle;

// The port bookkeeping that every endpoint side has: the names of its ports
// and one connection handle per port, empty until the port is connected.
// Ports are registered and connected while the design is built.
template <class ConnectionT>
class PortTable {
public:
    typedef boost::shared_ptr<ConnectionT> ConnectionPtr;
    typedef typename std::vector<ConnectionPtr>::const_iterator const_iterator;

    // The connection table, one entry per port up to its length, empty
    // entries included.
    const_iterator begin() const { return m_connections.begin(); }
    const_iterator end() const { return m_connections.end(); }

protected:
    // Stores the name under the next port number; an empty name is stored
    // as "anon_input". Names need not be unique.
    t_port_number addPort(const std::string& name)
    {
        const t_port_number port = t_port_number(m_port_names.size());
        m_port_names[port] = name.empty() ? std::string("anon_input") : name;
        return port;
    }

    // The registered name, or the empty string.
    std::string portName(t_port_number port) const
    {
        typename std::map<t_port_number, std::string>::const_iterator it = m_port_names.find(port);
        return it == m_port_names.end() ? std::string() : it->second;
    }

    // The lowest-numbered port of that name; false when there is none.
    bool findPort(const std::string& name, t_port_number& port) const
    {
        for (const auto& entry : m_port_names)
            if (entry.second == name) {
                port = entry.first;
                return true;
            }
        return false;
    }

    // Grows the table to the number of registered ports; never shrinks it.
    void growTable()
    {
        if (m_connections.size() < m_port_names.size())
            m_connections.resize(m_port_names.size());
    }

    // Port numbers of a connection between this side and other, named by
    // the two port names; the messages name what is missing.
    // Throws: SimException with ownMissing or otherMissing and the name.
    void findPorts(const std::string& own, const PortTable& other, const std::string& otherName,
                   const char* ownMissing, const char* otherMissing, t_port_number& port,
                   t_port_number& otherPort) const
    {
        if (!findPort(own, port))
            SIM_THROW(SimException(boost::format(ownMissing) % own));
        if (!other.findPort(otherName, otherPort))
            SIM_THROW(SimException(boost::format(otherMissing) % otherName));
    }

    // Grows both tables to their registered ports and checks both port
    // numbers against them; the tables stay grown when a check fails.
    // Throws: SimException "Not a valid port: %1%" or "Not a valid remote
    // port: %1%".
    void prepareConnect(t_port_number port, PortTable& other, t_port_number otherPort)
    {
        growTable();
        other.growTable();
        if (port >= m_connections.size())
            SIM_THROW(SimException(boost::format("Not a valid port: %1%") % port));
        if (otherPort >= other.m_connections.size())
            SIM_THROW(SimException(boost::format("Not a valid remote port: %1%") % otherPort));
    }

    // The connection of a port, or null when it is unconnected or beyond
    // the table.
    ConnectionT* connectionAt(t_port_number port) const
    {
        return port < m_connections.size() ? m_connections[port].get() : 0;
    }

    std::vector<ConnectionPtr> m_connections;
    std::map<t_port_number, std::string> m_port_names;
};

} // namespace kelvrasim

#endif
