/*
 * Bridges simulated Ethernet frame streams to a separate process over a connected Unix SEQPACKET
 * socket, one datagram per frame. The constructor registers the enabled ports and connects,
 * throwing if either fails. Each runCycle moves at most one transmit word and one receive word.
 * Transmit words gather in m_tx_buffer from SOF to EOF and then go out in a single send. A
 * received datagram is cut into words of up to frameword::MAX_BYTES bytes, SOF on the first and
 * EOF on the last. The two Network*Sync blocks each register one port named after the block and
 * never report progress.
 */
#include "sim/links/Ethernet.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/format.hpp>

#include "sim/SimException.h"
#include "sim/links/FrameWord.h"

namespace kelvrasim {

namespace {

// The largest path a Unix socket address holds with its terminating zero.
const std::size_t MAX_SOCKET_PATH = sizeof(sockaddr_un::sun_path) - 1;

// Strips the directory from __FILE__, so error messages carry only the file name.
const char* unitName()
{
    const char* file = __FILE__;
    const char* slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

// Throws the failure of the socket call made at line, with errno's text.
[[noreturn]] void throwErrno(int line)
{
    SIM_THROW(SimException(boost::format("Errno bad at %1%:%2% - %3%") % unitName() % line % std::strerror(errno)));
}

} // namespace

Ethernet::Ethernet(const std::string& name, const std::string& socketBase, const std::string& macPrefix,
                   const std::string& socketPort, bool transmitEnabled, bool receiveEnabled)
    : ManagerBlockSync(name), m_transmit_enabled(transmitEnabled), m_receive_enabled(receiveEnabled),
      m_rx_length(0), m_rx_position(0), m_tx_length(0), m_in_frame(false), m_socket(-1), m_tx_port(0),
      m_rx_port(0), m_rx_word(frameword::WIDTH)
{
    // Only the enabled directions get a port; runCycle checks the same flags, so a port left at 0
    // is never used.
    if (m_transmit_enabled)
        m_tx_port = registerPullInput("tx");
    if (m_receive_enabled)
        m_rx_port = registerPushOutput("rx");
    m_mac_memory.reset(new MappedMemory(32, 8192));
    registerMappedMemory(macPrefix + "_MAC", m_mac_memory);

    // For example, socketBase "/tmp/sim" and socketPort "3" give "/tmp/sim_3_ethsocket".
    m_socket_path = socketBase + "_" + socketPort + "_ethsocket";
    std::cout << "Connecting to qorethsimd on socket '" << m_socket_path << "'." << std::endl;
    // A longer path would name another socket once cut to fit the address.
    if (m_socket_path.size() > MAX_SOCKET_PATH)
        SIM_THROW(SimException(boost::format("%1%: the socket path '%2%' is longer than the %3% bytes a Unix "
                                             "socket address holds")
                               % name % m_socket_path % MAX_SOCKET_PATH));

    m_socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        throwErrno(__LINE__);
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The length check above keeps this copy inside sun_path and leaves at least one byte zeroed
    // by memset to end the path.
    std::memcpy(address.sun_path, m_socket_path.data(), m_socket_path.size());
    if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close may overwrite errno, so the connect error is saved and put back for throwErrno.
        // The socket is closed here because a constructor that throws never reaches the
        // destructor.
        const int error = errno;
        ::close(m_socket);
        m_socket = -1;
        errno = error;
        throwErrno(__LINE__);
    }
}

Ethernet::~Ethernet()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

void Ethernet::setSimParameter(const std::string&, const std::string&) {}

// Drops any half-gathered transmit frame and any unread part of a received datagram; the socket
// stays connected.
void Ethernet::reset()
{
    m_rx_length = 0;
    m_rx_position = 0;
    m_tx_length = 0;
    m_in_frame = false;
}

bool Ethernet::runCycle()
{
    bool progress = false;
    if (m_transmit_enabled && !isPullInputEmpty(m_tx_port)) {
        transmitStep();
        progress = true;
    }
    // Receiving is skipped while the output is stalled, so no datagram is read before it can be
    // delivered.
    if (m_receive_enabled && !isPushOutputStalled(m_rx_port)) {
        // A new datagram is read only after the previous one is fully pushed; the read does not
        // block, so an empty socket just leaves the cycle without receive progress.
        if (m_rx_length == 0)
            receiveDatagram();
        if (m_rx_length != 0) {
            receiveStep();
            progress = true;
        }
    }
    return progress;
}

void Ethernet::transmitStep()
{
    const Data& word = pullInput(m_tx_port);
    const bool eof = frameword::isEof(word);
    const bool sof = frameword::isSof(word);
    // A transmitted frame spans at least two words.
    if (eof && sof)
        SIM_THROW(SimException(boost::format("Received Ethernet transmit data with both EOF and SOF set.")));
    if (!m_in_frame && !sof)
        SIM_THROW(SimException(boost::format("Received Ethernet transmit data without seeing SOF.")));
    const unsigned count = frameword::byteCount(word);
    // Checked before the copy so the buffer never overruns; the frame is rejected rather than cut
    // short.
    if (m_tx_length + int32_t(count) > MAX_TX_FRAME)
        SIM_THROW(SimException(boost::format("Received too much transmit data at Ethernet block")));
    frameword::copyBytes(word, m_tx_buffer + m_tx_length, count);
    m_tx_length += count;
    if (eof) {
        ssize_t sent;
        // Retried on EINTR. MSG_NOSIGNAL makes a closed peer show up as EPIPE instead of raising
        // SIGPIPE.
        do
            sent = ::send(m_socket, m_tx_buffer, std::size_t(m_tx_length), MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET))
            SIM_THROW(SimException(boost::format("%1%: qorethsimd closed the connection on socket '%2%'")
                                   % getName() % m_socket_path));
        if (sent < 0)
            throwErrno(__LINE__);
        // The whole frame is expected in one record; a short count is treated as a failure.
        if (sent != m_tx_length)
            SIM_THROW(SimException(boost::format("Couldn't transmit all Ethernet data (only %1% bytes sent)") % sent));
        m_tx_length = 0;
    }
    // Stays true from SOF until EOF, so a word without SOF is accepted only in the middle of a
    // frame.
    m_in_frame = !eof;
}

void Ethernet::receiveDatagram()
{
    // MSG_TRUNC makes the call return the datagram's real length, so that a
    // datagram too large for the buffer is seen instead of silently cut.
    ssize_t got;
    do
        got = ::recv(m_socket, m_rx_buffer, sizeof m_rx_buffer, MSG_DONTWAIT | MSG_TRUNC);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        if (errno == ECONNRESET)
            SIM_THROW(SimException(boost::format("%1%: qorethsimd closed the connection on socket '%2%'")
                                   % getName() % m_socket_path));
        throwErrno(__LINE__);
    }
    if (got > RX_BUFFER_SIZE)
        SIM_THROW(SimException(boost::format("%1%: received a datagram of %2% bytes from qorethsimd, more than "
                                             "the %3% a frame may have")
                               % getName() % got % RX_BUFFER_SIZE));
    if (got == 0) {
        // An empty datagram and the daemon's end both read as 0 bytes; only
        // the hang-up tells them apart, and an empty datagram is skipped.
        pollfd check = {m_socket, POLLRDHUP, 0};
        // A zero timeout only checks the current state and never waits.
        if (::poll(&check, 1, 0) > 0 && (check.revents & (POLLHUP | POLLRDHUP)))
            SIM_THROW(SimException(boost::format("%1%: qorethsimd closed the connection on socket '%2%'")
                                   % getName() % m_socket_path));
        return;
    }
    m_rx_length = int32_t(got);
    m_rx_position = 0;
}

void Ethernet::receiveStep()
{
    const int32_t remaining = m_rx_length - m_rx_position;
    // If MAX_BYTES were 8, a 20-byte datagram would give words of 8, 8 and 4 bytes, the last
    // flagged EOF. A datagram of at most MAX_BYTES becomes a single word with both SOF and EOF,
    // which transmitStep would reject.
    const bool eof = remaining <= int32_t(frameword::MAX_BYTES);
    const unsigned count = eof ? unsigned(remaining) : frameword::MAX_BYTES;
    frameword::fill(m_rx_word, m_rx_buffer + m_rx_position, count, m_rx_position == 0, eof);
    m_rx_position += int32_t(count);
    pushOutput(m_rx_port, m_rx_word);
    // A length of 0 makes the next runCycle read a new datagram.
    if (eof)
        m_rx_length = 0;
}

NetworkPushSourceSync::NetworkPushSourceSync(const std::string& name) : ManagerBlockSync(name)
{
    registerPushOutput(name);
}

void NetworkPushSourceSync::reset() {}

// Never makes progress; the port exists only so the network can be wired.
bool NetworkPushSourceSync::runCycle() { return false; }

NetworkPullSinkSync::NetworkPullSinkSync(const std::string& name) : ManagerBlockSync(name)
{
    registerPullInput(name);
}

void NetworkPullSinkSync::reset() {}

bool NetworkPullSinkSync::runCycle() { return false; }

} // namespace kelvrasim
