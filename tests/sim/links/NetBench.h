#ifndef KELVRA_TESTS_SIM_LINKS_NETBENCH_H
#define KELVRA_TESTS_SIM_LINKS_NETBENCH_H

// Test blocks and helpers for the network blocks: a feeder of payload
// messages, a collector that reassembles received chunks, a sink for frame
// words, the host's view of the engine's "toe_host_if" memory, and a
// simulated engine wired to an Ethernet port.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <boost/filesystem.hpp>

#include "../StreamBench.h"
#include "sim/Fifos.h"
#include "sim/links/Ethernet.h"
#include "sim/links/TCP.h"
#include "sim/links/TOEHostInterface.h"
#include "sim/links/TOEMappedMemory.h"

namespace netbench {

using kelvrasim::Data;
using kelvrasim::t_port_number;
typedef std::vector<uint8_t> Bytes;
using streambench::Bench;

// A payload word: bits 0-63 data, 64-71 connection, 72-74 bytes of the EOF
// word (0 meaning 8), 75 EOF, 76 SOF.
inline Data payloadWord(const uint8_t* bytes, unsigned count, int connection, bool sof, bool eof)
{
    uint64_t data = 0;
    for (unsigned i = 0; i < count; ++i)
        data |= uint64_t(bytes[i]) << (8 * i);
    Data word(128);
    word.set_bits(0, 64, data);
    word.set_bits(64, 8, uint64_t(connection));
    word.set_bits(72, 3, eof ? count % 8 : 0);
    word.set_bit(75, eof);
    word.set_bit(76, sof);
    return word;
}

// The payload words of one message (of at least 9 bytes, as the engine
// takes no single-word message).
inline std::deque<Data> messageWords(const Bytes& message, int connection)
{
    std::deque<Data> words;
    for (std::size_t at = 0; at < message.size(); at += 8) {
        const unsigned count = unsigned(std::min<std::size_t>(8, message.size() - at));
        words.push_back(payloadWord(message.data() + at, count, connection, at == 0, at + 8 >= message.size()));
    }
    return words;
}

// Pushes queued payload words on "output", one per cycle while not stalled.
struct PayloadFeeder : kelvrasim::ManagerBlockSync, kelvrasim::PushSourceSync {
    std::deque<Data> words;
    explicit PayloadFeeder(const char* name = "feeder") : ManagerBlockSync(name) { registerPushOutput("output"); }
    void send(const Bytes& message, int connection)
    {
        std::deque<Data> more = messageWords(message, connection);
        words.insert(words.end(), more.begin(), more.end());
    }
    void reset() override {}
    bool runCycle() override
    {
        if (words.empty() || isPushOutputStalled(0))
            return false;
        pushOutput(0, words.front());
        words.pop_front();
        return true;
    }
};

// One chunk as a receive stream delivers it.
struct Chunk {
    int connection;
    Bytes bytes;
};

// Reassembles the payload words of a receive stream into chunks; every
// received byte is also appended to the connection's byte stream.
struct PayloadCollector : kelvrasim::ManagerBlockSync, kelvrasim::PushSinkSync {
    std::vector<Chunk> chunks;
    std::map<int, Bytes> streams;
    Bytes open;
    bool inside = false;
    std::string fault;  // the first malformed word seen, if any
    explicit PayloadCollector(const char* name = "collector") : ManagerBlockSync(name) { registerPushInput("input"); }
    void reset() override {}
    bool runCycle() override { return false; }
    bool isPushInputStalled(t_port_number) const override { return false; }
    void pushInput(t_port_number, const Data& word) override
    {
        const bool sof = word.get_bit(76), eof = word.get_bit(75);
        const int connection = int(word.get_bits(64, 8));
        const unsigned tail = unsigned(word.get_bits(72, 3));
        const unsigned count = eof && tail != 0 ? tail : 8;
        if (sof == inside && fault.empty())
            fault = sof ? "SOF inside a chunk" : "word outside a chunk";
        inside = !eof;
        const uint64_t data = word.get_bits(0, 64);
        for (unsigned i = 0; i < count; ++i) {
            open.push_back(uint8_t(data >> (8 * i)));
            streams[connection].push_back(uint8_t(data >> (8 * i)));
        }
        if (eof) {
            chunks.push_back(Chunk{connection, open});
            open.clear();
        }
    }
};

// Takes every pushed word and keeps it (or only counts it).
struct WordSink : kelvrasim::ManagerBlockSync, kelvrasim::PushSinkSync {
    std::vector<Data> words;
    bool keep = true;
    bool stall = false;
    long count = 0;
    explicit WordSink(const char* name = "sink") : ManagerBlockSync(name) { registerPushInput("input"); }
    void reset() override {}
    bool runCycle() override { return false; }
    bool isPushInputStalled(t_port_number) const override { return stall; }
    void pushInput(t_port_number, const Data& word) override
    {
        ++count;
        if (keep)
            words.push_back(word);
    }
};

// The host's side of "toe_host_if": whole-entry (36-bit) accesses by entry
// index, as the host's mapped-memory transfers make them.
struct Host {
    static const uint32_t BASE = 0x100000;
    kelvrasim::TOEMappedMemory& memory;
    explicit Host(kelvrasim::TCPSync& engine) : memory(engine.getHostInterface())
    {
        if (!memory.hasAddress())
            memory.assignAddress(BASE);
    }
    uint64_t read(unsigned index) const { return memory.get(memory.getAddress() + index, true); }
    void write(unsigned index, uint64_t value) { memory.set(memory.getAddress() + index, value, 0xF, true); }
    void writeField(unsigned index, int start, int count, uint64_t value)
    {
        const uint64_t mask = ((uint64_t(1) << count) - 1) << start;
        write(index, (read(index) & ~mask) | ((value << start) & mask));
    }
    uint64_t connectionField(int connection, unsigned index, int start, int count)
    {
        write(kelvrasim::toe::TCB_SELECT, unsigned(connection));
        return (read(index) >> start) & ((uint64_t(1) << count) - 1);
    }
    unsigned state(int connection)
    {
        return unsigned(connectionField(connection, kelvrasim::toe::TCB_STATE, 24, 4));
    }
    // Local addresses: an IP address as a number and a MAC of 6 bytes.
    void setAddress(uint32_t ip, const uint8_t mac[6])
    {
        write(kelvrasim::toe::LOCAL_MAC_MSB, (uint64_t(mac[0]) << 16) | (mac[1] << 8) | mac[2]);
        write(kelvrasim::toe::LOCAL_MAC_LSB, (uint64_t(mac[3]) << 16) | (mac[4] << 8) | mac[5]);
        write(kelvrasim::toe::LOCAL_IP, ip);
    }
    // Selects the connection, lets prepare() fill its control block, then
    // issues the command in two writes.
    template <class Prepare>
    void command(int connection, Prepare prepare)
    {
        write(kelvrasim::toe::TCB_SELECT, unsigned(connection));
        prepare(*this);
        write(kelvrasim::toe::COMMAND, unsigned(connection));
        write(kelvrasim::toe::COMMAND, unsigned(connection) | (1u << 14));
    }
    void listen(int connection, unsigned port)
    {
        command(connection, [&](Host& h) {
            h.writeField(kelvrasim::toe::TCB_PORTS, 0, 16, port);
            h.writeField(kelvrasim::toe::TCB_STATE, 24, 4, kelvrasim::toe::STATE_LISTEN);
        });
    }
    void connect(int connection, unsigned localPort, uint32_t remoteIp, unsigned remotePort, const uint8_t mac[6])
    {
        command(connection, [&](Host& h) {
            h.write(kelvrasim::toe::TCB_PORTS, (uint64_t(remotePort) << 16) | localPort);
            h.write(kelvrasim::toe::TCB_REMOTE_IP, remoteIp);
            h.write(kelvrasim::toe::TCB_REMOTE_MAC_HIGH, (uint64_t(mac[0]) << 8) | mac[1]);
            h.write(kelvrasim::toe::TCB_REMOTE_MAC_LOW,
                    (uint64_t(mac[2]) << 24) | (uint64_t(mac[3]) << 16) | (mac[4] << 8) | mac[5]);
            h.writeField(kelvrasim::toe::TCB_STATE, 24, 4, kelvrasim::toe::STATE_SYN_SENT);
        });
    }
    void close(int connection)
    {
        command(connection, [&](Host& h) { h.writeField(kelvrasim::toe::TCB_FIN_REQUEST, 19, 1, 1); });
    }
    void abortWithReset(int connection)
    {
        command(connection, [&](Host& h) { h.writeField(kelvrasim::toe::TCB_SEND_RESET, 23, 1, 1); });
    }
};

// An engine with its design-side blocks: a payload feeder on "tx", a
// collector on the receive stream "rx", sinks on "up_mac_rx", nothing on
// "up_mac_tx". The network ports are left to the caller.
struct Engine {
    kelvrasim::TCPSync toe;
    PayloadFeeder feeder;
    PayloadCollector collector;
    WordSink upMac;
    kelvrasim::NetworkPushSourceSync upMacSource;
    explicit Engine(const std::string& name, int rxMode = 0)
        : toe(name, 0, rxMode), feeder((name + "_feeder").c_str()), collector((name + "_rx").c_str()),
          upMac((name + "_upmac").c_str()), upMacSource(name + "_upmac_tx")
    {
        upMac.keep = false;
        toe.addOutputStream("rx", 0);
        feeder.connectPushOutput("output", toe, "tx");
        toe.connectPushOutput("rx", collector, "input");
        toe.connectPushOutput("up_mac_rx", upMac, "input");
        upMacSource.connectPushOutput(upMacSource.getName(), toe, "up_mac_tx");
    }
    void addTo(streambench::Bench& bench)
    {
        bench.add(feeder);
        bench.add(upMacSource);
        bench.add(toe);
        bench.add(collector);
        bench.add(upMac);
    }
};

// Bytes of a deterministic pseudo-random stream (a 64-bit linear
// congruential generator, Knuth's MMIX constants).
inline Bytes patternBytes(std::size_t size, uint64_t seed)
{
    Bytes bytes(size);
    uint64_t state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        bytes[i] = uint8_t(state >> 56);
    }
    return bytes;
}

const char SOH = '\x01';

inline Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A FIX 4.2 message around a body: BeginString, BodyLength, the body and
// the CheckSum field (the byte sum modulo 256 in three digits).
inline std::string fixMessage(const std::string& body)
{
    std::string message = std::string("8=FIX.4.2") + SOH + "9=" + std::to_string(body.size()) + SOH + body;
    unsigned sum = 0;
    for (unsigned char c : message)
        sum += c;
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%03u", sum % 256);
    return message + "10=" + checksum + SOH;
}

// A FIX body of a few tag=value fields, each ended by SOH.
inline std::string randomBody(std::mt19937& random)
{
    std::string body;
    const int fields = std::uniform_int_distribution<int>(0, 12)(random);
    for (int f = 0; f < fields; ++f) {
        body += std::to_string(std::uniform_int_distribution<int>(11, 9999)(random)) + "=";
        const int length = std::uniform_int_distribution<int>(0, 40)(random);
        for (int i = 0; i < length; ++i)
            body += char(std::uniform_int_distribution<int>('0', 'z')(random));
        body += SOH;
    }
    return body;
}

// A temporary directory of the test's own, removed with its contents.
struct TempDir {
    std::string path;
    TempDir()
    {
        char pattern[] = "/tmp/kelvra-net-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "";
    }
    ~TempDir()
    {
        boost::system::error_code ignored;
        if (!path.empty())
            boost::filesystem::remove_all(path, ignored);
    }
};

} // namespace netbench

#endif
