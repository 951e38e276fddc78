// The engine against real peers through the qorethsimd stand-in: the Linux
// kernel's stack behind a tap device in a private network namespace, and a
// second engine through the daemon's hub.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "NetBench.h"
#include "sim/links/FrameWord.h"

using namespace kelvrasim;
using namespace netbench;

namespace {

typedef std::chrono::steady_clock Clock;

// The stand-in daemon, run as a child process.
struct Daemon {
    pid_t pid = -1;
    int status = -1;
    void start(const std::vector<std::string>& args)
    {
        pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    bool running()
    {
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
            pid = -1;
        return pid > 0;
    }
    // Ends the daemon (unless it ended by itself) and returns its exit code.
    int stop()
    {
        if (running()) {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
            pid = -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Daemon() { stop(); }
};

// An engine with an Ethernet port to the daemon: "net_mac_tx" reaches the
// port's pulled "tx" through a FIFO.
struct NetworkedEngine {
    Engine e;
    FifoPushToPullSync fifo;
    std::unique_ptr<Ethernet> eth;
    Host host{e.toe};
    NetworkedEngine(const std::string& name, const std::string& socketBase)
        : e(name), fifo(name + "_fifo", false, 512, 128)
    {
        // The daemon may still be making its socket.
        for (int attempt = 0; !eth; ++attempt) {
            try {
                eth.reset(new Ethernet(name + "_eth", socketBase, name, "0", true, true));
            } catch (const SimException&) {
                if (attempt == 500)
                    throw;
                usleep(10000);
            }
        }
        e.toe.connectPushOutput("net_mac_tx", fifo, "input");
        eth->connectPullInput("tx", fifo, "output");
        eth->connectPushOutput("rx", e.toe, "net_mac_rx");
    }
    void addTo(Bench& bench)
    {
        e.addTo(bench);
        bench.add(fifo);
        bench.add(*eth);
    }
};

// Steps until done() holds or the wall-clock limit passes (a guard against
// a hang, not a measure of speed).
bool stepUntil(Bench& bench, const std::function<bool()>& done, int seconds = 120)
{
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > limit)
            return false;
        for (int i = 0; i < 64; ++i)
            bench.step();
    }
    return true;
}

// Queues the bytes on a connection as messages of varied sizes, from 9
// bytes up to the engine's largest.
void sendAll(PayloadFeeder& feeder, const Bytes& bytes, int connection)
{
    static const std::size_t sizes[] = {9000, 1460, 9, 4096, 536, 8191, 100, 7000};
    std::size_t k = 0;
    for (std::size_t at = 0; at < bytes.size(); ++k) {
        std::size_t size = std::min(sizes[k % 8], bytes.size() - at);
        if (bytes.size() - at - size < 9)
            size = bytes.size() - at;  // no message of 8 bytes or fewer
        feeder.send(Bytes(bytes.begin() + long(at), bytes.begin() + long(at + size)), connection);
        at += size;
    }
}

// ---- an independent reader of the recorded frames ----

uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// The ones' complement sum of RFC 1071 over the bytes, folded to 16 bits.
uint32_t onesSum(const uint8_t* p, std::size_t length, uint32_t sum = 0)
{
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += be16(p + i);
    if (length % 2)
        sum += uint32_t(p[length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

struct Segment {
    uint32_t source;
    uint8_t flags;
    uint16_t window;
    int mss;  // -1 without the option
};

struct Capture {
    std::vector<Bytes> frames;
    std::vector<Segment> segments;
    int badIpChecksums = 0;
    int badTcpChecksums = 0;
    std::vector<uint32_t> arpRepliesFrom;
};

// Reads a pcap file (classic format, Ethernet frames) and checks every IPv4
// header and TCP segment checksum.
Capture readCapture(const std::string& path)
{
    Capture capture;
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint8_t* data = reinterpret_cast<const uint8_t*>(file.data());
    EXPECT_GE(file.size(), 24u);
    uint32_t magic = 0;
    std::memcpy(&magic, data, 4);
    EXPECT_EQ(0xa1b2c3d4u, magic);
    for (std::size_t at = 24; at + 16 <= file.size();) {
        uint32_t length;
        std::memcpy(&length, data + at + 8, 4);
        const uint8_t* f = data + at + 16;
        at += 16 + length;
        if (at > file.size())
            break;
        capture.frames.push_back(Bytes(f, f + length));
        if (length < 14)
            continue;
        const uint16_t type = be16(f + 12);
        if (type == 0x0806 && length >= 42 && be16(f + 20) == 2)
            capture.arpRepliesFrom.push_back(uint32_t(be16(f + 28)) << 16 | be16(f + 30));
        if (type != 0x0800 || length < 34)
            continue;
        const uint8_t* ip = f + 14;
        const std::size_t headerLength = std::size_t(ip[0] & 0xF) * 4;
        const std::size_t total = be16(ip + 2);
        if (onesSum(ip, headerLength) != 0xFFFF)
            ++capture.badIpChecksums;
        if (ip[9] != 6 || 14 + total > length)
            continue;
        const uint8_t* tcp = ip + headerLength;
        const std::size_t tcpLength = total - headerLength;
        // The pseudo header: addresses, protocol and TCP length.
        uint32_t sum = onesSum(ip + 12, 8);
        sum = onesSum(tcp, tcpLength, sum + 6 + uint32_t(tcpLength));
        if (sum != 0xFFFF)
            ++capture.badTcpChecksums;
        Segment segment{uint32_t(be16(ip + 12)) << 16 | be16(ip + 14), tcp[13], be16(tcp + 14), -1};
        const std::size_t dataOffset = std::size_t(tcp[12] >> 4) * 4;
        for (std::size_t o = 20; o < dataOffset;) {
            const uint8_t kind = tcp[o];
            if (kind == 0)
                break;
            if (kind == 1) {
                ++o;
                continue;
            }
            if (kind == 2 && tcp[o + 1] == 4)
                segment.mss = be16(tcp + o + 2);
            o += tcp[o + 1] ? tcp[o + 1] : 1;
        }
        capture.segments.push_back(segment);
    }
    return capture;
}

// Checks what the engine at address sent: valid checksums, the segments
// that open a connection (SYN) announce MSS 536 and a window of 5840.
void checkEngineSegments(const Capture& capture, uint32_t address, bool expectReset, bool expectArpReply)
{
    EXPECT_EQ(0, capture.badIpChecksums);
    EXPECT_EQ(0, capture.badTcpChecksums);
    int syns = 0, resets = 0, fromEngine = 0;
    for (const Segment& s : capture.segments) {
        if (s.source != address)
            continue;
        ++fromEngine;
        if (s.flags & 0x02) {  // SYN
            ++syns;
            EXPECT_EQ(536, s.mss);
            EXPECT_EQ(5840, s.window);
        }
        if (s.flags & 0x04)  // RST
            ++resets;
    }
    EXPECT_GT(fromEngine, 100);
    EXPECT_GE(syns, 1);
    if (expectReset) {
        EXPECT_GE(resets, 1);
    }
    if (expectArpReply) {
        EXPECT_NE(capture.arpRepliesFrom.end(),
                  std::find(capture.arpRepliesFrom.begin(), capture.arpRepliesFrom.end(), address));
    }
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    ASSERT_TRUE(out.good()) << path;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The string value of a key in a flat JSON object.
std::string jsonValue(const std::string& json, const std::string& key)
{
    const std::size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos)
        return "";
    std::size_t start = at + key.size() + 4;
    if (json[start] == '"')
        return json.substr(start + 1, json.find('"', start + 1) - start - 1);
    return json.substr(start, json.find_first_of(",}", start) - start);
}

// Why the tap bridge cannot run here, or the empty string.
std::string tapMissing()
{
    if (geteuid() != 0)
        return "needs root for a network namespace and a tap device";
    if (access("/dev/net/tun", R_OK | W_OK) != 0)
        return "/dev/net/tun is missing";
    const pid_t child = fork();
    if (child == 0)
        _exit(unshare(CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 1;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "network namespaces cannot be made here";
    if (std::system("python3 -c 'import hashlib, json, socket' >/dev/null 2>&1") != 0)
        return "python3 is missing";
    return "";
}

const uint32_t LINUX_IP = 0xC0000201;   // 192.0.2.1
const uint32_t ENGINE_IP = 0xC0000202;  // 192.0.2.2
const uint8_t LINUX_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const uint8_t ENGINE_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

} // namespace

TEST(NetworkPeer, LinuxKernelThroughTheTapBridge)
{
    const std::string missing = tapMissing();
    if (!missing.empty())
        GTEST_SKIP() << "tap bridge test skipped: " << missing;
    TempDir dir;
    const std::size_t size = 2 << 20, listenerSize = 1 << 20;
    const Bytes toEngine = patternBytes(size, 11), fromEngine = patternBytes(size, 12);
    const Bytes toListener = patternBytes(listenerSize, 13), fromListener = patternBytes(listenerSize, 14);
    writeFile(dir.path + "/to_engine.bin", toEngine);
    writeFile(dir.path + "/from_engine.bin", fromEngine);
    writeFile(dir.path + "/to_listener.bin", toListener);
    writeFile(dir.path + "/from_listener.bin", fromListener);

    Daemon daemon;
    daemon.start({KELVRA_QORETHSIMD, "tap", "--socket-base", dir.path + "/eth", "--port", "0", "--pcap",
                  dir.path + "/capture.pcap", "--tap-address", "192.0.2.1/24", "--tap-mac", "02:00:00:00:00:01",
                  "--", "python3", std::string(KELVRA_TEST_SOURCE_DIR) + "/tap_peer.py", dir.path});
    // The peer's server listens once the file "ready" exists.
    struct stat st;
    for (int i = 0; i < 3000 && stat((dir.path + "/ready").c_str(), &st) != 0 && daemon.running(); ++i)
        usleep(10000);
    ASSERT_EQ(0, stat((dir.path + "/ready").c_str(), &st)) << "the peer did not start";

    Bench bench;
    NetworkedEngine engine("toe", dir.path + "/eth");
    engine.addTo(bench);
    bench.start();
    Host& host = engine.host;
    host.setAddress(ENGINE_IP, ENGINE_MAC);

    // Connection 0: the engine opens to the Linux server and both sides
    // send 2 MiB at once.
    host.connect(0, 40000, LINUX_IP, 5001, LINUX_MAC);
    ASSERT_TRUE(stepUntil(bench, [&] { return host.state(0) == toe::STATE_ESTABLISHED; }))
        << readText(dir.path + "/result.json");
    sendAll(engine.e.feeder, fromEngine, 0);
    Bytes& received = engine.e.collector.streams[0];
    ASSERT_TRUE(stepUntil(bench, [&] { return received.size() >= size && engine.e.feeder.words.empty(); }));
    // The close only once Linux has had all the engine's data: a close
    // while the last message is still being written would refuse its rest.
    ASSERT_TRUE(stepUntil(bench, [&] { return stat((dir.path + "/engine_done").c_str(), &st) == 0; }));
    host.close(0);
    EXPECT_TRUE(received == toEngine);

    // Connection 1: the engine listens, the Linux client connects, 1 MiB
    // goes each way, then the engine aborts with a reset.
    host.listen(1, 5002);
    ASSERT_TRUE(stepUntil(bench, [&] { return host.state(1) == toe::STATE_ESTABLISHED; }));
    EXPECT_EQ(LINUX_IP, host.connectionField(1, toe::TCB_REMOTE_IP, 0, 32));
    sendAll(engine.e.feeder, fromListener, 1);
    Bytes& fromClient = engine.e.collector.streams[1];
    ASSERT_TRUE(stepUntil(bench, [&] { return fromClient.size() >= listenerSize && engine.e.feeder.words.empty(); }));
    EXPECT_TRUE(fromClient == toListener);
    // The reset only once Linux has had all the engine's data.
    ASSERT_TRUE(stepUntil(bench, [&] { return stat((dir.path + "/listener_done").c_str(), &st) == 0; }));
    host.abortWithReset(1);
    // The peer writes its result, then waits for "finish" before it ends,
    // and the daemon with it: the engine is no longer stepped by then, so
    // its port never sees the daemon gone.
    ASSERT_TRUE(stepUntil(bench, [&] { return stat((dir.path + "/result.json").c_str(), &st) == 0; }));
    writeFile(dir.path + "/finish", Bytes());
    for (int i = 0; i < 3000 && daemon.running(); ++i)
        usleep(10000);
    EXPECT_FALSE(daemon.running());
    EXPECT_EQ(0, daemon.stop());

    // Every frame from the network found a buffer in the engine.
    EXPECT_EQ(0u, engine.e.toe.getDroppedFrames());

    const std::string result = readText(dir.path + "/result.json");
    EXPECT_EQ("", jsonValue(result, "error")) << result;
    EXPECT_EQ(std::to_string(size), jsonValue(result, "engine_received_bytes")) << result;
    EXPECT_EQ(std::to_string(listenerSize), jsonValue(result, "listener_received_bytes")) << result;
    for (const char* connection : {"engine", "listener"}) {
        const std::string key = connection;
        EXPECT_EQ(jsonValue(result, key + "_expected_sha256"), jsonValue(result, key + "_received_sha256")) << result;
        EXPECT_EQ(64u, jsonValue(result, key + "_received_sha256").size()) << result;
    }
    EXPECT_EQ("true", jsonValue(result, "closed_by_engine")) << result;
    EXPECT_EQ("true", jsonValue(result, "reset_seen")) << result;
    // Linux's own count of segments it had to send again; none in a clean
    // run, a few at most where the machine stalls the simulation past
    // Linux's retransmission timeout.
    const std::string resent = jsonValue(result, "retransmitted_segments");
    EXPECT_FALSE(resent.empty()) << result;
    RecordProperty("retransmitted_segments", resent);
    std::cout << "Linux retransmitted " << resent << " segments" << std::endl;

    checkEngineSegments(readCapture(dir.path + "/capture.pcap"), ENGINE_IP, true, true);
}

TEST(NetworkPeer, TwoEnginesThroughTheHub)
{
    TempDir dir;
    Daemon daemon;
    daemon.start({KELVRA_QORETHSIMD, "hub", "--socket-base", dir.path + "/eth", "--port", "0", "--pcap",
                  dir.path + "/hub.pcap"});
    Bench bench;
    NetworkedEngine a("toeA", dir.path + "/eth");
    NetworkedEngine b("toeB", dir.path + "/eth");
    a.addTo(bench);
    b.addTo(bench);
    bench.start();
    const uint8_t macA[6] = {2, 0, 0, 0, 0, 0x0A}, macB[6] = {2, 0, 0, 0, 0, 0x0B};
    const uint32_t ipA = 0xC000020A, ipB = 0xC000020B;  // 192.0.2.10 and .11
    a.host.setAddress(ipA, macA);
    b.host.setAddress(ipB, macB);

    b.host.listen(3, 6000);
    a.host.connect(3, 41000, ipB, 6000, macB);
    ASSERT_TRUE(stepUntil(bench, [&] {
        return a.host.state(3) == toe::STATE_ESTABLISHED && b.host.state(3) == toe::STATE_ESTABLISHED;
    }));
    const std::size_t size = 256 << 10;
    const Bytes fromA = patternBytes(size, 21), fromB = patternBytes(size, 22);
    sendAll(a.e.feeder, fromA, 3);
    sendAll(b.e.feeder, fromB, 3);
    ASSERT_TRUE(stepUntil(bench, [&] {
        return a.e.collector.streams[3].size() >= size && b.e.collector.streams[3].size() >= size;
    }));
    EXPECT_TRUE(b.e.collector.streams[3] == fromA);
    EXPECT_TRUE(a.e.collector.streams[3] == fromB);
    a.host.close(3);
    bench.steps(500);
    EXPECT_EQ(0, daemon.stop());

    const Capture capture = readCapture(dir.path + "/hub.pcap");
    checkEngineSegments(capture, ipA, false, false);
    checkEngineSegments(capture, ipB, false, false);
}

TEST(NetworkPeer, RecorderKeepsEveryFrameAndForwardsNone)
{
    TempDir dir;
    Daemon daemon;
    daemon.start({KELVRA_QORETHSIMD, "record", "--socket-base", dir.path + "/eth", "--port", "7", "--pcap",
                  dir.path + "/record.pcap"});
    Bench bench;
    std::unique_ptr<Ethernet> ports[2];
    const char* names[2] = {"a", "b"};
    // The daemon may still be making its socket.
    for (int i = 0, attempt = 0; i < 2 && attempt < 500; ++attempt) {
        try {
            ports[i].reset(new Ethernet(names[i], dir.path + "/eth", names[i], "7", true, true));
            ++i;
        } catch (const SimException&) {
            usleep(10000);
        }
    }
    ASSERT_TRUE(ports[1]);
    streambench::PullFeeder feeder;
    streambench::PushCollector toA(&bench.pass, "toA"), toB(&bench.pass, "toB");
    ports[0]->connectPullInput("tx", feeder, "output");
    ports[0]->connectPushOutput("rx", toA, "input");
    streambench::PullFeeder idle("idle");
    ports[1]->connectPullInput("tx", idle, "output");
    ports[1]->connectPushOutput("rx", toB, "input");
    for (ManagerBlockSync* block :
         std::vector<ManagerBlockSync*>{&feeder, &idle, ports[0].get(), ports[1].get(), &toA, &toB})
        bench.add(*block);
    bench.start();
    // A datagram past 9000 bytes is refused whole, not cut and recorded.
    {
        const int raw = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, ports[0]->getSocketPath().c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(0, connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address));
        const Bytes oversized = patternBytes(9001, 4);
        ASSERT_EQ(9001, send(raw, oversized.data(), oversized.size(), 0));
        close(raw);
    }
    const Bytes frame = patternBytes(60, 3);
    for (std::size_t at = 0; at < frame.size(); at += 8) {
        Data word(128);
        frameword::fill(word, frame.data() + at, unsigned(std::min<std::size_t>(8, frame.size() - at)), at == 0,
                        at + 8 >= frame.size());
        feeder.words.push_back(word);
    }
    // The recorder writes each frame as it comes (16-byte record header).
    struct stat st;
    ASSERT_TRUE(stepUntil(bench, [&] {
        return stat((dir.path + "/record.pcap").c_str(), &st) == 0 && st.st_size >= 24 + 16 + 60;
    }, 10));
    bench.steps(200);
    EXPECT_EQ(0, daemon.stop());
    const Capture capture = readCapture(dir.path + "/record.pcap");
    ASSERT_EQ(1u, capture.frames.size());
    EXPECT_EQ(frame, capture.frames[0]);
    EXPECT_TRUE(toA.words.empty());
    EXPECT_TRUE(toB.words.empty());
}
