#ifndef KELVRASIM_LINKS_TOEHOSTINTERFACE_H
#define KELVRASIM_LINKS_TOEHOSTINTERFACE_H

#include <cstdint>

namespace kelvrasim {

// The layout of the TCP offload engine's host interface: the memory
// "toe_host_if" (configuration and status registers, the control block of
// one selected connection, four interrupt words) and the receive-decoder
// memory "rx_decode". Entries are 36 bits wide and every field lies in bits
// 0-31; the entry index of a register is its byte address on the card. Only
// the registers that the simulated engine acts on are named here; the rest
// of the map is plain storage that both sides read and write.
namespace toe {

const unsigned WIDTH = 36;
const unsigned DEPTH = 16384;
// Connections that the interrupt words cover.
const int MAX_CONNECTIONS = 64;

// Interrupt status (bit i: connection i has an event) and toggle words
// (changing bit i acknowledges it), for connections 0-31 and 32-63.
const unsigned INT_STATUS_LOW = 0;
const unsigned INT_TOGGLE_LOW = 1;
const unsigned INT_STATUS_HIGH = 2;
const unsigned INT_TOGGLE_HIGH = 3;

// SaTcbSelConnId, bits 0-15: the connection shown in the control-block
// window.
const unsigned TCB_SELECT = 2372;
// The command word: SaProcConnId in bits 0-11, the request in bit 14.
const unsigned COMMAND = 2392;
const int COMMAND_CONNECTION_BITS = 12;
const int COMMAND_REQUEST_BIT = 14;

// The control-block window, per connection.
const unsigned TCB_FIRST = 2432;
const unsigned TCB_LAST = 2564;
const unsigned TCB_SEND_RESET = 2456;  // TcbFlSndRst, bit 23
const int TCB_SEND_RESET_BIT = 23;
const unsigned TCB_STATE = 2468;  // TcbState, bits 24-27
const int TCB_STATE_SHIFT = 24;
const int TCB_STATE_BITS = 4;
const unsigned TCB_REMOTE_MAC_LOW = 2536;   // remote MAC bytes 2-5, byte 2 in bits 24-31
const unsigned TCB_REMOTE_MAC_HIGH = 2540;  // remote MAC bytes 0-1, byte 0 in bits 8-15
const unsigned TCB_REMOTE_IP = 2544;        // first dotted byte in bits 24-31
const unsigned TCB_PORTS = 2552;            // remote port 16-31, local port 0-15
const unsigned TCB_FIN_REQUEST = 2556;      // TcbFlSndFinReqSw, bit 19
const int TCB_FIN_REQUEST_BIT = 19;

// The engine's own addresses and identity.
const unsigned LOCAL_MAC_LSB = 4096;  // MAC bytes 3-5 in bits 0-23, byte 3 in bits 16-23
const unsigned LOCAL_MAC_MSB = 4100;  // MAC bytes 0-2 in bits 0-23, byte 0 in bits 16-23
const unsigned LOCAL_IP = 4104;       // first dotted byte in bits 24-31
const unsigned CORE_ID = 4112;        // EtlmCoreType 24-31, EtlmCoreMajorVers 16-23
const uint64_t CORE_TYPE = 18;
const uint64_t CORE_MAJOR_VERSION = 10;

// The receive and transmit windows, per connection: the connection is the
// value of TX_WINDOW_SELECT.
const unsigned RX_WINDOW_FIRST = 4360;
const unsigned RX_WINDOW_LAST = 4364;
const unsigned TX_WINDOW_SELECT = 4612;
const unsigned TX_WINDOW_FIRST = 4616;
const unsigned TX_WINDOW_LAST = 4620;

// Connection states (TcbState).
enum State {
    STATE_CLOSED = 0,
    STATE_LISTEN = 1,
    STATE_SYN_SENT = 2,
    STATE_SYN_RCVD = 3,
    STATE_ESTABLISHED = 4,
    STATE_CLOSE_WAIT = 5,
    STATE_FIN_WAIT_1 = 6,
    STATE_CLOSING = 7,
    STATE_LAST_ACK = 8,
    STATE_FIN_WAIT_2 = 9,
    STATE_TIME_WAIT = 10,
    STATE_CLEAR_TCB = 11,
    STATE_CLOSED_DATA_PENDING = 13
};

// An "rx_decode" entry: enable in bit 0, output stream id in bits 1-4,
// decoder id in bits 5-35.
const int DECODE_STREAM_SHIFT = 1;
const int DECODE_STREAM_BITS = 4;
const int DECODE_ID_SHIFT = 5;
const int DECODE_ID_BITS = 31;
const uint64_t DECODER_FIX_4_2 = 0x29018C;
const uint64_t DECODER_SOUPBINTCP = 0x40040;

} // namespace toe

} // namespace kelvrasim

#endif
