#include "sim/links/Ethernet.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../MessageCheck.h"
#include "../StreamBench.h"
#include "NetBench.h"
#include "sim/links/FrameWord.h"

using namespace kelvrasim;
using namespace streambench;
using netbench::Bytes;
using netbench::patternBytes;

namespace {

// A listening sequenced-packet socket standing for the daemon.
struct FakeDaemon {
    int listener = -1;
    int peer = -1;
    explicit FakeDaemon(const std::string& path)
    {
        listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0)
            ADD_FAILURE() << "cannot listen on " << path << ": " << std::strerror(errno);
    }
    ~FakeDaemon()
    {
        closePeer();
        if (listener >= 0)
            close(listener);
    }
    void acceptPort() { peer = accept(listener, nullptr, nullptr); }
    void closePeer()
    {
        if (peer >= 0)
            close(peer);
        peer = -1;
    }
    void send(const Bytes& frame) { ASSERT_EQ(ssize_t(frame.size()), ::send(peer, frame.data(), frame.size(), 0)); }
    // The next datagram, or an empty one when none is waiting.
    Bytes receive()
    {
        Bytes frame(20000);
        const ssize_t got = recv(peer, frame.data(), frame.size(), MSG_DONTWAIT);
        frame.resize(got > 0 ? std::size_t(got) : 0);
        return frame;
    }
};

// The frame words of a frame: 8 bytes a word, the count in every word, SOF
// on the first and EOF on the last (the layout of the frame word).
std::vector<u128> expectedWords(const Bytes& frame)
{
    std::vector<u128> words;
    for (std::size_t at = 0; at < frame.size(); at += 8) {
        const std::size_t count = std::min<std::size_t>(8, frame.size() - at);
        u128 word = 0;
        for (std::size_t i = 0; i < count; ++i)
            word |= u128(frame[at + i]) << (8 * i);
        word |= u128(at + 8 >= frame.size()) << 64;
        word |= u128(at == 0) << 65;
        word |= u128(count - 1) << 66;
        words.push_back(word);
    }
    return words;
}

Data frameWord(const uint8_t* bytes, unsigned count, bool sof, bool eof)
{
    Data word(128);
    frameword::fill(word, bytes, count, sof, eof);
    return word;
}

// An Ethernet block between a pull feeder on "tx" and a push collector on
// "rx", connected to a fake daemon in a directory of the test's own.
struct EthernetRig {
    std::unique_ptr<FakeDaemon> daemon;
    std::unique_ptr<Ethernet> eth;
    Bench bench;
    PullFeeder feeder{"feeder"};
    PushCollector collector{&bench.pass};

    EthernetRig(const std::string& dir, const std::string& port)
    {
        daemon.reset(new FakeDaemon(dir + "/eth_" + port + "_ethsocket"));
        eth.reset(new Ethernet("eth", dir + "/eth", "port0", port, true, true));
        daemon->acceptPort();
        eth->connectPullInput("tx", feeder, "output");
        eth->connectPushOutput("rx", collector, "input");
        bench.add(feeder);
        bench.add(*eth);
        bench.add(collector);
        bench.start();
    }

    std::vector<u128> received() const
    {
        std::vector<u128> values;
        for (const Data& word : collector.words)
            values.push_back(value128(word));
        return values;
    }

    void feedFrame(const Bytes& frame)
    {
        for (std::size_t at = 0; at < frame.size(); at += 8) {
            const unsigned count = unsigned(std::min<std::size_t>(8, frame.size() - at));
            feeder.words.push_back(frameWord(frame.data() + at, count, at == 0, at + 8 >= frame.size()));
        }
    }
};

struct EthernetBench : ::testing::Test, EthernetRig {
    static netbench::TempDir& dir()
    {
        static netbench::TempDir shared;
        return shared;
    }
    EthernetBench() : EthernetRig(dir().path, "3") {}
    ~EthernetBench() override { unlink((dir().path + "/eth_3_ethsocket").c_str()); }
};

} // namespace

TEST_F(EthernetBench, DatagramsBecomeFrameWords)
{
    // 20 bytes: SOF count 7, count 7, EOF count 3; 8 bytes: one word with
    // SOF, EOF and count 7; then a single byte and the largest datagram.
    for (std::size_t size : {20u, 8u, 1u, 9000u}) {
        SCOPED_TRACE(size);
        collector.words.clear();
        const Bytes frame = patternBytes(size, size);
        daemon->send(frame);
        bench.steps(unsigned(size / 8 + 4));
        EXPECT_EQ(expectedWords(frame), received());
    }
    EXPECT_EQ(3u, expectedWords(patternBytes(20, 0)).size());
}

TEST_F(EthernetBench, FrameWordsBecomeOneDatagram)
{
    // SOF (count 7), middle (count 7), EOF (count 1): one 18-byte datagram.
    const Bytes frame = patternBytes(18, 5);
    feedFrame(frame);
    bench.steps(6);
    EXPECT_EQ(frame, daemon->receive());
    EXPECT_TRUE(daemon->receive().empty());

    // 8999 bytes are the most a transmitted frame may hold.
    const Bytes largest = patternBytes(8999, 6);
    feedFrame(largest);
    bench.steps(unsigned(largest.size() / 8 + 4));
    EXPECT_EQ(largest, daemon->receive());
}

TEST(Ethernet, MalformedTransmitFramesEndTheRun)
{
    netbench::TempDir dir;
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A fresh block for each case: a run that threw is not stepped again.
    std::unique_ptr<EthernetRig> rig;
    int port = 0;
    auto fresh = [&] { rig.reset(new EthernetRig(dir.path, std::to_string(port++))); };
    const MessageCase cases[] = {
        {"one word with EOF and SOF",
         [&] {
             fresh();
             rig->feeder.words.push_back(frameWord(bytes, 4, true, true));
             rig->bench.steps(3);
         },
         "Received Ethernet transmit data with both EOF and SOF set."},
        {"first word without SOF",
         [&] {
             fresh();
             rig->feeder.words.push_back(frameWord(bytes, 8, false, false));
             rig->bench.steps(3);
         },
         "Received Ethernet transmit data without seeing SOF."},
        {"9000 bytes",
         [&] {
             fresh();
             rig->feedFrame(patternBytes(9000, 1));
             rig->bench.steps(1200);
         },
         "Received too much transmit data at Ethernet block"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}

TEST_F(EthernetBench, StalledReceiveLeavesTheDatagramInTheSocket)
{
    const Bytes frame = patternBytes(30, 7);
    collector.stall = true;
    daemon->send(frame);
    bench.steps(10);
    EXPECT_TRUE(collector.words.empty());
    // Had the block taken the datagram, the reset would have dropped it.
    eth->reset();
    collector.stall = false;
    bench.steps(10);
    EXPECT_EQ(expectedWords(frame), received());
}

TEST_F(EthernetBench, ResetDropsTheRestOfADatagram)
{
    const Bytes first = patternBytes(40, 8), second = patternBytes(12, 9);
    daemon->send(first);
    bench.steps(3);
    ASSERT_FALSE(collector.words.empty());
    // The word pushed in the last pass is on its way; a reset of the
    // design drops it with the connections, as the runner's reset does.
    const std::size_t delivered = collector.words.size();
    eth->reset();
    eth->PushSourceSync::resetConnections();
    daemon->send(second);
    bench.steps(10);
    std::vector<u128> expected = expectedWords(first);
    expected.resize(delivered);
    for (u128 word : expectedWords(second))
        expected.push_back(word);
    EXPECT_EQ(expected, received());
}

TEST_F(EthernetBench, OversizedDatagramIsRefused)
{
    daemon->send(patternBytes(9001, 3));
    expectSimMessage({"9001 bytes", [&] { bench.steps(3); },
                      "eth: received a datagram of 9001 bytes from qorethsimd, more than the 9000 a frame may have"});
}

TEST_F(EthernetBench, DaemonGoneIsReportedOnBothPaths)
{
    daemon->closePeer();
    const std::string gone = "eth: qorethsimd closed the connection on socket '" + eth->getSocketPath() + "'";
    expectSimMessage({"receive", [&] { bench.steps(3); }, gone});

    // Sending to a closed peer fails with the same message, not with a
    // SIGPIPE that would end the process.
    Ethernet sender("sender", dir().path + "/eth", "port1", "3", true, false);
    Bench txBench;
    PullFeeder txFeeder;
    sender.connectPullInput("tx", txFeeder, "output");
    txBench.add(txFeeder);
    txBench.add(sender);
    txBench.start();
    daemon->acceptPort();
    daemon->closePeer();
    const Bytes frame = patternBytes(16, 1);
    txFeeder.words.push_back(frameWord(frame.data(), 8, true, false));
    txFeeder.words.push_back(frameWord(frame.data() + 8, 8, false, true));
    expectSimMessage({"send", [&] { txBench.steps(4); },
                      "sender: qorethsimd closed the connection on socket '" + sender.getSocketPath() + "'"});
}

TEST(Ethernet, SocketPathsAreCheckedNotCut)
{
    netbench::TempDir dir;
    // No daemon on the path: the constructor reports the failed connect.
    try {
        Ethernet eth("eth", dir.path + "/none", "m", "0", true, true);
        ADD_FAILURE() << "no exception";
    } catch (const SimException& e) {
        const std::string text = e.what();
        EXPECT_EQ(0u, text.find("Errno bad at Ethernet.cpp:")) << text;
        EXPECT_NE(std::string::npos, text.find(" - No such file or directory\n Backtrace: ")) << text;
    }

    // A path of exactly 107 bytes fits the address; one byte more is
    // refused instead of being cut to another socket's name.
    const std::string suffix = "_0_ethsocket";
    const std::string base = dir.path + "/" + std::string(107 - dir.path.size() - 1 - suffix.size(), 'b');
    ASSERT_EQ(107u, (base + suffix).size());
    FakeDaemon daemon(base + suffix);
    Ethernet fits("fits", base, "m", "0", false, true);
    EXPECT_EQ(base + suffix, fits.getSocketPath());
    expectSimMessage({"108 bytes", [&] { Ethernet("long", base + "x", "m", "0", true, true); },
                      "long: the socket path '" + base + "x" + suffix
                          + "' is longer than the 107 bytes a Unix socket address holds"});
}

TEST(Ethernet, PortsAndMacMemory)
{
    netbench::TempDir dir;
    FakeDaemon daemon(dir.path + "/e_1_ethsocket");
    Ethernet both("both", dir.path + "/e", "net0", "1", true, true);
    EXPECT_EQ("tx", both.getPullInputName(0));
    EXPECT_EQ("rx", both.getPushOutputName(0));
    AbstractMappedMemoryPtr mac = both.getMappedMem("net0_MAC");
    ASSERT_TRUE(mac);
    EXPECT_EQ(32u, mac->getWidth());
    EXPECT_EQ(8192u, mac->getDepth());
    Ethernet receiveOnly("rxonly", dir.path + "/e", "net1", "1", false, true);
    EXPECT_EQ("", receiveOnly.getPullInputName(0));
    EXPECT_EQ("rx", receiveOnly.getPushOutputName(0));
}

TEST(NetworkStubs, NeverMoveAWord)
{
    Bench bench;
    NetworkPushSourceSync source("unused_out");
    NetworkPullSinkSync sink("unused_in");
    PushCollector collector(&bench.pass);
    PullFeeder feeder;
    feeder.words = wordsOf(128, {1, 2, 3});
    source.connectPushOutput("unused_out", collector, "input");
    sink.connectPullInput("unused_in", feeder, "output");
    for (ManagerBlockSync* block : std::vector<ManagerBlockSync*>{&feeder, &source, &sink, &collector})
        bench.add(*block);
    bench.start();
    bench.steps(5);
    EXPECT_TRUE(collector.words.empty());
    EXPECT_EQ(3u, feeder.words.size());
    EXPECT_FALSE(bench.progressOf[1] || bench.progressOf[2]);
}
