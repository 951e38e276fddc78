#ifndef KELVRASIM_LINKS_ETHERNET_H
#define KELVRASIM_LINKS_ETHERNET_H

#include <cstdint>
#include <string>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/MappedElements.h"
#include "sim/PullSync.h"
#include "sim/PushSync.h"

namespace kelvrasim {

// The design's Ethernet port: it bridges the design's transmit stream ("tx",
// pulled) and receive stream ("rx", pushed) of frame words (FrameWord.h) to
// the simulated-Ethernet daemon qorethsimd over a Unix-domain
// sequenced-packet socket, one frame per datagram: at most 8999 bytes are
// sent, at most 9000 received. It also holds the port's MAC memory, which
// only the host uses. At most one transmit word and one receive word move
// per cycle.
// Built while the design is built (it connects to the daemon then);
// afterwards used on the simulation thread only.
class Ethernet : public ManagerBlockSync, public PushSourceSync, public PullSinkSync {
public:
    // The largest datagram taken from the daemon, and the largest frame
    // sent to it.
    static constexpr int RX_BUFFER_SIZE = 9000;
    static constexpr int MAX_TX_FRAME = 8999;

    // Registers "tx" when transmitEnabled, "rx" when receiveEnabled, and the
    // 32-bit memory "<macPrefix>_MAC" of 8192 entries; prints "Connecting to
    // qorethsimd on socket '<path>'." and connects to the path
    // "<socketBase>_<socketPort>_ethsocket".
    // Throws: SimException "<name>: the socket path '<path>' is longer than
    // the 107 bytes a Unix socket address holds" for a longer path, and
    // "Errno bad at Ethernet.cpp:<line> - <error text>" when the socket
    // cannot be made or connected (no daemon listening on the path).
    Ethernet(const std::string& name, const std::string& socketBase, const std::string& macPrefix,
             const std::string& socketPort, bool transmitEnabled, bool receiveEnabled);
    // Closes the socket.
    ~Ethernet() override;

    Ethernet(const Ethernet&) = delete;
    Ethernet& operator=(const Ethernet&) = delete;

    // Ignores every parameter.
    void setSimParameter(const std::string& name, const std::string& value) override;
    // Drops the frame being collected and the rest of the datagram being
    // delivered; the socket stays connected.
    void reset() override;
    // Moves one "tx" word into the frame being collected (sending the frame
    // at its EOF word) and one word of a received datagram out on "rx".
    // Throws: SimException "Received Ethernet transmit data with both EOF
    // and SOF set.", "Received Ethernet transmit data without seeing SOF.",
    // "Received too much transmit data at Ethernet block", "Couldn't
    // transmit all Ethernet data (only <n> bytes sent)", "Errno bad at
    // Ethernet.cpp:<line> - <error text>" for a failed send or receive,
    // "<name>: received a datagram of <n> bytes from qorethsimd, more than
    // the 9000 a frame may have" and "<name>: qorethsimd closed the
    // connection on socket '<path>'".
    bool runCycle() override;

    // The socket path the block connected to.
    const std::string& getSocketPath() const { return m_socket_path; }

private:
    void transmitStep();
    void receiveStep();
    // Takes one datagram from the socket into the receive buffer, if one
    // is waiting.
    void receiveDatagram();

    bool m_transmit_enabled;
    bool m_receive_enabled;
    uint8_t m_rx_buffer[RX_BUFFER_SIZE];
    int32_t m_rx_length;
    int32_t m_rx_position;
    uint8_t m_tx_buffer[RX_BUFFER_SIZE];
    int32_t m_tx_length;
    bool m_in_frame;
    int m_socket;
    t_port_number m_tx_port;
    t_port_number m_rx_port;
    MappedMemoryPtr m_mac_memory;
    std::string m_socket_path;
    // The word being pushed on "rx", reused so that no cycle allocates.
    Data m_rx_word;
};

// Stands for a network output of the design that a simulation leaves
// unconnected: one push output, named like the block, that never delivers a
// word.
class NetworkPushSourceSync : public ManagerBlockSync, public PushSourceSync {
public:
    explicit NetworkPushSourceSync(const std::string& name);
    void reset() override;
    bool runCycle() override;
};

// Stands for a network input of the design that a simulation leaves
// unconnected: one pull input, named like the block, that is never read.
class NetworkPullSinkSync : public ManagerBlockSync, public PullSinkSync {
public:
    explicit NetworkPullSinkSync(const std::string& name);
    void reset() override;
    bool runCycle() override;
};

} // namespace kelvrasim

#endif
