#include "sim/links/TCP.h"

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "../MessageCheck.h"
#include "NetBench.h"
#include "sim/links/FrameWord.h"

using namespace kelvrasim;
using namespace netbench;

namespace {

const uint8_t MAC_A[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
const uint8_t MAC_B[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0B};
const uint32_t IP_A = 0xC0000264;  // 192.0.2.100
const uint32_t IP_B = 0xC0000265;  // 192.0.2.101

// Two engines whose network ports are wired to each other, stepped on one
// bench; both share the process's lwIP stack, each with its own interface.
struct Pair {
    Bench bench;
    Engine a;
    Engine b;
    Host hostA{a.toe};
    Host hostB{b.toe};

    Pair(int rxModeA, int rxModeB) : a("toeA", rxModeA), b("toeB", rxModeB)
    {
        a.toe.connectPushOutput("net_mac_tx", b.toe, "net_mac_rx");
        b.toe.connectPushOutput("net_mac_tx", a.toe, "net_mac_rx");
        a.addTo(bench);
        b.addTo(bench);
        bench.start();
        hostA.setAddress(IP_A, MAC_A);
        hostB.setAddress(IP_B, MAC_B);
    }

    // Steps until done() holds; fails after a bounded number of passes.
    template <class Done>
    bool stepUntil(Done done, unsigned limit = 2000000)
    {
        for (unsigned i = 0; i < limit; ++i) {
            if (done())
                return true;
            bench.step();
        }
        return done();
    }

    void establish(int connection, unsigned port)
    {
        hostA.listen(connection, port);
        hostB.connect(connection, 40000 + port, IP_A, port, MAC_A);
        ASSERT_TRUE(stepUntil([&] {
            return hostA.state(connection) == toe::STATE_ESTABLISHED && hostB.state(connection) == toe::STATE_ESTABLISHED;
        }));
    }
};

struct BackToBack : ::testing::Test, Pair {
    BackToBack() : Pair(TCPSync::RX_FRAMED, TCPSync::RX_FRAMED) {}
};

} // namespace

TEST(BackToBackSized, ReceivedFixMessagesLeaveWhole)
{
    // Engine A decodes FIX 4.2 on connection 4 into stream 2 and discards
    // what connection 5 receives; lwIP cuts the byte stream as it likes.
    Pair p(TCPSync::RX_SIZED, TCPSync::RX_FRAMED);
    PayloadCollector fix("fix_out");
    p.a.toe.addOutputStream("fix", 2);
    p.a.toe.connectPushOutput("fix", fix, "input");
    p.bench.add(fix);
    // The host's entries: FIX 4.2 (0x5203180) + 2 x stream 2, then the
    // enable bit.
    MappedMemory& decode = *p.a.toe.getRxDecodeMemory();
    decode.setData(4, Data(36, 0x5203180ul + 2 * 2 + 1));
    decode.setData(5, Data(36, 0x5203180ul + 2 * 2));
    p.establish(4, 7100);
    p.establish(5, 7101);

    std::mt19937 random(5);
    std::vector<Bytes> messages;
    Bytes stream;
    for (int m = 0; m < 300; ++m) {
        messages.push_back(toBytes(fixMessage(randomBody(random))));
        stream.insert(stream.end(), messages.back().begin(), messages.back().end());
    }
    // The design sends the stream in pieces that ignore message borders.
    for (std::size_t at = 0; at < stream.size();) {
        std::size_t piece = std::min<std::size_t>(stream.size() - at, std::uniform_int_distribution<std::size_t>(9, 3000)(random));
        if (stream.size() - at - piece < 9)
            piece = stream.size() - at;
        p.b.feeder.send(Bytes(stream.begin() + long(at), stream.begin() + long(at + piece)), 4);
        at += piece;
    }
    // 100 kB for the disabled connection, far more than its window.
    for (int i = 0; i < 20; ++i)
        p.b.feeder.send(patternBytes(5000, uint64_t(i)), 5);
    ASSERT_TRUE(p.stepUntil([&] { return fix.chunks.size() >= messages.size() && p.b.feeder.words.empty(); }));
    p.bench.steps(2000);
    std::vector<Bytes> received;
    for (const Chunk& chunk : fix.chunks) {
        EXPECT_EQ(4, chunk.connection);
        received.push_back(chunk.bytes);
    }
    EXPECT_EQ(messages, received);
    EXPECT_TRUE(p.a.collector.chunks.empty());
}

TEST_F(BackToBack, ListenConnectAndExchangeBothWays)
{
    EXPECT_TRUE(a.toe.isStackStarted());
    establish(1, 7000);
    // The accepting side learns the peer's port and address.
    EXPECT_EQ(40000u + 7000u, hostA.connectionField(1, toe::TCB_PORTS, 16, 16));
    EXPECT_EQ(IP_B, hostA.connectionField(1, toe::TCB_REMOTE_IP, 0, 32));
    // Both state changes of connection 1 raised its interrupt bit.
    EXPECT_EQ(2u, hostA.read(toe::INT_STATUS_LOW));
    EXPECT_EQ(2u, hostB.read(toe::INT_STATUS_LOW));

    // Messages up to the engine's largest (9000 bytes, more than lwIP's send
    // buffer), each direction its own pattern.
    std::vector<Bytes> fromA, fromB;
    Bytes expectA, expectB;
    for (std::size_t size : {9u, 16u, 100u, 536u, 5840u, 5841u, 9000u, 4000u}) {
        fromA.push_back(patternBytes(size, size));
        fromB.push_back(patternBytes(size, size + 1000));
    }
    for (int round = 0; round < 6; ++round)
        for (std::size_t i = 0; i < fromA.size(); ++i) {
            a.feeder.send(fromA[i], 1);
            b.feeder.send(fromB[i], 1);
            expectA.insert(expectA.end(), fromA[i].begin(), fromA[i].end());
            expectB.insert(expectB.end(), fromB[i].begin(), fromB[i].end());
        }
    ASSERT_TRUE(stepUntil([&] {
        return b.collector.streams[1].size() >= expectA.size() && a.collector.streams[1].size() >= expectB.size();
    }));
    EXPECT_TRUE(b.collector.streams[1] == expectA);
    EXPECT_TRUE(a.collector.streams[1] == expectB);
    EXPECT_EQ("", a.collector.fault);
    EXPECT_EQ("", b.collector.fault);

    hostB.close(1);
    EXPECT_EQ(unsigned(toe::STATE_CLOSED), hostB.state(1));
    EXPECT_EQ(0u, hostB.connectionField(1, toe::TCB_FIN_REQUEST, 19, 1));
    EXPECT_EQ(0u, hostB.read(toe::COMMAND) >> 14 & 1);
    bench.steps(200);
}

TEST_F(BackToBack, ResetEndsThePeersRunWithTheLwipError)
{
    establish(2, 7001);
    hostA.abortWithReset(2);
    EXPECT_EQ(unsigned(toe::STATE_CLOSED), hostA.state(2));
    EXPECT_EQ(0u, hostA.connectionField(2, toe::TCB_SEND_RESET, 23, 1));
    // lwIP's error callback cannot throw through lwIP; the engine rethrows
    // its exception from the cycle (ERR_RST is -14 in lwIP's err.h).
    expectSimMessage({"reset", [&] { stepUntil([] { return false; }, 10000); },
                      "LWIP error -14 on connection 2"});
    // The engine dropped the freed control block: a later close of the
    // connection touches no lwIP state.
    hostB.close(2);
    EXPECT_EQ(unsigned(toe::STATE_CLOSED), hostB.state(2));
}

TEST_F(BackToBack, RefusedConnectReachesTheConnectingEngine)
{
    // Nobody listens on A's port 7002: A's stack answers the SYN with a
    // reset, which has no control block and leaves through A's own
    // interface (the one owning its source address), so B learns at once
    // instead of after its SYN retries.
    hostB.connect(3, 41000, IP_A, 7002, MAC_A);
    expectSimMessage({"refused", [&] { stepUntil([] { return false; }, 10000); },
                      "LWIP error -14 on connection 3"});
}

namespace {

const uint32_t IP_SOLO = 0xC0000270;  // 192.0.2.112
const uint8_t MAC_SOLO[6] = {0x02, 0x00, 0x00, 0x00, 0x01, 0x12};

// One engine whose network output goes to a sink and whose network input
// comes from a feeder of frame words.
struct Solo {
    Bench bench;
    Engine e{"toe"};
    streambench::PushFeeder net{"net_in"};
    WordSink wire{"wire"};
    Host host{e.toe};
    explicit Solo(bool start = true)
    {
        net.connectPushOutput("output", e.toe, "net_mac_rx");
        e.toe.connectPushOutput("net_mac_tx", wire, "input");
        bench.add(net);
        e.addTo(bench);
        bench.add(wire);
        bench.start();
        if (start)
            host.setAddress(IP_SOLO, MAC_SOLO);
    }
    // The frames that left on "net_mac_tx", rebuilt from their words.
    std::vector<Bytes> frames() const
    {
        std::vector<Bytes> result;
        Bytes open;
        for (const Data& word : wire.words) {
            const unsigned count = unsigned(word.get_bits(66, 3)) + 1;
            for (unsigned i = 0; i < count; ++i)
                open.push_back(uint8_t(word.get_bits(8 * int(i), 8)));
            if (word.get_bit(64)) {
                result.push_back(open);
                open.clear();
            }
        }
        return result;
    }
    void feedFrame(const Bytes& frame)
    {
        for (std::size_t at = 0; at < frame.size(); at += 8) {
            const unsigned count = unsigned(std::min<std::size_t>(8, frame.size() - at));
            Data word(128);
            frameword::fill(word, frame.data() + at, count, at == 0, at + 8 >= frame.size());
            net.words.push_back(word);
        }
    }
};

Data frameWord(const uint8_t* bytes, unsigned count, bool sof, bool eof)
{
    Data word(128);
    frameword::fill(word, bytes, count, sof, eof);
    return word;
}

// An ARP request for the engine's address from 192.0.2.1, padded to the
// 60 bytes of a minimal Ethernet frame (layout of RFC 826 over Ethernet).
Bytes arpRequest()
{
    Bytes f = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0x01, 0x08, 0x06,
               0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01,
               0x02, 0, 0, 0, 0, 0x01, 192, 0, 2, 1,
               0, 0, 0, 0, 0, 0, 192, 0, 2, 112};
    f.resize(60, 0);
    return f;
}

std::string captured(const std::function<void()>& action)
{
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

} // namespace

TEST(TCPControl, CommandsFollowTheFirstRuleThatFits)
{
    Solo s;
    // State 4 and no request bit: the command only makes the connection.
    std::string out = captured([&] {
        s.host.command(9, [](Host& h) { h.writeField(toe::TCB_STATE, 24, 4, toe::STATE_ESTABLISHED); });
    });
    EXPECT_EQ("Adding connection 9\n", out);
    EXPECT_EQ(0u, s.host.read(toe::COMMAND) >> 14 & 1);

    // An abort request on a connection without a control block still
    // clears its request bit and reports CLOSED.
    out = captured([&] { s.host.abortWithReset(5); });
    EXPECT_EQ("Adding connection 5\nAborted connection 5\n", out);
    EXPECT_EQ(0u, s.host.connectionField(5, toe::TCB_SEND_RESET, 23, 1));
    EXPECT_EQ(unsigned(toe::STATE_CLOSED), s.host.state(5));

    // CLEAR_TCB stops a listener with a close, anything else with an abort.
    out = captured([&] {
        s.host.listen(4, 8000);
        s.host.command(4, [](Host& h) { h.writeField(toe::TCB_STATE, 24, 4, toe::STATE_CLEAR_TCB); });
        s.host.command(5, [](Host& h) { h.writeField(toe::TCB_STATE, 24, 4, toe::STATE_CLEAR_TCB); });
    });
    EXPECT_EQ("Adding connection 4\nConnection 4 listening on port 8000\nClosed connection 4\nAborted connection 5\n",
              out);
    EXPECT_EQ(unsigned(toe::STATE_CLOSED), s.host.state(4));
    EXPECT_FALSE(s.e.toe.getConnection(4).getPcb());

    // A second listen on the same connection replaces the first.
    out = captured([&] {
        s.host.listen(4, 8001);
        s.host.listen(4, 8002);
    });
    EXPECT_EQ("Connection 4 listening on port 8001\nClosed connection 4\nConnection 4 listening on port 8002\n", out);
    EXPECT_EQ(0u, s.host.read(toe::COMMAND) >> 14 & 1);
}

TEST(TCPControl, GracefulCloseComesBeforeReset)
{
    // Both request bits set: the close rule comes first and clears only its
    // own bit (TcbFlSndFinReqSw, entry 2556 bit 19); TcbFlSndRst (entry
    // 2456 bit 23) stays for the host to see.
    Solo s;
    const std::string out = captured([&] {
        s.host.command(8, [](Host& h) {
            h.writeField(toe::TCB_FIN_REQUEST, 19, 1, 1);
            h.writeField(toe::TCB_SEND_RESET, 23, 1, 1);
        });
    });
    EXPECT_EQ("Adding connection 8\nClosed connection 8\n", out);
    EXPECT_EQ(0u, s.host.connectionField(8, toe::TCB_FIN_REQUEST, 19, 1));
    EXPECT_EQ(1u, s.host.connectionField(8, toe::TCB_SEND_RESET, 23, 1));
    EXPECT_EQ(unsigned(toe::STATE_CLOSED), s.host.state(8));
}

TEST(TCPControl, SecondOpenShowsTheNewControlBlock)
{
    // A listen or connect on a connection that already has a control block
    // replaces it. The host then reads the state it asked for, and sees an
    // event only when its own write changed TcbState (every change of the
    // entry raises one, nothing else does): not a CLOSED from the
    // replaced block.
    const uint8_t peer[6] = {2, 0, 0, 0, 0, 0x77};
    const uint32_t peerIp = 0xC0000277;  // 192.0.2.119, nobody answers
    struct Open {
        const char* name;
        std::function<void(Host&)> issue;
        unsigned state;
    };
    const Open listen = {"listen", [](Host& h) { h.listen(4, 8400); }, toe::STATE_LISTEN};
    const Open listenOther = {"listen again", [](Host& h) { h.listen(4, 8401); }, toe::STATE_LISTEN};
    const Open connect = {"connect", [&](Host& h) { h.connect(4, 8402, peerIp, 80, peer); }, toe::STATE_SYN_SENT};
    const Open connectOther = {"connect again", [&](Host& h) { h.connect(4, 8403, peerIp, 81, peer); },
                               toe::STATE_SYN_SENT};
    const struct {
        Open first, second;
    } cases[] = {{listen, listenOther}, {listen, connect}, {connect, listen}, {connect, connectOther}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first.name) + ", then " + c.second.name);
        Solo s;
        c.first.issue(s.host);
        ASSERT_EQ(c.first.state, s.host.state(4));
        // Acknowledge everything: the complement of the toggle word.
        s.host.write(toe::INT_TOGGLE_LOW, ~s.host.read(toe::INT_TOGGLE_LOW) & 0xFFFFFFFFu);
        ASSERT_EQ(0u, s.host.read(toe::INT_STATUS_LOW));
        c.second.issue(s.host);
        EXPECT_EQ(c.second.state, s.host.state(4));
        const uint64_t event = c.first.state != c.second.state ? 1u << 4 : 0;
        EXPECT_EQ(event, s.host.read(toe::INT_STATUS_LOW));
        EXPECT_TRUE(s.e.toe.getConnection(4).getPcb());
        EXPECT_EQ(c.second.state == toe::STATE_LISTEN, s.e.toe.getConnection(4).isListening());
    }
}

TEST(TCPControl, CommandWaitsForTheLocalAddress)
{
    Solo s(false);
    s.host.listen(6, 8100);
    EXPECT_FALSE(s.e.toe.isStackStarted());
    EXPECT_EQ(1u, s.host.read(toe::COMMAND) >> 14 & 1);
    s.host.write(toe::LOCAL_MAC_MSB, 0x020000);
    s.host.write(toe::LOCAL_IP, IP_SOLO);
    EXPECT_FALSE(s.e.toe.isStackStarted());
    // The last missing half of the MAC address starts the stack, and the
    // pending command is carried out.
    const std::string out = captured([&] { s.host.write(toe::LOCAL_MAC_LSB, 0x000112); });
    EXPECT_TRUE(s.e.toe.isStackStarted());
    EXPECT_NE(std::string::npos, out.find("Connection 6 listening on port 8100\n")) << out;
    EXPECT_EQ(0u, s.host.read(toe::COMMAND) >> 14 & 1);
    // The stack announced its address: one ARP frame on the wire.
    s.bench.steps(20);
    ASSERT_EQ(1u, s.frames().size());
    EXPECT_EQ(0x08, s.frames()[0][12]);
    EXPECT_EQ(0x06, s.frames()[0][13]);

    // A reset closes the listener, drops the stack and restores the
    // identity; a connection that never became established has no decoder.
    const std::string reset = captured([&] { s.e.toe.reset(); });
    EXPECT_EQ("Resetting\nClosed connection 6\n", reset);
    EXPECT_FALSE(s.e.toe.isStackStarted());
    EXPECT_THROW(s.e.toe.getConnection(6), SimException);
    EXPECT_EQ(0x120Au, s.host.read(toe::CORE_ID) >> 16 & 0xFFFF);
}

TEST(TCPControl, PortConflictsAreReported)
{
    Solo s;
    s.host.listen(1, 8200);
    expectSimMessage({"second listener", [&] { s.host.listen(2, 8200); },
                      "toe: connection 2 cannot listen on port 8200"});
    EXPECT_EQ(0u, s.host.read(toe::COMMAND) >> 14 & 1);
    const uint8_t peer[6] = {2, 0, 0, 0, 0, 0x99};
    s.host.connect(3, 8300, 0xC0000299, 80, peer);
    expectSimMessage({"listen on a connected port", [&] { s.host.listen(4, 8300); },
                      "Cannot bind connection 4 to port 8300"});
    expectSimMessage({"unknown connection", [&] { s.e.toe.getConnection(12); }, "Selected undefined connection ID 12"});
}

TEST(TCPDataPaths, NetworkFramesReachTheStackAndTheHostSide)
{
    Solo s;
    s.bench.steps(20);
    s.wire.words.clear();
    // A stray word before any frame is dropped without an error.
    const uint8_t stray[8] = {};
    s.net.words.push_back(frameWord(stray, 8, false, false));
    s.feedFrame(arpRequest());
    s.bench.steps(40);
    // All 8 words of the 60-byte frame (and the stray word) were copied up.
    EXPECT_EQ(9, s.e.upMac.count);
    // lwIP answered the request: a 42-byte ARP reply from the engine.
    const std::vector<Bytes> frames = s.frames();
    ASSERT_EQ(1u, frames.size());
    const Bytes& reply = frames[0];
    ASSERT_EQ(42u, reply.size());
    const Bytes request = arpRequest();
    EXPECT_EQ(Bytes(request.begin() + 6, request.begin() + 12), Bytes(reply.begin(), reply.begin() + 6));
    EXPECT_EQ(Bytes(MAC_SOLO, MAC_SOLO + 6), Bytes(reply.begin() + 6, reply.begin() + 12));
    EXPECT_EQ(2, reply[21]);  // ARP reply
    EXPECT_EQ(Bytes({192, 0, 2, 112}), Bytes(reply.begin() + 28, reply.begin() + 32));
    // 42 bytes: five words of 8 and a last one with 2 (count field 1).
    ASSERT_EQ(6u, s.wire.words.size());
    EXPECT_EQ(1u, s.wire.words[5].get_bits(66, 3));
}

TEST(TCPDataPaths, MalformedNetworkInputEndsTheRun)
{
    std::unique_ptr<Solo> s;
    const uint8_t bytes[8] = {};
    auto fresh = [&] {
        s.reset(new Solo);
        s->net.words.push_back(frameWord(bytes, 8, true, false));
        s->net.words.push_back(frameWord(bytes, 8, false, true));
    };
    const MessageCase cases[] = {
        {"EOF and SOF",
         [&] {
             fresh();
             s->net.words.push_back(frameWord(bytes, 4, true, true));
             s->bench.steps(10);
         },
         "Received Ethernet RX data with both EOF and SOF set."},
        {"EOF outside a frame",
         [&] {
             fresh();
             s->net.words.push_back(frameWord(bytes, 4, false, true));
             s->bench.steps(10);
         },
         "Received Ethernet RX data EOF without seeing SOF."},
        {"middle word outside a frame",
         [&] {
             fresh();
             s->net.words.push_back(frameWord(bytes, 8, false, false));
             s->bench.steps(10);
         },
         "toe: received Ethernet RX data outside a frame (no SOF seen)"},
        {"frame past 9000 bytes",
         [&] {
             fresh();
             s->feedFrame(Bytes(9001, 0));
             s->bench.steps(3000);
         },
         "toe: received an Ethernet RX frame longer than 9000 bytes"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}

TEST(TCPDataPaths, QueuedFramesLeaveAsWordsAndStallTheInput)
{
    Solo s(false);
    // 13 bytes: 8 with SOF and count 7, then 5 with EOF and count 4.
    std::unique_ptr<uint8_t[]> small(new uint8_t[13]);
    for (int i = 0; i < 13; ++i)
        small[i] = uint8_t(i + 1);
    s.e.toe.enqueNetMacTxPacket(std::move(small), 13);
    s.bench.steps(4);
    ASSERT_EQ(2u, s.wire.words.size());
    EXPECT_TRUE(s.wire.words[0].get_bit(65));
    EXPECT_FALSE(s.wire.words[0].get_bit(64));
    EXPECT_EQ(7u, s.wire.words[0].get_bits(66, 3));
    EXPECT_EQ(0x0807060504030201u, s.wire.words[0].get_bits(0, 64));
    EXPECT_FALSE(s.wire.words[1].get_bit(65));
    EXPECT_TRUE(s.wire.words[1].get_bit(64));
    EXPECT_EQ(4u, s.wire.words[1].get_bits(66, 3));
    EXPECT_EQ(0x0D0C0B0A09u, s.wire.words[1].get_bits(0, 64));

    // 135000 bytes waiting: the network input stalls until one word left.
    s.wire.stall = true;
    s.bench.steps(2);
    for (int i = 0; i < 15; ++i)
        s.e.toe.enqueNetMacTxPacket(std::unique_ptr<uint8_t[]>(new uint8_t[9000]()), 9000);
    EXPECT_TRUE(s.e.toe.isPushInputStalled(1));
    s.bench.steps(3);
    EXPECT_TRUE(s.e.toe.isPushInputStalled(1));
    s.wire.stall = false;
    s.bench.steps(2);
    EXPECT_FALSE(s.e.toe.isPushInputStalled(1));
}

TEST(TCPDataPaths, ReceivedChunksLeaveAsPayloadWords)
{
    Solo s(false);
    WordSink raw("raw");
    s.e.toe.addOutputStream("raw", 5);
    s.e.toe.connectPushOutput("raw", raw, "input");
    s.bench.add(raw);
    TCPConnection& connection = s.e.toe.getOrAddConnection(3);
    // 16 bytes: two words, the second with EOF and 0 (meaning 8) in bits
    // 72-74; the connection number in bits 64-71 of both.
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[16]);
    for (int i = 0; i < 16; ++i)
        chunk[i] = uint8_t(0xA0 + i);
    s.e.toe.pushToStream(5, connection, std::move(chunk), 16);
    s.bench.steps(4);
    ASSERT_EQ(2u, raw.words.size());
    EXPECT_TRUE(raw.words[0].get_bit(76));
    EXPECT_FALSE(raw.words[0].get_bit(75));
    EXPECT_TRUE(raw.words[1].get_bit(75));
    EXPECT_FALSE(raw.words[1].get_bit(76));
    EXPECT_EQ(0u, raw.words[1].get_bits(72, 3));
    EXPECT_EQ(3u, raw.words[0].get_bits(64, 8));
    EXPECT_EQ(3u, raw.words[1].get_bits(64, 8));
    EXPECT_EQ(0xAFAEADACABAAA9A8u, raw.words[1].get_bits(0, 64));
    EXPECT_EQ(0u, raw.words[1].get_bits(77, 51));
    // A chunk for a stream that was never added has nowhere to go.
    expectSimMessage({"no stream", [&] { s.e.toe.pushToStream(9, connection, nullptr, 0); },
                      "toe: no receive output stream with id 9"});
}

TEST(TCPDataPaths, PayloadMessagesAreCheckedBeforeTheyAreSent)
{
    std::unique_ptr<Solo> s;
    const Bytes twenty = patternBytes(20, 1);
    const MessageCase cases[] = {
        {"single-word message",
         [&] {
             s.reset(new Solo);
             s->e.feeder.words.push_back(payloadWord(twenty.data(), 8, 3, true, true));
             s->bench.steps(5);
         },
         "Received TX data EOF without seeing SOF."},
        {"word outside a message",
         [&] {
             s.reset(new Solo);
             s->e.feeder.words.push_back(payloadWord(twenty.data(), 8, 3, false, false));
             s->bench.steps(5);
         },
         "toe: received TX data outside a message (no SOF seen)"},
        {"unknown connection",
         [&] {
             s.reset(new Solo);
             s->e.feeder.send(twenty, 3);
             s->bench.steps(10);
         },
         "Selected undefined connection ID 3"},
        {"connection without a control block",
         [&] {
             s.reset(new Solo);
             s->host.abortWithReset(3);
             s->e.feeder.send(twenty, 3);
             s->bench.steps(10);
         },
         "toe: cannot send on connection 3, which has no open TCP connection"},
        {"message past 9000 bytes",
         [&] {
             s.reset(new Solo);
             s->e.feeder.send(Bytes(9008, 1), 3);
             s->bench.steps(3000);
         },
         "toe: TX message for connection 3 is longer than 9000 bytes"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);

    // Before the stack starts, messages are dropped at their EOF.
    Solo idle(false);
    for (int i = 0; i < 3; ++i)
        idle.e.feeder.send(twenty, 3);
    idle.bench.steps(20);
    EXPECT_TRUE(idle.e.feeder.words.empty());
    EXPECT_TRUE(idle.wire.words.empty());
}

namespace {

const uint32_t IP_PEER = 0xC0000201;  // 192.0.2.1, the peer's of arpRequest()
const uint8_t MAC_PEER[6] = {0x02, 0, 0, 0, 0, 0x01};

uint16_t be16At(const Bytes& b, std::size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }
uint32_t be32At(const Bytes& b, std::size_t at) { return uint32_t(be16At(b, at)) << 16 | be16At(b, at + 2); }
void putBe16(Bytes& b, std::size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void putBe32(Bytes& b, std::size_t at, uint32_t v)
{
    putBe16(b, at, v >> 16);
    putBe16(b, at + 2, v);
}

// The ones' complement of the ones' complement sum of RFC 1071.
uint16_t internetChecksum(const Bytes& b, std::size_t at, std::size_t length, uint32_t sum = 0)
{
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += be16At(b, at + i);
    if (length % 2)
        sum += uint32_t(b[at + length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

// An Ethernet frame with an IPv4 header and a TCP segment from the peer
// (192.0.2.1:5001) to the solo engine, laid out as RFC 791 and RFC 793 say,
// with both checksums.
Bytes peerSegment(uint16_t toPort, uint32_t seq, uint32_t ack, uint8_t flags, const Bytes& payload)
{
    Bytes f(14 + 20 + 20);
    std::copy(MAC_SOLO, MAC_SOLO + 6, f.begin());
    std::copy(MAC_PEER, MAC_PEER + 6, f.begin() + 6);
    putBe16(f, 12, 0x0800);
    f.insert(f.end(), payload.begin(), payload.end());
    const std::size_t ip = 14, tcp = 34;
    f[ip] = 0x45;
    putBe16(f, ip + 2, uint32_t(40 + payload.size()));
    f[ip + 8] = 64;  // TTL
    f[ip + 9] = 6;   // TCP
    putBe32(f, ip + 12, IP_PEER);
    putBe32(f, ip + 16, IP_SOLO);
    putBe16(f, ip + 10, internetChecksum(f, ip, 20));
    putBe16(f, tcp, 5001);
    putBe16(f, tcp + 2, toPort);
    putBe32(f, tcp + 4, seq);
    putBe32(f, tcp + 8, ack);
    f[tcp + 12] = 5 << 4;
    f[tcp + 13] = flags;
    putBe16(f, tcp + 14, 0xFFFF);  // window
    // The pseudo header: both addresses, protocol 6 and the TCP length.
    const std::size_t tcpLength = 20 + payload.size();
    uint32_t pseudo = (IP_PEER >> 16) + (IP_PEER & 0xFFFF) + (IP_SOLO >> 16) + (IP_SOLO & 0xFFFF) + 6
                      + uint32_t(tcpLength);
    putBe16(f, tcp + 16, internetChecksum(f, tcp, tcpLength, pseudo));
    return f;
}

const uint8_t TCP_ACK = 0x10, TCP_PSH = 0x08, TCP_SYN = 0x02;

// What the engine sent to the peer: TCP segments as {flags, seq, ack}.
struct SentSegment {
    uint8_t flags;
    uint32_t seq;
    uint32_t ack;
};
std::vector<SentSegment> segmentsToPeer(const std::vector<Bytes>& frames)
{
    std::vector<SentSegment> result;
    for (const Bytes& f : frames)
        if (f.size() >= 54 && be16At(f, 12) == 0x0800 && f[23] == 6 && be32At(f, 30) == IP_PEER) {
            const std::size_t tcp = 14 + std::size_t(f[14] & 0xF) * 4;
            result.push_back(SentSegment{f[tcp + 13], be32At(f, tcp + 4), be32At(f, tcp + 8)});
        }
    return result;
}

} // namespace

// A solo engine with an established connection 0 to the peer, whose side
// the test plays by feeding segments.
struct PeerConnection : Solo {
    uint32_t engineIsn = 0;
    const uint32_t peerIsn = 0x10000000;
    bool established = false;
    PeerConnection()
    {
        host.connect(0, 40000, IP_PEER, 5001, MAC_PEER);
        bench.steps(200);
        const std::vector<SentSegment> sent = segmentsToPeer(frames());
        if (sent.size() != 1 || sent[0].flags != TCP_SYN)
            return;
        engineIsn = sent[0].seq;
        feedFrame(peerSegment(40000, peerIsn, engineIsn + 1, TCP_SYN | TCP_ACK, Bytes()));
        bench.steps(100);
        established = host.state(0) == toe::STATE_ESTABLISHED;
    }
    // Feeds the data at a byte offset of the peer's stream.
    void feedData(uint32_t offset, const Bytes& payload)
    {
        feedFrame(peerSegment(40000, peerIsn + 1 + offset, engineIsn + 1, TCP_ACK | TCP_PSH, payload));
    }
    // The highest acknowledgement the engine has sent, as an offset of the
    // peer's stream.
    uint32_t acknowledged() const
    {
        uint32_t highest = 0;
        for (const SentSegment& segment : segmentsToPeer(frames()))
            if (segment.flags & TCP_ACK)
                highest = std::max(highest, segment.ack - (peerIsn + 1));
        return highest;
    }
    // Steps until the engine has acknowledged the offset, for at most three
    // seconds: delayed acknowledgements wait for lwIP's 250 ms timer.
    bool stepUntilAcknowledged(uint32_t offset)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (acknowledged() < offset && std::chrono::steady_clock::now() < limit)
            bench.steps(100);
        return acknowledged() >= offset;
    }
    // Steps until the receive stream has given out that many bytes (one
    // word of 8 per pass).
    const Bytes& delivered(std::size_t size)
    {
        for (std::size_t i = 0; i < size && e.collector.streams[0].size() < size; ++i)
            bench.step();
        return e.collector.streams[0];
    }
};

TEST(TCPDataPaths, BurstAfterTheHandshakeIsAcknowledgedWhole)
{
    // The peer sends ten full segments back to back right after the
    // handshake, as a sender with an initial window of ten segments does.
    // Every byte is acknowledged and delivered; no frame is dropped.
    PeerConnection p;
    ASSERT_TRUE(p.established);
    const uint32_t mss = 536;  // the engine's MSS, announced in its SYN
    Bytes expected;
    for (uint32_t k = 0; k < 10; ++k) {
        const Bytes payload = patternBytes(mss, 100 + k);
        p.feedData(k * mss, payload);
        expected.insert(expected.end(), payload.begin(), payload.end());
    }
    EXPECT_TRUE(p.stepUntilAcknowledged(10 * mss)) << p.acknowledged();
    EXPECT_EQ(expected, p.delivered(expected.size()));
    EXPECT_EQ(0u, p.e.toe.getDroppedFrames());
}

TEST(TCPDataPaths, OutOfOrderSegmentsLeaveRoomForTheMissingOne)
{
    // The peer's first segment is lost and 300 small ones after it arrive
    // (2700 bytes, within the 5840-byte window). lwIP keeps out-of-order
    // segments for later; they must not take every receive buffer, or the
    // resent first segment, and every frame after it, would be dropped.
    PeerConnection p;
    ASSERT_TRUE(p.established);
    const uint32_t size = 9, count = 300;
    std::vector<Bytes> payloads;
    Bytes expected;
    for (uint32_t k = 0; k < count; ++k) {
        payloads.push_back(patternBytes(size, 500 + k));
        expected.insert(expected.end(), payloads.back().begin(), payloads.back().end());
    }
    for (uint32_t k = 1; k < count; ++k)
        p.feedData(k * size, payloads[k]);
    p.bench.steps(int(count) * 10);
    // The first segment comes again: the engine takes it and acknowledges
    // at least its bytes.
    p.feedData(0, payloads[0]);
    EXPECT_TRUE(p.stepUntilAcknowledged(size)) << p.acknowledged();
    EXPECT_EQ(0u, p.e.toe.getDroppedFrames());
    // The peer resends what was not acknowledged; all of it gets through.
    for (uint32_t k = p.acknowledged() / size; k < count; ++k)
        p.feedData(k * size, payloads[k]);
    EXPECT_TRUE(p.stepUntilAcknowledged(count * size)) << p.acknowledged();
    EXPECT_EQ(expected, p.delivered(expected.size()));
    EXPECT_EQ(0u, p.e.toe.getDroppedFrames());
}

TEST(TCPDataPaths, FramesTheStackHasNoUseForAreCounted)
{
    // An IPv6 frame (EtherType 0x86DD) and a 12-byte frame without an
    // EtherType are ignored and counted apart from frames the engine had
    // no buffer for.
    Solo s;
    s.bench.steps(20);
    s.wire.words.clear();  // the stack's announcement of its address
    Bytes ipv6(60, 0);
    ipv6[12] = 0x86;
    ipv6[13] = 0xDD;
    s.feedFrame(ipv6);
    s.feedFrame(Bytes(12, 0xFF));
    s.feedFrame(arpRequest());
    s.bench.steps(60);
    EXPECT_EQ(2u, s.e.toe.getIgnoredFrames());
    EXPECT_EQ(0u, s.e.toe.getDroppedFrames());
    // The ARP request after them still got its reply (ARP reply, opcode 2).
    ASSERT_EQ(1u, s.frames().size());
    EXPECT_EQ(2, s.frames()[0][21]);
}
