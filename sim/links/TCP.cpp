/*
 * Bridges a simulated TCP offload engine to the lwIP stack. TCPSync runs once per cycle: it holds
 * one word per input port, assembles "net_mac_rx" frames for lwIP, sends lwIP's frames on
 * "net_mac_tx" as whole frames between host frames from "up_mac_tx", and turns "tx" messages into
 * tcp_write calls. TCPConnection owns the lwIP control block of one connection number and reads
 * and writes that number's control-block words in the host-interface memory; handleHostCommand
 * picks its action from the state the host wrote. Received data passes through a per-connection
 * decoder into output streams, and is acknowledged to lwIP only as stream words leave. The stack
 * starts once the host has set a nonzero local IP and MAC.
 */
#include "sim/links/TCP.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iostream>

#include <boost/format.hpp>

#include "lwip/etharp.h"
#include "lwip/init.h"
#include "lwip/ip4_frag.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
#include "netif/ethernet.h"

#include "sim/SimException.h"
#include "sim/links/FrameWord.h"
#include "sim/links/TOEHostInterface.h"

// The lwIP callbacks of the engine. None of them lets a C++ exception pass
// into lwIP: a failure is kept by the engine and rethrown once lwIP has
// returned to the engine's code.
extern "C" {
// Each callback finds its engine or connection through netif->state or the arg that was
// registered; a null arg means the connection has been detached.
err_t eth_init_callback(struct netif* netif);
err_t eth_output_callback(struct netif* netif, struct pbuf* p);
err_t tcp_connect_callback(void* arg, struct tcp_pcb* pcb, err_t err);
err_t tcp_accept_callback(void* arg, struct tcp_pcb* newpcb, err_t err);
err_t tcp_recv_callback(void* arg, struct tcp_pcb* pcb, struct pbuf* p, err_t err);
void tcp_error_callback(void* arg, err_t err);
}

namespace kelvrasim {

namespace {

// Payload words ("tx" and the receive streams): bits 0-63 data, 64-71
// connection, 72-74 valid bytes of the EOF word (0 meaning 8), 75 EOF, 76
// SOF.
const int PAYLOAD_CONNECTION_SHIFT = 64;
// On an EOF word with 5 valid bytes this field holds 5; with all 8 bytes valid it holds 0.
const int PAYLOAD_COUNT_SHIFT = 72;
const int PAYLOAD_EOF_BIT = 75;
const int PAYLOAD_SOF_BIT = 76;

// Packs count bytes little-endian, byte 0 in bits 0-7, with unused data bytes left zero. For
// example, 3 bytes on connection 2 with EOF and no SOF give a high half of 2 | 3<<8 | 1<<11 =
// 0xB02.
void fillPayloadWord(Data& word, const uint8_t* bytes, unsigned count, int connection, bool sof, bool eof)
{
    uint64_t data = 0;
    for (unsigned i = 0; i < count; ++i)
        data |= uint64_t(bytes[i]) << (8 * i);
    word.set_bits(0, 64, data);
    // The count goes in only on EOF words, and count % 8 turns a full 8 into 0; only the low 8
    // bits of the connection number are kept.
    const uint64_t high = (uint64_t(connection) & 0xFF) | (uint64_t(eof ? count % 8 : 0) << 8)
                          | (uint64_t(eof) << (PAYLOAD_EOF_BIT - 64)) | (uint64_t(sof) << (PAYLOAD_SOF_BIT - 64));
    word.set_bits(64, 64, high);
}

// Takes the low 32 bits as a host-order address and stores it in network order, so 0x0A000001
// becomes 10.0.0.1.
ip4_addr_t ipFromNumber(uint64_t number)
{
    ip4_addr_t address;
    ip4_addr_set_u32(&address, lwip_htonl(uint32_t(number)));
    return address;
}

// A monotonic clock keeps the timer periods in runTimers unaffected by changes to the wall clock;
// nanoseconds are truncated to microseconds.
void timerNow(long& seconds, long& microseconds)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    seconds = long(now.tv_sec);
    microseconds = long(now.tv_nsec / 1000);
}

} // namespace

// Shared by every engine in the process: lwip_init runs once, for the first engine that starts its
// stack, and never again on reset.
bool TCPSync::m_lwip_initialised = false;

// ---- TCPConnection ----

TCPConnection::TCPConnection(TCPSync& owner, int number) : m_owner(owner), m_number(number), m_pcb(nullptr) {}

TCPConnection::~TCPConnection() = default;

bool TCPConnection::isListening() const { return m_pcb && m_pcb->state == LISTEN; }

// Reads count bits from start in this connection's banked word index of the host interface.
uint64_t TCPConnection::field(unsigned index, int start, int count) const
{
    return m_owner.getHostInterface().getBankedData(m_number, index).get_bits(start, count);
}

// Read-modify-write of the whole banked word, so bits outside the field keep their values.
void TCPConnection::setField(unsigned index, int start, int count, uint64_t value)
{
    TOEMappedMemory& memory = m_owner.getHostInterface();
    Data entry = memory.getBankedData(m_number, index);
    entry.set_bits(start, count, value);
    memory.setBankedData(m_number, index, entry);
}

void TCPConnection::setState(unsigned state) { setField(toe::TCB_STATE, toe::TCB_STATE_SHIFT, toe::TCB_STATE_BITS, state); }

// Forgets the control block and unhooks arg and callbacks so lwIP can no longer call back into
// this object, then hands the block to the caller to close or abort. Returns null when there is
// none.
tcp_pcb* TCPConnection::detach()
{
    tcp_pcb* pcb = m_pcb;
    m_pcb = nullptr;
    if (!pcb)
        return nullptr;
    // With the arg cleared first, any callback lwIP still makes finds no connection and returns at
    // once.
    tcp_arg(pcb, nullptr);
    // A listening control block takes only these two.
    if (pcb->state == LISTEN) {
        tcp_accept(pcb, nullptr);
        return pcb;
    }
    tcp_recv(pcb, nullptr);
    tcp_sent(pcb, nullptr);
    tcp_err(pcb, nullptr);
    tcp_poll(pcb, nullptr, 0);
    return pcb;
}

// Replaces any open block, binds a new one to LOCAL_IP and the local port (low 16 bits of
// TCB_PORTS) and listens with a backlog of 255.
void TCPConnection::simListen()
{
    replaceOpen();
    const TOEMappedMemory& memory = m_owner.getHostInterface();
    const uint64_t port = field(toe::TCB_PORTS, 0, 16);
    tcp_pcb* pcb = tcp_new();
    if (!pcb)
        SIM_THROW(SimException(boost::format("%1%: no TCP control block free for connection %2%") % m_owner.getName()
                               % m_number));
    tcp_arg(pcb, this);
    const ip4_addr_t local = ipFromNumber(memory.getField(toe::LOCAL_IP, 0, 32));
    // Lets the port be bound again while an earlier connection on it is still closing.
    ip_set_option(pcb, SOF_REUSEADDR);
    if (tcp_bind(pcb, &local, u16_t(port)) != ERR_OK) {
        tcp_abort(pcb);
        SIM_THROW(SimException(boost::format("Cannot bind connection %1% to port %2%") % m_number % port));
    }
    // Only this engine's interface reaches the listener.
    tcp_bind_netif(pcb, m_owner.getNetif());
    // On success lwIP frees pcb and returns a separate listening block, so arg and the accept
    // callback are set on that block; on failure pcb is still ours to abort.
    tcp_pcb* listener = tcp_listen_with_backlog(pcb, 255);
    if (!listener) {
        tcp_abort(pcb);
        SIM_THROW(SimException(boost::format("%1%: connection %2% cannot listen on port %3%") % m_owner.getName()
                               % m_number % port));
    }
    m_pcb = listener;
    tcp_arg(m_pcb, this);
    tcp_accept(m_pcb, tcp_accept_callback);
    std::cout << "Connection " << m_number << " listening on port " << port << std::endl;
}

// Connects to the remote IP and port taken from the control-block words, binding the local side to
// LOCAL_IP and the low 16 bits of TCB_PORTS; the remote port is the high 16 bits.
void TCPConnection::simConnect()
{
    replaceOpen();
    const TOEMappedMemory& memory = m_owner.getHostInterface();
    tcp_pcb* pcb = tcp_new();
    if (!pcb)
        SIM_THROW(SimException(boost::format("%1%: no TCP control block free for connection %2%") % m_owner.getName()
                               % m_number));
    tcp_arg(pcb, this);
    const ip4_addr_t local = ipFromNumber(memory.getField(toe::LOCAL_IP, 0, 32));
    // A failed bind leaves the choice of the local port to tcp_connect.
    tcp_bind(pcb, &local, u16_t(field(toe::TCB_PORTS, 0, 16)));
    tcp_bind_netif(pcb, m_owner.getNetif());

    const uint64_t remotePort = field(toe::TCB_PORTS, 16, 16);
    const uint64_t remoteNumber = field(toe::TCB_REMOTE_IP, 0, 32);
    const ip4_addr_t remote = ipFromNumber(remoteNumber);
    // The MAC is split over two words: macHigh 0x0012 and macLow 0x34567890 give
    // 00:12:34:56:78:90.
    const uint64_t macHigh = field(toe::TCB_REMOTE_MAC_HIGH, 0, 16);
    const uint64_t macLow = field(toe::TCB_REMOTE_MAC_LOW, 0, 32);
    eth_addr mac;
    mac.addr[0] = u8_t(macHigh >> 8);
    mac.addr[1] = u8_t(macHigh);
    mac.addr[2] = u8_t(macLow >> 24);
    mac.addr[3] = u8_t(macLow >> 16);
    mac.addr[4] = u8_t(macLow >> 8);
    mac.addr[5] = u8_t(macLow);
    // A static ARP entry lets the SYN go out without first waiting for an ARP reply.
    etharp_add_static_entry(&remote, &mac);

    // lwIP frees a connection that the peer refuses and says so through the
    // error callback, which must therefore be in place from the start.
    m_pcb = pcb;
    tcp_err(pcb, tcp_error_callback);
    const err_t result = tcp_connect(pcb, &remote, u16_t(remotePort), tcp_connect_callback);
    if (result != ERR_OK) {
        // detach removes the error callback before the abort, so the abort's error report does not
        // reach lost() or store a second failure.
        tcp_abort(detach());
        SIM_THROW(SimException(boost::format("%1%: connection %2% cannot connect to %3%:%4% (lwIP error %5%)")
                               % m_owner.getName() % m_number % ip4addr_ntoa(&remote) % remotePort % int(result)));
    }
    std::cout << "Connecting connection " << m_number << std::endl;
}

// Prints the close even when there was no block to close.
void TCPConnection::closePcb()
{
    if (tcp_pcb* pcb = detach()) {
        // A close that lwIP cannot queue now (no memory for the FIN) would
        // leave the connection open; aborting it is the sound way out.
        if (tcp_close(pcb) != ERR_OK)
            tcp_abort(pcb);
    }
    std::cout << "Closed connection " << m_number << std::endl;
}

// sendReset 1 makes lwIP send an RST to the peer; 0 drops the connection silently.
void TCPConnection::abortPcb(bool sendReset)
{
    if (tcp_pcb* pcb = detach())
        tcp_abandon(pcb, sendReset ? 1 : 0);
    std::cout << "Aborted connection " << m_number << std::endl;
}

// Called before a listen or connect so that the connection number has at most one control block.
void TCPConnection::replaceOpen()
{
    if (!m_pcb)
        return;
    // The control-block words already hold the host's new request: the
    // state it wrote (and the event that write raised) stays what the host
    // sees, with no CLOSED from the block being replaced.
    if (isListening())
        closePcb();
    else
        abortPcb(false);
    if (m_decoder)
        m_decoder->reset();
}

// Clears FIN_REQUEST so a later command on this connection does not select a close again.
void TCPConnection::simClose()
{
    closePcb();
    setState(toe::STATE_CLOSED);
    setField(toe::TCB_FIN_REQUEST, toe::TCB_FIN_REQUEST_BIT, 1, 0);
}

// Clears SEND_RESET for the same reason simClose clears FIN_REQUEST.
void TCPConnection::simAbort(bool sendReset)
{
    abortPcb(sendReset);
    setState(toe::STATE_CLOSED);
    setField(toe::TCB_SEND_RESET, toe::TCB_SEND_RESET_BIT, 1, 0);
}

// Used on reset and destruction: writes CLOSED into the host's words only when a block was open.
void TCPConnection::shutdown()
{
    if (m_pcb) {
        if (isListening())
            simClose();
        else
            simAbort(false);
    }
    if (m_decoder)
        m_decoder->reset();
}

// Only receive and error callbacks are set; sent and poll stay off.
void TCPConnection::adopt(tcp_pcb* pcb)
{
    m_pcb = pcb;
    tcp_arg(pcb, this);
    tcp_recv(pcb, tcp_recv_callback);
    tcp_err(pcb, tcp_error_callback);
    tcp_poll(pcb, nullptr, 0);
    setState(toe::STATE_ESTABLISHED);
}

// Reached from tcp_connect_callback. The old decoder goes before the new one is made, and the new
// one reads the current rx_decode entry, so decoder settings take effect at each new connection.
void TCPConnection::connected(tcp_pcb* pcb)
{
    adopt(pcb);
    m_decoder.reset();
    m_decoder = m_owner.makeRxDecoder(*this);
    std::cout << "Connected on connection " << m_number << std::endl;
}

// Reached from tcp_accept_callback; after the listener is closed no further peer is accepted on
// this connection number.
void TCPConnection::accepted(tcp_pcb* pcb)
{
    // The connection takes one peer: the listener goes.
    if (tcp_pcb* listener = detach())
        tcp_close(listener);
    // Priority 1 is lwIP's lowest, so this block is among the first lwIP reclaims when it runs out
    // of control blocks.
    tcp_setprio(pcb, 1);
    // Records the peer's port in the high half of TCB_PORTS and its address in host order for the
    // host to read.
    setField(toe::TCB_PORTS, 16, 16, pcb->remote_port);
    setField(toe::TCB_REMOTE_IP, 0, 32, lwip_ntohl(ip4_addr_get_u32(&pcb->remote_ip)));
    adopt(pcb);
    m_decoder.reset();
    m_decoder = m_owner.makeRxDecoder(*this);
    std::cout << "Accepted connection " << m_number << std::endl;
}

// lwIP has already freed the block; only the pointer is dropped, and the host's state words are
// left as they were.
void TCPConnection::lost() { m_pcb = nullptr; }

// Without a decoder the bytes are discarded but still acknowledged, so the peer's window does not
// stay closed.
void TCPConnection::receive(std::unique_ptr<uint8_t[]> data, int length)
{
    if (m_decoder)
        m_decoder->decode(*this, std::move(data), length);
    else
        consumed(length);
}

// Reopens the receive window by length bytes. tcp_recved takes 16 bits, so 70000 is sent as 65535
// and then 4465. Nothing is done once the block is gone or listening.
void TCPConnection::consumed(int length)
{
    if (!m_pcb || m_pcb->state == LISTEN)
        return;
    while (length > 0) {
        const int part = std::min(length, 0xFFFF);
        tcp_recved(m_pcb, u16_t(part));
        length -= part;
    }
}

// ---- TCPSync ----

TCPSync::TCPSync(const std::string& name, int unused, int rxMode)
    : ManagerBlockSync(name), m_unused(unused), m_rx_mode(rxMode), m_stack_started(false), m_rx_fill(0),
      m_rx_inside(false), m_rx_seen(false), m_rx_dropped(0), m_rx_ignored(0), m_net_tx_offset(0),
      m_net_tx_queued(0), m_net_tx_pushed(false), m_up_mac_in_frame(false), m_tx_fill(0), m_tx_inside(false),
      m_tx_connection(nullptr), m_tx_written(0),
      m_streams(10), m_stream_names(10), m_tcp_timer{0, 0}, m_reass_timer{0, 0}, m_arp_timer{0, 0},
      m_out_word(frameword::WIDTH)
{
    // Three push inputs and two push outputs; output streams are registered later by
    // addOutputStream.
    registerPushInput("tx");
    registerPushInput("net_mac_rx");
    registerPushInput("up_mac_tx");
    registerPushOutput("net_mac_tx");
    registerPushOutput("up_mac_rx");
    for (bool& held : m_held)
        held = false;
    m_host_if.reset(new TOEMappedMemory(*this, toe::WIDTH, toe::DEPTH));
    registerMappedMemory("toe_host_if", m_host_if);
    // The rx_decode memory exists only in sized mode, which is the only mode in which
    // makeRxDecoder reads it.
    if (m_rx_mode == RX_SIZED) {
        m_rx_decode.reset(new MappedMemory(toe::WIDTH, toe::DEPTH));
        registerMappedMemory("rx_decode", m_rx_decode);
    }
}

// Connections shut down before the interface is removed; exceptions are swallowed because a
// destructor must not throw.
TCPSync::~TCPSync()
{
    try {
        for (auto& entry : m_connections)
            entry.second->shutdown();
        m_connections.clear();
        removeNetif();
    } catch (...) {
        // Destruction goes on: lwIP has dropped whatever it could.
    }
}

// No simulation parameter is taken; every one is ignored.
void TCPSync::setSimParameter(const std::string&, const std::string&) {}

// Tears down connections and interface before clearing the stored failure, so failures raised
// during the teardown are dropped with it. The stack starts again at the next host command.
void TCPSync::reset()
{
    std::cout << "Resetting" << std::endl;
    m_host_if->resetIdentity();
    for (auto& entry : m_connections)
        entry.second->shutdown();
    m_connections.clear();
    removeNetif();
    resetDataPaths();
    m_failure = boost::exception_ptr();
}

// Drops partly received frames, queued output and any half-sent message. m_rx_seen goes false so
// the next received word is skipped unless it starts a frame.
void TCPSync::resetDataPaths()
{
    m_rx_fill = 0;
    m_rx_inside = false;
    m_rx_seen = false;
    for (bool& held : m_held)
        held = false;
    m_net_tx_queue.clear();
    m_net_tx_queued = 0;
    m_net_tx_offset = 0;
    m_up_mac_in_frame = false;
    for (auto& entry : m_streams) {
        entry.second.chunks.clear();
        entry.second.queued = 0;
        entry.second.offset = 0;
    }
    m_tx_fill = 0;
    m_tx_inside = false;
    m_tx_connection = nullptr;
    m_tx_written = 0;
}

// Does nothing before the stack has started; afterwards m_stack_started false lets
// handleHostCommand start a fresh interface.
void TCPSync::removeNetif()
{
    if (!m_stack_started)
        return;
    netif_remove(m_netif.get());
    m_netif.reset();
    m_stack_started = false;
}

// Must be called inside a catch block; only the first failure is kept until it is rethrown.
void TCPSync::storeFailure()
{
    if (!m_failure)
        m_failure = boost::current_exception();
}

// The stored failure is cleared before the rethrow, so each failure is thrown only once.
void TCPSync::rethrowFailure()
{
    if (!m_failure)
        return;
    boost::exception_ptr failure = m_failure;
    m_failure = boost::exception_ptr();
    boost::rethrow_exception(failure);
}

// operator[] makes an empty slot for a new number, which is then filled; an existing connection is
// returned unchanged.
TCPConnection& TCPSync::getOrAddConnection(int number)
{
    std::unique_ptr<TCPConnection>& connection = m_connections[number];
    if (!connection) {
        std::cout << "Adding connection " << number << std::endl;
        connection.reset(new TCPConnection(*this, number));
    }
    return *connection;
}

// Unlike getOrAddConnection, throws for a number the host has never commanded; the TX path uses
// this one.
TCPConnection& TCPSync::getConnection(int number)
{
    auto found = m_connections.find(number);
    if (found == m_connections.end())
        SIM_THROW(SimException(boost::format("Selected undefined connection ID %1%") % number));
    return *found->second;
}

// Starts lwIP once local IP and both MAC halves are nonzero, then acts on a pending request. The
// first matching case wins: a CLEAR_TCB on a listening connection closes it, while on any other it
// aborts without a reset, but only when no FIN or reset request is set.
void TCPSync::handleHostCommand()
{
    TOEMappedMemory& memory = *m_host_if;
    if (!m_stack_started) {
        if (memory.getField(toe::LOCAL_IP, 0, 32) == 0 || memory.getField(toe::LOCAL_MAC_LSB, 0, 24) == 0
            || memory.getField(toe::LOCAL_MAC_MSB, 0, 24) == 0)
            return;
        initialiseLwip();
        m_stack_started = true;
        rethrowFailure();
    }
    if (!memory.getData(toe::COMMAND).get_bit(toe::COMMAND_REQUEST_BIT))
        return;
    // The connection number sits in the low COMMAND_CONNECTION_BITS bits of COMMAND.
    const int number = int(memory.getField(toe::COMMAND, 0, toe::COMMAND_CONNECTION_BITS));
    TCPConnection& connection = getOrAddConnection(number);
    const uint64_t state =
        memory.getBankedData(number, toe::TCB_STATE).get_bits(toe::TCB_STATE_SHIFT, toe::TCB_STATE_BITS);
    // The request bit is cleared even when the command fails.
    struct ClearRequest {
        TOEMappedMemory& memory;
        ~ClearRequest()
        {
            Data command = memory.getData(toe::COMMAND);
            if (!command.get_bit(toe::COMMAND_REQUEST_BIT))
                return;
            command.set_bit(toe::COMMAND_REQUEST_BIT, false);
            try {
                memory.setData(toe::COMMAND, command);
            } catch (...) {
                // Clearing the bit notifies an index with nothing pending.
            }
        }
    } clearRequest{memory};
    if (state == toe::STATE_LISTEN)
        connection.simListen();
    else if (state == toe::STATE_SYN_SENT)
        connection.simConnect();
    else if (connection.isListening() && state == toe::STATE_CLEAR_TCB)
        connection.simClose();
    else if (memory.getBankedData(number, toe::TCB_FIN_REQUEST).get_bit(toe::TCB_FIN_REQUEST_BIT))
        connection.simClose();
    else if (memory.getBankedData(number, toe::TCB_SEND_RESET).get_bit(toe::TCB_SEND_RESET_BIT))
        connection.simAbort(true);
    else if (state == toe::STATE_CLEAR_TCB)
        connection.simAbort(false);
    // Surfaces failures that lwIP callbacks stored during the command, such as a connection
    // refused at once.
    rethrowFailure();
}

// Framed mode gives every connection the same decoder type. Sized mode reads the rx_decode entry
// at the connection number: bit 0 enables decoding, and the stream and decoder fields pick the
// output stream and decoder.
std::unique_ptr<TCPRxDecoder> TCPSync::makeRxDecoder(TCPConnection& connection)
{
    if (m_rx_mode == RX_FRAMED)
        return std::unique_ptr<TCPRxDecoder>(new TCPRxDecoderFramed(*this));
    if (m_rx_mode != RX_SIZED)
        SIM_THROW(SimException(boost::format("Unimplemented Rx mode %1%") % m_rx_mode));
    const Data& entry = m_rx_decode->getData(uint(connection.getNumber()));
    if (!entry.get_bit(0))
        return std::unique_ptr<TCPRxDecoder>(new TCPRxDecoderDisabled(*this));
    const int streamId = int(entry.get_bits(toe::DECODE_STREAM_SHIFT, toe::DECODE_STREAM_BITS));
    const uint64_t decoderId = entry.get_bits(toe::DECODE_ID_SHIFT, toe::DECODE_ID_BITS);
    if (decoderId == toe::DECODER_FIX_4_2)
        return std::unique_ptr<TCPRxDecoder>(new TCPRxDecoderSizedFIX(*this, streamId));
    if (decoderId == toe::DECODER_SOUPBINTCP)
        return std::unique_ptr<TCPRxDecoder>(new TCPRxDecoderSizedSoupBinTCP(*this, streamId));
    SIM_THROW(SimException(boost::format("Unimplemented Rx decoder %1$x") % decoderId));
}

// A stream's port is registered once per name; several ids may map to one name, and emplace keeps
// the first name given for an id.
void TCPSync::addOutputStream(const std::string& name, int streamId)
{
    if (m_streams.count(name) == 0) {
        const t_port_number port = registerPushOutput(name);
        OutputStream& stream = m_streams[name];
        stream.port = port;
        stream.queued = 0;
        stream.offset = 0;
    }
    m_stream_names.emplace(streamId, name);
}

// Looks up the stream name for the id and queues there; an unknown id throws.
void TCPSync::pushToStream(int streamId, TCPConnection& connection, std::unique_ptr<uint8_t[]> buffer, int length)
{
    auto found = m_stream_names.find(streamId);
    if (found == m_stream_names.end())
        SIM_THROW(SimException(boost::format("%1%: no receive output stream with id %2%") % getName() % streamId));
    pushToStream(found->second, connection, std::move(buffer), length);
}

// Queued bytes are not acknowledged to lwIP until streamStep sends them, so a slow stream closes
// the peer's TCP window.
void TCPSync::pushToStream(const std::string& name, TCPConnection& connection, std::unique_ptr<uint8_t[]> buffer,
                           int length)
{
    auto found = m_streams.find(name);
    if (found == m_streams.end())
        SIM_THROW(SimException(boost::format("%1%: no receive output stream named '%2%'") % getName() % name));
    OutputStream& stream = found->second;
    stream.chunks.push_back(Chunk{&connection, std::move(buffer), length});
    stream.queued += length;
}

// m_net_tx_queued counts bytes still to send and feeds the stall test on "net_mac_rx".
void TCPSync::enqueNetMacTxPacket(std::unique_ptr<uint8_t[]> bytes, int length)
{
    m_net_tx_queue.push_back(Frame{std::move(bytes), length});
    m_net_tx_queued += length;
}

// "net_mac_rx" also stalls while more than NET_TX_QUEUE_LIMIT bytes wait for "net_mac_tx", so
// incoming frames, which make lwIP produce replies, wait for the output to drain. Ports outside
// the inputs never stall.
bool TCPSync::isPushInputStalled(t_port_number port) const
{
    if (port == NET_MAC_RX)
        return m_held[NET_MAC_RX] || m_net_tx_queued > NET_TX_QUEUE_LIMIT;
    if (port < INPUT_PORTS)
        return m_held[port];
    return false;
}

// The held word stays until a step releases the port; until then isPushInputStalled reports the
// port busy.
void TCPSync::pushInput(t_port_number port, const Data& word)
{
    if (port >= INPUT_PORTS)
        return;
    m_held_word[port] = word;
    m_held[port] = true;
}

// Receive runs first so replies lwIP queues can leave in the same cycle; upMacTxStep then yields
// if the stack pushed a word. Always returns true.
bool TCPSync::runCycle()
{
    m_net_tx_pushed = false;
    handleNetAndUpMacRx();
    netMacTxStep();
    upMacTxStep();
    for (auto& entry : m_streams)
        streamStep(entry.second);
    handleTx();
    if (m_stack_started)
        runTimers();
    return true;
}

// Each received word is also offered to "up_mac_rx" when that output is not stalled, whether or
// not the stack uses it.
void TCPSync::handleNetAndUpMacRx()
{
    if (!m_held[NET_MAC_RX])
        return;
    const Data& word = m_held_word[NET_MAC_RX];
    if (!isPushOutputStalled(UP_MAC_RX))
        pushOutput(UP_MAC_RX, word);
    const bool sof = frameword::isSof(word);
    const bool eof = frameword::isEof(word);
    // Words of a frame whose start came before the block did are dropped.
    if (!m_rx_seen && !sof) {
        release(NET_MAC_RX);
        return;
    }
    // Non-EOF words carry MAX_BYTES bytes; the EOF word carries the count frameword::byteCount
    // reads from it.
    unsigned count = frameword::MAX_BYTES;
    if (eof) {
        if (sof)
            SIM_THROW(SimException(boost::format("Received Ethernet RX data with both EOF and SOF set.")));
        if (!m_rx_inside)
            SIM_THROW(SimException(boost::format("Received Ethernet RX data EOF without seeing SOF.")));
        count = frameword::byteCount(word);
    } else if (!sof && !m_rx_inside) {
        SIM_THROW(SimException(boost::format("%1%: received Ethernet RX data outside a frame (no SOF seen)")
                               % getName()));
    }
    // The frame is assembled in m_rx_frame; the check runs before the copy, so a frame longer than
    // BUFFER_SIZE throws.
    if (m_rx_fill + int(count) > BUFFER_SIZE)
        SIM_THROW(SimException(boost::format("%1%: received an Ethernet RX frame longer than %2% bytes") % getName()
                               % BUFFER_SIZE));
    frameword::copyBytes(word, m_rx_frame + m_rx_fill, count);
    m_rx_fill += int(count);
    if (sof)
        m_rx_inside = true;
    // Before the stack starts, complete frames are discarded here, after being passed to
    // "up_mac_rx".
    if (eof) {
        if (m_stack_started)
            deliverFrame();
        m_rx_inside = false;
        m_rx_fill = 0;
    }
    release(NET_MAC_RX);
    m_rx_seen = true;
}

// Bytes 12 and 13 form the EtherType big-endian, so 0x08 0x00 gives IPv4; other types only count
// in m_rx_ignored.
void TCPSync::deliverFrame()
{
    // A frame too short for an Ethernet header carries no EtherType; the
    // stack takes IPv4 and ARP only.
    const unsigned etherType = m_rx_fill < 14 ? 0 : (unsigned(m_rx_frame[12]) << 8) | m_rx_frame[13];
    if (etherType != ETHTYPE_IP && etherType != ETHTYPE_ARP) {
        ++m_rx_ignored;
        return;
    }
    // lwIP asks its system layer to release out-of-order segments once the
    // pool has run dry; without an operating system that is the engine's
    // job, before it takes a buffer.
    PBUF_CHECK_FREE_OOSEQ();
    // PBUF_RAW leaves no header room because the frame already includes its Ethernet header.
    pbuf* chain = pbuf_alloc(PBUF_RAW, u16_t(m_rx_fill), PBUF_POOL);
    if (!chain) {
        // The failed allocation has just asked for that release: a second
        // try may find room.
        PBUF_CHECK_FREE_OOSEQ();
        chain = pbuf_alloc(PBUF_RAW, u16_t(m_rx_fill), PBUF_POOL);
    }
    if (!chain) {
        ++m_rx_dropped;
        return;
    }
    pbuf_take(chain, m_rx_frame, u16_t(m_rx_fill));
    // The input function keeps the chain when it returns ERR_OK (and frees
    // it itself when it drops the frame later); otherwise it is ours.
    if (m_netif->input(chain, m_netif.get()) != ERR_OK) {
        pbuf_free(chain);
        ++m_rx_dropped;
    }
    // Surfaces failures stored by callbacks that lwIP ran while processing this frame.
    rethrowFailure();
}

// Sends one word of the oldest stack frame per cycle, waiting while a host frame is in progress.
// The first word carries SOF and the last EOF, so a frame of 2*MAX_BYTES+1 bytes takes three
// words, the last with one byte.
void TCPSync::netMacTxStep()
{
    if (m_up_mac_in_frame || m_net_tx_queue.empty() || isPushOutputStalled(NET_MAC_TX))
        return;
    Frame& frame = m_net_tx_queue.front();
    const int remaining = frame.length - m_net_tx_offset;
    const bool eof = remaining <= int(frameword::MAX_BYTES);
    const unsigned count = eof ? unsigned(remaining) : frameword::MAX_BYTES;
    frameword::fill(m_out_word, frame.data.get() + m_net_tx_offset, count, m_net_tx_offset == 0, eof);
    pushOutput(NET_MAC_TX, m_out_word);
    m_net_tx_pushed = true;
    // Decreasing per word lets the "net_mac_rx" stall ease as soon as the queue drains below the
    // limit.
    m_net_tx_queued -= long(count);
    if (eof) {
        m_net_tx_queue.pop_front();
        m_net_tx_offset = 0;
    } else {
        m_net_tx_offset += int(count);
    }
}

// Takes a host word only in a cycle with no stack word and no stack frame left half sent; SOF and
// EOF track the host frame that netMacTxStep waits for.
void TCPSync::upMacTxStep()
{
    // Host frames share "net_mac_tx" with the stack's own frames, whole
    // frames at a time: neither starts inside the other.
    if (!m_held[UP_MAC_TX] || m_net_tx_pushed || m_net_tx_offset != 0 || isPushOutputStalled(NET_MAC_TX))
        return;
    const Data& word = m_held_word[UP_MAC_TX];
    pushOutput(NET_MAC_TX, word);
    if (frameword::isSof(word))
        m_up_mac_in_frame = true;
    if (frameword::isEof(word))
        m_up_mac_in_frame = false;
    release(UP_MAC_TX);
}

// Sends one payload word of the oldest chunk per cycle: a 20-byte chunk goes as 8, 8 and 4 bytes,
// SOF on the first and EOF with count 4 on the last.
void TCPSync::streamStep(OutputStream& stream)
{
    if (stream.chunks.empty() || isPushOutputStalled(stream.port))
        return;
    Chunk& chunk = stream.chunks.front();
    const int remaining = chunk.length - stream.offset;
    const bool eof = remaining <= 8;
    const unsigned count = eof ? unsigned(remaining) : 8u;
    TCPConnection* connection = chunk.connection;
    fillPayloadWord(m_out_word, chunk.data.get() + stream.offset, count, connection->getNumber(), stream.offset == 0,
                    eof);
    if (eof) {
        stream.chunks.pop_front();
        stream.offset = 0;
    } else {
        stream.offset += int(count);
    }
    stream.queued -= long(count);
    pushOutput(stream.port, m_out_word);
    // Acknowledges the bytes to lwIP only once they have left, reopening the peer's window by as
    // many.
    connection->consumed(int(count));
}

// While a message waits for send-buffer space only writeMessage runs; otherwise the held word is
// added to the message being assembled in m_tx_message.
void TCPSync::handleTx()
{
    if (!m_held[TX])
        return;
    if (m_tx_connection) {
        writeMessage();
        return;
    }
    const Data& word = m_held_word[TX];
    const bool eof = word.get_bit(PAYLOAD_EOF_BIT);
    const bool sof = word.get_bit(PAYLOAD_SOF_BIT);
    if (eof && !m_tx_inside)
        SIM_THROW(SimException(boost::format("Received TX data EOF without seeing SOF.")));
    if (!sof && !eof && !m_tx_inside)
        SIM_THROW(SimException(boost::format("%1%: received TX data outside a message (no SOF seen)") % getName()));
    // A count field of 3 on an EOF word means 3 bytes; 0, or any non-EOF word, means 8.
    const unsigned tail = unsigned(word.get_bits(PAYLOAD_COUNT_SHIFT, 3));
    const unsigned count = eof && tail != 0 ? tail : 8u;
    // The connection number used is the one in the EOF word.
    const int connection = int(word.get_bits(PAYLOAD_CONNECTION_SHIFT, 8));
    if (m_tx_fill + int(count) > BUFFER_SIZE)
        SIM_THROW(SimException(boost::format("%1%: TX message for connection %2% is longer than %3% bytes")
                               % getName() % connection % BUFFER_SIZE));
    const uint64_t data = word.get_bits(0, 64);
    for (unsigned i = 0; i < count; ++i)
        m_tx_message[m_tx_fill + int(i)] = uint8_t(data >> (8 * i));
    m_tx_fill += int(count);
    if (sof) {
        m_tx_inside = true;
        release(TX);
        return;
    }
    if (eof) {
        if (!m_stack_started) {
            // Without a stack the message has nowhere to go.
            m_tx_inside = false;
            m_tx_fill = 0;
            release(TX);
            return;
        }
        // Keeping the EOF word held until the whole message is written stalls "tx" meanwhile.
        m_tx_connection = &getConnection(connection);
        m_tx_written = 0;
        writeMessage();
        return;
    }
    release(TX);
}

// A message larger than the free send buffer goes out in pieces: with 10000 bytes and 5840 free,
// 5840 go now with the MORE flag and the rest in later cycles. ERR_MEM also waits for the next
// cycle.
void TCPSync::writeMessage()
{
    TCPConnection& connection = *m_tx_connection;
    tcp_pcb* pcb = connection.getPcb();
    if (!pcb || connection.isListening())
        SIM_THROW(SimException(boost::format("%1%: cannot send on connection %2%, which has no open TCP connection")
                               % getName() % connection.getNumber()));
    // A message larger than the send buffer goes in pieces as the peer
    // acknowledges data; a full buffer or queue waits for the next cycle.
    const int remaining = m_tx_fill - m_tx_written;
    const int part = std::min<int>(remaining, tcp_sndbuf(pcb));
    if (part > 0) {
        // COPY is needed because m_tx_message is refilled by the next message; MORE marks every
        // piece but the last.
        const u8_t flags = TCP_WRITE_FLAG_COPY | (part < remaining ? TCP_WRITE_FLAG_MORE : 0);
        const err_t result = tcp_write(pcb, m_tx_message + m_tx_written, u16_t(part), flags);
        if (result == ERR_OK) {
            m_tx_written += part;
            // Sends at once rather than waiting for lwIP's timer or the next incoming segment.
            tcp_output(pcb);
        } else if (result != ERR_MEM) {
            SIM_THROW(SimException(boost::format("%1%: lwIP refused to send on connection %2% (error %3%)")
                                   % getName() % connection.getNumber() % int(result)));
        }
        rethrowFailure();
    }
    if (m_tx_written == m_tx_fill) {
        m_tx_connection = nullptr;
        m_tx_written = 0;
        m_tx_inside = false;
        m_tx_fill = 0;
        release(TX);
    }
}

// Drives lwIP's timers by real time, not simulated cycles: TCP every 250 ms, IP reassembly every
// second, ARP every 5 seconds.
void TCPSync::runTimers()
{
    long seconds, microseconds;
    timerNow(seconds, microseconds);
    auto due = [&](TimerClock& last, long periodMs) {
        // From 10 s 900000 µs to 11 s 100000 µs gives 1000 - 800 = 200 ms, not yet due for TCP.
        // Clocks starting at zero make the first run fire each timer.
        const long elapsed = (seconds - last.seconds) * 1000 + (microseconds - last.microseconds) / 1000;
        if (elapsed < periodMs)
            return false;
        last.seconds = seconds;
        last.microseconds = microseconds;
        return true;
    };
    if (due(m_tcp_timer, 250))
        tcp_tmr();
    if (due(m_reass_timer, 1000))
        ip_reass_tmr();
    if (due(m_arp_timer, 5000))
        etharp_tmr();
    rethrowFailure();
}

// Adds one interface with zeroed netmask and gateway, taking Ethernet frames through
// ethernet_input, and makes it the default. The engine is passed as netif state for the callbacks.
void TCPSync::initialiseLwip()
{
    kelvra_lwip_debug_flags = 0xF0;
    if (!m_lwip_initialised) {
        lwip_init();
        m_lwip_initialised = true;
        std::cout << "LWIP initialised " << std::endl;
    }
    m_netif.reset(new netif());
    const ip4_addr_t address = ipFromNumber(m_host_if->getField(toe::LOCAL_IP, 0, 32));
    ip4_addr_t netmask, gateway;
    ip4_addr_set_zero(&netmask);
    ip4_addr_set_zero(&gateway);
    if (!netif_add(m_netif.get(), &address, &netmask, &gateway, this, eth_init_callback, ethernet_input)) {
        m_netif.reset();
        // A failure stored during the add is rethrown in preference to the generic one below.
        rethrowFailure();
        SIM_THROW(SimException(boost::format("%1%: lwIP refused the network interface") % getName()));
    }
    netif_set_default(m_netif.get());
    netif_set_up(m_netif.get());
}

} // namespace kelvrasim

using kelvrasim::TCPConnection;
using kelvrasim::TCPSync;

// Called by netif_add. Each 24-bit field gives three MAC bytes, most significant first: msb
// 0x001122 gives 00:11:22.
err_t eth_init_callback(struct netif* netif)
{
    TCPSync& block = *static_cast<TCPSync*>(netif->state);
    const kelvrasim::TOEMappedMemory& memory = block.getHostInterface();
    const uint64_t msb = memory.getField(kelvrasim::toe::LOCAL_MAC_MSB, 0, 24);
    const uint64_t lsb = memory.getField(kelvrasim::toe::LOCAL_MAC_LSB, 0, 24);
    netif->hwaddr_len = 6;
    for (int i = 0; i < 3; ++i) {
        netif->hwaddr[i] = u8_t(msb >> (16 - 8 * i));
        netif->hwaddr[3 + i] = u8_t(lsb >> (16 - 8 * i));
    }
    netif->name[0] = 'e';
    netif->name[1] = 't';
    netif->mtu = TCPSync::NETIF_MTU;
    netif->flags = NETIF_FLAG_BROADCAST | NETIF_FLAG_LINK_UP | NETIF_FLAG_ETHARP | NETIF_FLAG_ETHERNET;
    // etharp_output resolves the next hop's MAC and hands the finished frame to linkoutput.
    netif->output = etharp_output;
    netif->linkoutput = eth_output_callback;
    return ERR_OK;
}

// Copies the possibly chained packet into one buffer for the net_mac_tx queue. An oversized frame
// stores a failure and returns ERR_IF.
err_t eth_output_callback(struct netif* netif, struct pbuf* p)
{
    TCPSync& block = *static_cast<TCPSync*>(netif->state);
    try {
        if (p->tot_len > TCPSync::MAX_NET_FRAME)
            SIM_THROW(kelvrasim::SimException(boost::format("Ethernet TX packet length exceeds MTU.")));
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[p->tot_len]);
        pbuf_copy_partial(p, bytes.get(), p->tot_len, 0);
        block.enqueNetMacTxPacket(std::move(bytes), p->tot_len);
    } catch (...) {
        block.storeFailure();
        return ERR_IF;
    }
    return ERR_OK;
}

// Always returns ERR_OK; any failure in connected is kept for the engine to rethrow.
err_t tcp_connect_callback(void* arg, struct tcp_pcb* pcb, err_t)
{
    if (!arg)
        return ERR_OK;
    TCPConnection& connection = *static_cast<TCPConnection*>(arg);
    try {
        connection.connected(pcb);
    } catch (...) {
        connection.getOwner().storeFailure();
    }
    return ERR_OK;
}

err_t tcp_accept_callback(void* arg, struct tcp_pcb* newpcb, err_t err)
{
    // lwIP reports a peer it had no memory for with no control block; the
    // connection goes on listening.
    if (!arg || !newpcb || err != ERR_OK)
        return ERR_VAL;
    // With ERR_OK returned the new block stays with this connection through accepted.
    TCPConnection& connection = *static_cast<TCPConnection*>(arg);
    try {
        connection.accepted(newpcb);
    } catch (...) {
        connection.getOwner().storeFailure();
    }
    return ERR_OK;
}

// A null packet means the peer closed its side; it is only logged and the block and host state
// stay as they are. Data is copied flat and the packet freed here, while the window reopens only
// through consumed.
err_t tcp_recv_callback(void* arg, struct tcp_pcb*, struct pbuf* p, err_t)
{
    if (!p) {
        std::cout << "tcp_recv_callback: connection closed" << std::endl;
        return ERR_OK;
    }
    if (arg) {
        TCPConnection& connection = *static_cast<TCPConnection*>(arg);
        try {
            std::unique_ptr<uint8_t[]> data(new uint8_t[p->tot_len]);
            pbuf_copy_partial(p, data.get(), p->tot_len, 0);
            connection.receive(std::move(data), p->tot_len);
        } catch (...) {
            connection.getOwner().storeFailure();
        }
    }
    pbuf_free(p);
    return ERR_OK;
}

// The failure is stored so the engine's next rethrow reports it; the host's state words are not
// changed here.
void tcp_error_callback(void* arg, err_t err)
{
    if (!arg)
        return;
    TCPConnection& connection = *static_cast<TCPConnection*>(arg);
    // lwIP has freed the control block already.
    connection.lost();
    try {
        SIM_THROW(kelvrasim::SimException(boost::format("LWIP error %1% on connection %2%") % int(err)
                                          % connection.getNumber()));
    } catch (...) {
        connection.getOwner().storeFailure();
    }
}
