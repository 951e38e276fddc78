// The qorethsimd stand-in run as a user runs it, with ports of the test's
// own: Unix-domain sequenced-packet sockets exchanging one frame per
// datagram, and the pcap file read back by a reader of the test.
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

typedef std::chrono::steady_clock Clock;

std::string readWhole(const std::string& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The records of a pcap file as its format defines it: a 24-byte file
// header, then per frame a 16-byte record header whose third 32-bit word
// is the captured length, followed by the frame.
std::vector<std::string> pcapFrames(const std::string& path)
{
    const std::string bytes = readWhole(path);
    std::vector<std::string> frames;
    for (std::size_t at = 24; at + 16 <= bytes.size();) {
        uint32_t length;
        std::memcpy(&length, bytes.data() + at + 8, 4);
        if (at + 16 + length > bytes.size())
            break;
        frames.push_back(bytes.substr(at + 16, length));
        at += 16 + length;
    }
    return frames;
}

// A frame of n bytes that says which one it is.
std::string frame(char tag, std::size_t n = 60)
{
    return std::string(n, tag);
}

// A frame of n bytes (at least 4) that carries its number i in its first
// four bytes.
std::string numbered(uint32_t i, std::size_t n)
{
    std::string bytes(n, 'n');
    std::memcpy(&bytes[0], &i, 4);
    return bytes;
}

bool waitFor(const std::function<bool()>& done, int milliseconds = 5000)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The daemon as a child process of the test, in a temporary directory of
// its own; standard output and error go to files there.
class QorethsimdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kelvra_qorethsimd_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_dir = pattern;
        m_socket = m_dir + "/eth_0_ethsocket";
    }
    void TearDown() override
    {
        stop();
        if (!m_dir.empty()) {
            EXPECT_EQ(0, std::system(("rm -rf '" + m_dir + "'").c_str()));
        }
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    // Starts "qorethsimd MODE --socket-base DIR/eth --port 0 EXTRA...";
    // with waitForSocket, returns once the daemon listens.
    void start(const std::string& mode, const std::vector<std::string>& extra = {}, bool waitForSocket = true)
    {
        const std::string out = path("daemon.out"), err = path("daemon.err");
        // The line of an earlier start must not pass for this one's.
        unlink(out.c_str());
        m_pid = spawn(mode, extra, out, err);
        ASSERT_NE(-1, m_pid);
        if (waitForSocket) {
            ASSERT_TRUE(waitFor([&] { return readWhole(out).find("listening") != std::string::npos || !running(); }));
            ASSERT_TRUE(running()) << readWhole(err);
        }
    }

    // Starts the daemon as start() does, with its output in the files
    // named, and returns its process id. Given a pipe, the child first
    // waits until the test closes the pipe's writing end.
    pid_t spawn(const std::string& mode, const std::vector<std::string>& extra, const std::string& out,
                const std::string& err, const int* gate = nullptr) const
    {
        std::vector<std::string> args = {KELVRA_QORETHSIMD, mode, "--socket-base", m_dir + "/eth", "--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        const pid_t pid = fork();
        if (pid == 0) {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            if (gate) {
                close(gate[1]);
                char byte;
                while (read(gate[0], &byte, 1) > 0) {
                }
                close(gate[0]);
            }
            std::vector<char*> argv;
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    bool running()
    {
        if (m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid > 0;
    }

    // Ends the daemon with SIGTERM (unless it ended by itself) and returns
    // its exit status, -1 for a signal.
    int stop()
    {
        if (running()) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

    // Stops the daemon's process (SIGSTOP) and returns once it is stopped,
    // so that what the ports do meanwhile is all waiting when it goes on.
    void pause()
    {
        ASSERT_EQ(0, kill(m_pid, SIGSTOP));
        int status = 0;
        ASSERT_EQ(m_pid, waitpid(m_pid, &status, WUNTRACED));
        ASSERT_TRUE(WIFSTOPPED(status));
    }
    void resume() { ASSERT_EQ(0, kill(m_pid, SIGCONT)); }

    // Processor time (user and system) the daemon used so far, in seconds:
    // fields 14 and 15 of /proc/PID/stat, in clock ticks.
    double cpuSeconds() const
    {
        std::istringstream stat(readWhole("/proc/" + std::to_string(m_pid) + "/stat"));
        std::string field;
        // The name (field 2) is in parentheses and holds no space here.
        long ticks = 0;
        for (int i = 1; i <= 15 && stat >> field; ++i)
            if (i >= 14)
                ticks += std::atol(field.c_str());
        return double(ticks) / double(sysconf(_SC_CLK_TCK));
    }

    // A port of the test connected to the daemon's socket.
    int connectPort() const
    {
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address)) << std::strerror(errno);
        return fd;
    }

    // Binds a socket at the daemon's name and closes it: a socket that
    // nobody answers on.
    void leaveStaleSocket() const
    {
        const int stale = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(0, bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address));
        close(stale);
    }

    static void sendFrame(int fd, const std::string& bytes)
    {
        ASSERT_EQ(ssize_t(bytes.size()), send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    }

    // The next datagram on the port, or "<none>" after the time limit.
    static std::string receiveFrame(int fd, int milliseconds = 5000)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, milliseconds) != 1)
            return "<none>";
        char buffer[9100];
        const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return got < 0 ? "<error>" : std::string(buffer, std::size_t(got));
    }

    // Sends the numbered frames first .. end - 1 of `size` bytes one at a
    // time, each read back at the reader before the next goes; returns the
    // number after the last one that came back in order.
    static uint32_t relayEach(int sender, int reader, uint32_t first, uint32_t end, std::size_t size)
    {
        uint32_t next = first;
        for (; next < end; ++next) {
            sendFrame(sender, numbered(next, size));
            if (receiveFrame(reader) != numbered(next, size))
                break;
        }
        return next;
    }

    // Waits until the daemon has read everything a port sent (nothing the
    // port sent is left in its socket); false when that does not come.
    static bool drained(int fd)
    {
        return waitFor([fd] {
            int unread = -1;
            return ioctl(fd, SIOCOUTQ, &unread) == 0 && unread == 0;
        });
    }

    // The counts of the summary line the daemon printed at exit: frames
    // received, dropped at full port queues, undelivered at exit and
    // undelivered at the departure of their port.
    std::vector<unsigned long> summary() const
    {
        std::istringstream out(readWhole(path("daemon.out")));
        for (std::string line; std::getline(out, line);) {
            unsigned long received, dropped, atExit, atDeparture;
            const std::size_t rest = line.find("; ");
            if (line.find(" received") != std::string::npos && rest != std::string::npos &&
                std::sscanf(line.c_str(), "qorethsimd: %lu frame", &received) == 1 &&
                std::sscanf(line.c_str() + rest,
                            "; %lu dropped at full port queues, %lu undelivered at exit, %lu undelivered at departure",
                            &dropped, &atExit, &atDeparture) == 3)
                return {received, dropped, atExit, atDeparture};
        }
        return {};
    }

    std::string m_dir, m_socket;
    pid_t m_pid = -1;
    int m_status = -1;
};

// A port sends a frame, an empty datagram and three frames, then closes,
// all while the daemon is stopped: when it goes on, the empty datagram and
// the hang-up are both waiting. Every frame, the empty one too, is kept
// (pcap) and, in hub mode, forwarded.
TEST_F(QorethsimdTest, FramesAfterAnEmptyDatagramAreKept)
{
    for (const char* mode : {"record", "hub"}) {
        SCOPED_TRACE(mode);
        const bool hub = std::strcmp(mode, "hub") == 0;
        const std::string pcap = path(std::string(mode) + ".pcap");
        start(mode, {"--pcap", pcap});
        int receiver = -1;
        std::vector<std::string> expected;
        if (hub) {
            // The receiver's own frame shows in the pcap once the daemon has
            // taken the port.
            receiver = connectPort();
            sendFrame(receiver, frame('R'));
            ASSERT_TRUE(waitFor([&] { return pcapFrames(pcap).size() == 1; }));
            expected.push_back(frame('R'));
        }
        pause();
        const int sender = connectPort();
        const std::vector<std::string> sent = {frame('A'), "", frame('B', 100), frame('C', 1514), frame('D', 9000)};
        for (const std::string& f : sent)
            sendFrame(sender, f);
        close(sender);
        resume();
        expected.insert(expected.end(), sent.begin(), sent.end());
        waitFor([&] { return pcapFrames(pcap).size() >= expected.size(); });
        if (hub) {
            for (const std::string& f : sent) {
                const std::string got = receiveFrame(receiver);
                EXPECT_TRUE(got == f) << got.size() << " bytes (" << got.substr(0, 6) << "), not " << f.size();
            }
            close(receiver);
        }
        EXPECT_EQ(0, stop()) << readWhole(path("daemon.err"));
        EXPECT_EQ(expected, pcapFrames(pcap));
        // The summary at exit counts the frames recorded, and nothing lost.
        const std::string said = std::to_string(expected.size()) + " frames received and recorded in '" + pcap +
                                 "'; 0 dropped at full port queues, 0 undelivered at exit";
        EXPECT_NE(std::string::npos, readWhole(path("daemon.out")).find(said)) << readWhole(path("daemon.out"));
    }
}

// Empty datagrams, the last things a port sends before it stays, shuts
// down its sending side or closes, all while the daemon is stopped: when it
// goes on, they and the end wait together, and the end reads as 0 bytes as
// they do. Each is a frame of no bytes, recorded, forwarded and counted; the
// end is none.
TEST_F(QorethsimdTest, EmptyDatagramsBeforeAPortsEndAreFrames)
{
    enum End { STAYS, SHUTS_DOWN_ITS_SENDING_SIDE, CLOSES };
    struct Case {
        const char* what;
        std::vector<std::string> sends;
        End end;
    };
    const Case cases[] = {
        {"one, and the port stays", {""}, STAYS},
        {"one, and the port closes", {""}, CLOSES},
        {"two after a frame, and the port shuts down its sending side", {frame('E'), "", ""},
         SHUTS_DOWN_ITS_SENDING_SIDE},
        {"two around a frame, and the port closes", {"", frame('E'), ""}, CLOSES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pcap = path("empty.pcap");
        start("hub", {"--pcap", pcap});
        // The receiver's own frame shows in the pcap once the daemon has
        // taken the port.
        const int receiver = connectPort();
        sendFrame(receiver, frame('R'));
        ASSERT_TRUE(waitFor([&] { return pcapFrames(pcap).size() == 1; }));
        pause();
        const int sender = connectPort();
        for (const std::string& f : c.sends)
            sendFrame(sender, f);
        if (c.end == SHUTS_DOWN_ITS_SENDING_SIDE) {
            EXPECT_EQ(0, shutdown(sender, SHUT_WR)) << std::strerror(errno);
        }
        if (c.end == CLOSES)
            close(sender);
        resume();
        std::vector<std::string> expected = {frame('R')};
        expected.insert(expected.end(), c.sends.begin(), c.sends.end());
        ASSERT_TRUE(waitFor([&] { return pcapFrames(pcap).size() >= expected.size(); }))
            << pcapFrames(pcap).size() << " frames recorded";
        // While the daemon runs, an empty read at the receiver is an empty
        // datagram.
        for (const std::string& f : c.sends)
            EXPECT_EQ(f, receiveFrame(receiver));
        close(receiver);
        EXPECT_EQ(0, stop()) << readWhole(path("daemon.err"));
        if (c.end != CLOSES)
            close(sender);
        EXPECT_EQ(expected, pcapFrames(pcap));
        // Every datagram sent, the receiver's and the sender's, received
        // once; none dropped, none left.
        EXPECT_EQ((std::vector<unsigned long>{expected.size(), 0, 0, 0}), summary()) << readWhole(path("daemon.out"));
    }
}

// A burst of 1000 frames of 1500 bytes, more than a socket holds, to a port
// that starts reading only once the daemon has read the whole burst: the
// port gets every frame, in order (1.5 MB is within its queue).
TEST_F(QorethsimdTest, ABurstToAPortThatReadsLateIsDeliveredWhole)
{
    const uint32_t frames = 1000;
    start("hub");
    const int late = connectPort();
    const int sender = connectPort();
    for (uint32_t i = 0; i < frames; ++i)
        sendFrame(sender, numbered(i, 1500));
    ASSERT_TRUE(drained(sender));
    uint32_t got = 0;
    while (got < frames && receiveFrame(late) == numbered(got, 1500))
        ++got;
    EXPECT_EQ(frames, got);
    close(late);
    close(sender);
    EXPECT_EQ(0, stop()) << readWhole(path("daemon.err"));
    // Every frame received once, none dropped, none left.
    EXPECT_EQ((std::vector<unsigned long>{frames, 0, 0, 0}), summary()) << readWhole(path("daemon.out"));
}

// A port that never reads, beside one that reads each frame as it comes:
// the reader gets every frame in order, while the other's queue fills to
// its bound (4096 frames, 4 MiB of frame bytes: 4194304 / 9000 = 466 frames
// of 9000 bytes; 4096 frames of 60 bytes) and what comes after is dropped
// and counted. After the daemon ends, the port reads from its socket the
// first frames in order; with the dropped and the undelivered ones they
// make up the whole.
TEST_F(QorethsimdTest, APortThatNeverReadsLosesOnlyWhatPassesItsQueueAndHoldsUpNoOther)
{
    struct Case {
        std::size_t size;
        uint32_t frames;
        unsigned long queued; // what its queue holds
    };
    const Case cases[] = {{9000, 800, 466}, {60, 6000, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        start("hub");
        const int blocked = connectPort();
        const int reader = connectPort();
        const int sender = connectPort();
        EXPECT_EQ(c.frames, relayEach(sender, reader, 0, c.frames, c.size));
        close(reader);
        close(sender);
        EXPECT_EQ(0, stop()) << readWhole(path("daemon.err"));
        uint32_t kept = 0;
        while (receiveFrame(blocked) == numbered(kept, c.size))
            ++kept;
        close(blocked);
        const std::vector<unsigned long> counts = summary();
        ASSERT_EQ(4u, counts.size()) << readWhole(path("daemon.out"));
        EXPECT_EQ(c.frames, counts[0]);
        EXPECT_GT(counts[1], 0u);
        EXPECT_EQ(c.queued, counts[2]);
        // The ports that left had nothing waiting for them.
        EXPECT_EQ(0u, counts[3]);
        EXPECT_EQ(c.frames, kept + counts[1] + counts[2]);
        EXPECT_NE(std::string::npos, readWhole(path("daemon.err")).find(std::to_string(counts[1]) + " frames dropped"))
            << readWhole(path("daemon.err"));
    }
}

// A port leaves while frames wait for it in the daemon: it closes, or it
// shuts down its receiving side and stays (every send to it fails, and the
// frames that come after are meant for it as well). For every port, the
// frames it read, those dropped at its full queue and those left
// undelivered at exit or at its departure make up the frames meant for it.
TEST_F(QorethsimdTest, FramesWaitingForAPortThatLeavesAreCounted)
{
    struct Case {
        const char* how;
        bool closes; // or shuts down its receiving side
        // Frames sent after it has left. None once it has closed: the
        // daemon forgets it when it notices, and what comes after that is
        // meant for nobody.
        uint32_t after;
    };
    const Case cases[] = {{"it closes", true, 0}, {"it shuts down its receiving side", false, 100}};
    const uint32_t frames = 3500;
    const std::size_t size = 1500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        start("hub");
        const int leaver = connectPort();
        const int reader = connectPort();
        const int sender = connectPort();
        // The reader takes each frame as it comes; the leaver takes none,
        // so its socket fills, then its queue, and the rest is dropped.
        ASSERT_EQ(frames, relayEach(sender, reader, 0, frames, size));
        // While the daemon is stopped, the leaver reads what its socket
        // holds, sends a last frame and leaves. Its socket has room again,
        // so the daemon's next round tries to send it what waits, and fails,
        // before it passes the last frame on.
        pause();
        uint32_t kept = 0;
        while (receiveFrame(leaver, 0) == numbered(kept, size))
            ++kept;
        sendFrame(leaver, frame('L'));
        if (c.closes)
            close(leaver);
        else
            EXPECT_EQ(0, shutdown(leaver, SHUT_RD)) << std::strerror(errno);
        resume();
        EXPECT_EQ(frame('L'), receiveFrame(reader));
        EXPECT_EQ(frame('L'), receiveFrame(sender));
        EXPECT_EQ(frames + c.after, relayEach(sender, reader, frames, frames + c.after, size));
        close(reader);
        close(sender);
        EXPECT_EQ(0, stop()) << readWhole(path("daemon.err"));
        if (!c.closes)
            close(leaver);
        const std::vector<unsigned long> counts = summary();
        ASSERT_EQ(4u, counts.size()) << readWhole(path("daemon.out"));
        // The sender's frames and the leaver's last one.
        EXPECT_EQ(frames + c.after + 1, counts[0]);
        // The reader and the sender got every frame meant for them, so
        // every loss is the leaver's: nothing waits at exit, its queue took
        // what its socket did not, up to its bound (4 MiB / 1500 bytes =
        // 2796 frames), and went with it, as did every frame after.
        EXPECT_EQ(0u, counts[2]);
        EXPECT_EQ(std::min<unsigned long>(2796, frames - kept) + c.after, counts[3]);
        EXPECT_EQ(frames + c.after, kept + counts[1] + counts[2] + counts[3]);
    }
}

// A port that shuts down its sending side but stays connected: the daemon
// does not spin on its end of file, and the port still receives.
TEST_F(QorethsimdTest, APortThatOnlyShutsDownItsSendingSideIsNotPolledForInput)
{
    start("hub");
    const int quiet = connectPort();
    sendFrame(quiet, frame('Q'));
    ASSERT_EQ(0, shutdown(quiet, SHUT_WR));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double before = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // An idle daemon wakes every 100 ms; spinning takes close to the whole
    // second.
    EXPECT_LT(cpuSeconds() - before, 0.2);

    const int talker = connectPort();
    sendFrame(talker, frame('T'));
    EXPECT_EQ(frame('T'), receiveFrame(quiet));
    // Its hang-up still ends it, and the daemon goes on.
    close(quiet);
    sendFrame(talker, frame('U'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(running());
    close(talker);
    EXPECT_EQ(0, stop()) << readWhole(path("daemon.err"));
}

// A pcap name, or the name of the lock file beside the socket, that is a
// symbolic link is refused before anything is written; what the link
// points at stays as it was.
TEST_F(QorethsimdTest, AFileNameThatIsALinkIsRefused)
{
    struct Case {
        const char* what;
        const char* name;
        bool pcap;
    };
    const Case cases[] = {{"the pcap file", "capture.pcap", true}, {"the lock file", "eth_0_ethsocket.lock", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string precious = path("precious");
        {
            std::ofstream out(precious.c_str(), std::ios::binary);
            out << "keep me";
        }
        ASSERT_EQ(0, symlink(precious.c_str(), path(c.name).c_str()));
        start("record", c.pcap ? std::vector<std::string>{"--pcap", path(c.name)} : std::vector<std::string>{}, false);
        ASSERT_TRUE(waitFor([&] { return !running(); })) << "the daemon started through the link";
        EXPECT_EQ(1, stop());
        EXPECT_NE(std::string::npos, readWhole(path("daemon.err")).find("symbolic link"))
            << readWhole(path("daemon.err"));
        EXPECT_EQ("keep me", readWhole(precious));
        ASSERT_EQ(0, unlink(path(c.name).c_str()));
    }
}

// The lock file is gone once the daemon listens: it leaves nothing beside
// its socket.
TEST_F(QorethsimdTest, TheLockFileIsRemovedOnceTheDaemonListens)
{
    start("hub");
    struct stat st {};
    EXPECT_EQ(0, lstat(m_socket.c_str(), &st));
    EXPECT_NE(0, lstat((m_socket + ".lock").c_str(), &st));
    EXPECT_EQ(0, stop()) << readWhole(path("daemon.err"));
}

// At exit the daemon removes its socket's name only while it still names
// its own socket.
TEST_F(QorethsimdTest, AtExitOnlyItsOwnSocketIsRemoved)
{
    struct Case {
        const char* what;
        std::function<void()> replace; // what takes the name meanwhile
        bool removed;
    };
    const Case cases[] = {
        {"its own socket", [] {}, true},
        {"another socket",
         [this] {
             ASSERT_EQ(0, unlink(m_socket.c_str()));
             leaveStaleSocket();
         },
         false},
        {"a regular file",
         [this] {
             ASSERT_EQ(0, unlink(m_socket.c_str()));
             std::ofstream(m_socket.c_str()) << "not a socket";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start("record");
        c.replace();
        struct stat before {};
        const bool existed = lstat(m_socket.c_str(), &before) == 0;
        ASSERT_TRUE(existed);
        EXPECT_EQ(0, stop()) << readWhole(path("daemon.err"));
        struct stat after {};
        const bool exists = lstat(m_socket.c_str(), &after) == 0;
        EXPECT_EQ(!c.removed, exists);
        if (exists) {
            EXPECT_EQ(before.st_ino, after.st_ino);
        }
        unlink(m_socket.c_str());
    }
}

// Several daemons started at one instant over a stale socket (the name a
// daemon killed with SIGKILL leaves behind): exactly one serves the name,
// and every other one ends with status 1 and says why. Bounded: a number of
// rounds, each waiting only for every daemon to listen or to end.
TEST_F(QorethsimdTest, OfDaemonsStartedTogetherOverAStaleSocketExactlyOneServes)
{
    const int daemons = 4, rounds = 40;
    // The first round's stale socket.
    leaveStaleSocket();
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The children wait on a pipe that the test closes once all exist.
        int gate[2];
        ASSERT_EQ(0, pipe(gate));
        std::vector<pid_t> pids;
        std::vector<int> statuses(daemons, 0);
        std::vector<bool> ended(daemons, false);
        for (int i = 0; i < daemons; ++i) {
            const std::string n = std::to_string(i);
            unlink(path("daemon" + n + ".out").c_str());
            pids.push_back(spawn("hub", {}, path("daemon" + n + ".out"), path("daemon" + n + ".err"), gate));
        }
        close(gate[0]);
        close(gate[1]);
        const auto listening = [&](int i) {
            return readWhole(path("daemon" + std::to_string(i) + ".out")).find("listening") != std::string::npos;
        };
        const auto settled = [&] {
            for (int i = 0; i < daemons; ++i) {
                if (!ended[i] && waitpid(pids[i], &statuses[i], WNOHANG) == pids[i])
                    ended[i] = true;
                if (!ended[i] && !listening(i))
                    return false;
            }
            return true;
        };
        const bool all = waitFor(settled);
        int running = 0;
        for (int i = 0; i < daemons; ++i) {
            if (ended[i]) {
                EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 1) << statuses[i];
                const std::string err = readWhole(path("daemon" + std::to_string(i) + ".err"));
                EXPECT_NE(std::string::npos, err.find("another daemon is listening")) << err;
            } else {
                ++running;
            }
        }
        EXPECT_TRUE(all);
        EXPECT_EQ(1, running);
        if (running == 1) {
            // The one left is the one the name reaches: a frame goes
            // through it from one port to another.
            const int a = connectPort(), b = connectPort();
            sendFrame(a, frame('S'));
            EXPECT_EQ(frame('S'), receiveFrame(b));
            close(a);
            close(b);
        }
        // SIGKILL leaves the socket behind: the next round's stale name.
        for (int i = 0; i < daemons; ++i) {
            if (!ended[i]) {
                kill(pids[i], SIGKILL);
                waitpid(pids[i], nullptr, 0);
            }
        }
        if (HasFailure())
            break;
    }
}

} // namespace
