#ifndef KELVRASIM_LINKS_TCP_H
#define KELVRASIM_LINKS_TCP_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include <boost/exception_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/MappedElements.h"
#include "sim/PushSync.h"
#include "sim/links/TCPRxDecoder.h"
#include "sim/links/TOEMappedMemory.h"

struct tcp_pcb;
struct netif;

namespace kelvrasim {

class TCPSync;

// One connection of the TCP offload engine: its number, the lwIP control
// block while it has one, and its receive decoder once it has been
// established. Created by the first host command that names it; owned by
// the engine. Used on the simulation thread (or from host commands while
// that thread is stopped) only.
class TCPConnection {
public:
    TCPConnection(TCPSync& owner, int number);
    ~TCPConnection();

    TCPConnection(const TCPConnection&) = delete;
    TCPConnection& operator=(const TCPConnection&) = delete;

    int getNumber() const { return m_number; }
    TCPSync& getOwner() const { return m_owner; }
    // The control block, or null when the connection is not open.
    tcp_pcb* getPcb() const { return m_pcb; }
    // Whether the control block is listening.
    bool isListening() const;
    TCPRxDecoder* getDecoder() const { return m_decoder.get(); }

    // Host commands. Listen on the local address and TcbL23LocalPort;
    // connect from TcbL23LocalPort to TcbL23RemoteIp:TcbL23RemotePort with
    // the remote MAC entered as a static ARP entry; close gracefully; abort,
    // with or without a reset. An open control block is shut first by
    // listen and connect, which leave TcbState as the host wrote it; close
    // and abort of a connection without one only update the control-block
    // words.
    // Throws: SimException "Cannot bind connection <n> to port <p>",
    // "<block>: no TCP control block free for connection <n>", "<block>:
    // connection <n> cannot listen on port <p>" and "<block>: connection <n>
    // cannot connect to <ip>:<port> (lwIP error <e>)".
    void simListen();
    void simConnect();
    void simClose();
    void simAbort(bool sendReset);
    // Closes a listening control block, aborts any other without a reset,
    // and drops the decoder's partial message.
    void shutdown();

    // lwIP's news: an active open succeeded; a listening connection took a
    // peer (its listening control block is closed); the control block is
    // gone (lwIP has freed it). connected and accepted choose the decoder.
    // Throws: as TCPSync::makeRxDecoder.
    void connected(tcp_pcb* pcb);
    void accepted(tcp_pcb* pcb);
    void lost();

    // Hands received bytes to the decoder.
    // Throws: whatever the decoder throws.
    void receive(std::unique_ptr<uint8_t[]> data, int length);
    // Reports bytes as taken by the design, reopening that much of the
    // receive window; nothing without a control block.
    void consumed(int length);

private:
    // Clears the control block's callbacks and forgets it.
    tcp_pcb* detach();
    // Close (or abort without a reset) the control block, if any, and say
    // so on standard output; the control-block words are left alone.
    void closePcb();
    void abortPcb(bool sendReset);
    // Drops an open control block before listen or connect opens a new
    // one, as shutdown does but keeping the state the host has written.
    void replaceOpen();
    // Takes an open control block as the connection's own, with its
    // callbacks, and enters ESTABLISHED.
    void adopt(tcp_pcb* pcb);
    void setState(unsigned state);
    uint64_t field(unsigned index, int start, int count) const;
    void setField(unsigned index, int start, int count, uint64_t value);

    TCPSync& m_owner;
    int m_number;
    tcp_pcb* m_pcb;
    std::unique_ptr<TCPRxDecoder> m_decoder;
};

// The design's TCP offload engine: a TCP/IP stack (lwIP, through its raw
// interface) between the network ports, which carry frame words, and the
// design's payload streams, which carry messages of up to 9000 bytes tagged
// with a connection number. The host drives it through the memory
// "toe_host_if" (and, in rx mode 1, "rx_decode"): it sets the local
// addresses, which start the stack, and issues commands that listen,
// connect, close and abort connections; the engine reports states and
// events there. Received data leaves through receive output streams,
// decoded per connection.
// Every port moves at most one word per cycle. lwIP's state is
// process-wide: all engines of a process share one stack, each started
// engine with its own network interface; its timers run on the monotonic
// clock.
// Built while the design is built; afterwards used on the simulation
// thread, or by host operations while that thread is stopped.
class TCPSync : public ManagerBlockSync, public PushSinkSync, public PushSourceSync {
public:
    enum RxMode { RX_FRAMED = 0, RX_SIZED = 1 };

    // The largest frame or message the engine buffers.
    static constexpr int BUFFER_SIZE = 9000;
    // The largest frame sent to the network, and the interface MTU that
    // keeps IP frames within it.
    static constexpr int MAX_NET_FRAME = 8999;
    static constexpr int NETIF_MTU = MAX_NET_FRAME - 14;
    // The network input stalls while more bytes than this wait to be sent.
    static constexpr long NET_TX_QUEUE_LIMIT = 134999;

    // Whether lwIP has been initialised in this process.
    static bool m_lwip_initialised;

    // Ports: push inputs "tx" (0), "net_mac_rx" (1), "up_mac_tx" (2); push
    // outputs "net_mac_tx" (0), "up_mac_rx" (1). Memories "toe_host_if",
    // and "rx_decode" in rx mode 1. The unused argument is kept only.
    TCPSync(const std::string& name, int unused, int rxMode);
    // Shuts every connection and removes the network interface.
    ~TCPSync() override;

    TCPSync(const TCPSync&) = delete;
    TCPSync& operator=(const TCPSync&) = delete;

    int getRxMode() const { return m_rx_mode; }
    bool isStackStarted() const { return m_stack_started; }
    TOEMappedMemory& getHostInterface() const { return *m_host_if; }
    // The "rx_decode" memory, null unless in rx mode 1.
    const MappedMemoryPtr& getRxDecodeMemory() const { return m_rx_decode; }

    void setSimParameter(const std::string& name, const std::string& value) override;
    // Prints "Resetting", presets the identity, shuts and drops every
    // connection, removes the network interface and clears every data
    // path.
    void reset() override;
    // Network input, network output, host-frame output, receive streams,
    // payload input, then the stack's timers. Returns true.
    // Throws: SimException "Received Ethernet RX data with both EOF and SOF
    // set.", "Received Ethernet RX data EOF without seeing SOF.", "<block>:
    // received Ethernet RX data outside a frame (no SOF seen)", "<block>:
    // received an Ethernet RX frame longer than 9000 bytes", "Received TX
    // data EOF without seeing SOF.", "<block>: received TX data outside a
    // message (no SOF seen)", "<block>: TX message for connection <n> is
    // longer than 9000 bytes", "Selected undefined connection ID <n>",
    // "<block>: cannot send on connection <n>, which has no open TCP
    // connection", "<block>: lwIP refused to send on connection <n> (error
    // <e>)"; and every failure inside lwIP's callbacks ("LWIP error <e> on
    // connection <n>", the decoders' refusals), rethrown once lwIP has
    // returned.
    bool runCycle() override;

    bool isPushInputStalled(t_port_number port) const override;
    void pushInput(t_port_number port, const Data& word) override;

    // Registers a push output for received data under name, found by name
    // and by stream id; a name or id already known keeps its mapping.
    void addOutputStream(const std::string& name, int streamId);
    // Queues a chunk of received data (owned by the stream from now on) on
    // a stream, by id or by name.
    // Throws: SimException "<block>: no receive output stream with id <id>"
    // or "<block>: no receive output stream named '<name>'".
    void pushToStream(int streamId, TCPConnection& connection, std::unique_ptr<uint8_t[]> buffer, int length);
    void pushToStream(const std::string& name, TCPConnection& connection, std::unique_ptr<uint8_t[]> buffer,
                      int length);

    // Starts the stack once the local IP address and both MAC halves are
    // non-zero, then carries out a pending command (bit 14 of entry 2392)
    // and clears its request bit. Called by the host-interface memory.
    // Throws: the connection's SimException for the command.
    void handleHostCommand();
    // The connection of that number, made when missing ("Adding connection
    // <n>").
    TCPConnection& getOrAddConnection(int number);
    // Throws: SimException "Selected undefined connection ID <n>".
    TCPConnection& getConnection(int number);
    // The decoder for a connection that has just become established.
    // Throws: SimException "Unimplemented Rx mode <m>", "Unimplemented Rx
    // decoder <id in hexadecimal>".
    std::unique_ptr<TCPRxDecoder> makeRxDecoder(TCPConnection& connection);

    // lwIP glue: queues a frame (owned from now on) for the network, and
    // keeps the exception being handled to rethrow once lwIP has returned
    // (the first one wins). The C callbacks use them.
    void enqueNetMacTxPacket(std::unique_ptr<uint8_t[]> bytes, int length);
    void storeFailure();
    // Rethrows a stored failure.
    void rethrowFailure();
    netif* getNetif() const { return m_netif.get(); }
    // Complete frames from "net_mac_rx" that the started stack could not
    // take: no buffer was free for them (or the input refused them).
    // Counted since construction.
    unsigned long getDroppedFrames() const { return m_rx_dropped; }
    // Complete frames that the started stack has no use for: shorter than
    // an Ethernet header, or of an EtherType other than IPv4 and ARP.
    unsigned long getIgnoredFrames() const { return m_rx_ignored; }

private:
    enum InputPort { TX = 0, NET_MAC_RX = 1, UP_MAC_TX = 2, INPUT_PORTS = 3 };
    enum OutputPort { NET_MAC_TX = 0, UP_MAC_RX = 1 };

    struct Chunk {
        TCPConnection* connection;
        std::unique_ptr<uint8_t[]> data;
        int length;
    };
    struct OutputStream {
        t_port_number port;
        long queued;
        int offset;
        std::deque<Chunk> chunks;
    };
    struct Frame {
        std::unique_ptr<uint8_t[]> data;
        int length;
    };
    struct TimerClock {
        long seconds;
        long microseconds;
    };

    void initialiseLwip();
    void removeNetif();
    void handleNetAndUpMacRx();
    void deliverFrame();
    void netMacTxStep();
    void upMacTxStep();
    void streamStep(OutputStream& stream);
    void handleTx();
    // Writes what the send buffer takes of the complete message; the
    // message is done once all of it is written.
    void writeMessage();
    void runTimers();
    void resetDataPaths();
    void release(InputPort port) { m_held[port] = false; }

    int m_unused;
    int m_rx_mode;
    boost::shared_ptr<TOEMappedMemory> m_host_if;
    MappedMemoryPtr m_rx_decode;
    std::map<int, std::unique_ptr<TCPConnection>> m_connections;
    bool m_stack_started;
    std::unique_ptr<netif> m_netif;

    Data m_held_word[INPUT_PORTS];
    bool m_held[INPUT_PORTS];

    uint8_t m_rx_frame[BUFFER_SIZE];
    int m_rx_fill;
    bool m_rx_inside;
    bool m_rx_seen;
    unsigned long m_rx_dropped;
    unsigned long m_rx_ignored;

    std::deque<Frame> m_net_tx_queue;
    int m_net_tx_offset;
    long m_net_tx_queued;
    bool m_net_tx_pushed;
    bool m_up_mac_in_frame;

    uint8_t m_tx_message[BUFFER_SIZE];
    int m_tx_fill;
    bool m_tx_inside;
    // The message is complete and being written to this connection.
    TCPConnection* m_tx_connection;
    int m_tx_written;

    std::unordered_map<std::string, OutputStream> m_streams;
    std::unordered_map<int, std::string> m_stream_names;

    TimerClock m_tcp_timer;
    TimerClock m_reass_timer;
    TimerClock m_arp_timer;

    boost::exception_ptr m_failure;
    Data m_out_word;
};

} // namespace kelvrasim

#endif
