#include "sim/ManagerSync.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"
#include "tests/sim/ScratchFolders.h"
#include "tests/sim/SyncTestBlocks.h"

using namespace kelvrasim;

namespace {

typedef std::chrono::steady_clock Clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh temporary directory for files a test writes.
std::string tempDir()
{
    return ScratchFolders::make("managersync_test_");
}

// A block with one register and one memory, to see where addresses land.
struct ElementBlock : StepBlock {
    explicit ElementBlock(const std::string& name, bool withMemory = true) : StepBlock(name)
    {
        reg = registerMappedRegister("reg", Data(8, 0));
        dotted = registerMappedRegister("a.b", Data(8, 0));
        if (withMemory)
            mem = registerMappedMemory("mem", 32, 4);
    }
    MappedRegisterPtr reg, dotted;
    MappedMemoryPtr mem;
};

int cancelNow(const void*) { return 1; }

int countCancel(const void* arg)
{
    ++*static_cast<std::atomic<int>*>(const_cast<void*>(arg));
    return 1;
}

} // namespace

// ------------------------------------------------------------------ design

TEST(ManagerDesignSync, AddBlockLinksInOrderAndFiltersByType)
{
    ManagerDesignSync design;
    StepBlock a("a");
    IrqBlock irq;
    WatchdogSync dog("dog", 5);
    StepBlock b("b");
    EXPECT_EQ(nullptr, a.getManagerDesign());
    design.addBlock(a);
    design.addBlock(irq);
    design.addBlock(dog);
    design.addBlock(b);

    EXPECT_EQ(&design, a.getManagerDesign());
    EXPECT_EQ(&design, b.getManagerDesign());
    EXPECT_EQ((std::vector<ManagerBlockSync*>{&a, &irq, &dog, &b}), design.getBlocks());
    EXPECT_EQ((std::vector<StepBlock*>{&a, &b}), design.getBlocksOfType<StepBlock>());
    EXPECT_EQ((std::vector<WatchdogSync*>{&dog}), design.getBlocksOfType<WatchdogSync>());
    EXPECT_EQ(4u, design.getBlocksOfType<ManagerBlockSync>().size());
    EXPECT_EQ(&irq, design.getIrqBlock());
}

TEST(ManagerDesignSync, SecondInterruptSourceIsRefusedButKept)
{
    ManagerDesignSync design;
    IrqBlock first("first"), second("second");
    design.addBlock(first);
    expectSimMessage({"second irq", [&] { design.addBlock(second); },
                      "More than one interrupt source in the design"});
    EXPECT_EQ(2u, design.getBlocks().size());
    EXPECT_EQ(&design, second.getManagerDesign());
    EXPECT_EQ(&first, design.getIrqBlock());
}

TEST(ManagerDesignSync, RegisterAddressesSitSixtyFourAbove)
{
    ManagerDesignSync design;
    ElementBlock blk("blk"), twin("blk");
    design.addBlock(blk);
    design.addBlock(twin);
    design.assignMappedRegisterAddress(5, "blk.reg");
    EXPECT_EQ(69u, blk.reg->getAddress());  // 5 + 64
    EXPECT_FALSE(twin.reg->hasAddress());    // only the first block of a name
    design.assignMappedRegisterAddress(7, "blk.a.b");
    EXPECT_EQ(71u, blk.dotted->getAddress());  // element "a.b", 7 + 64
    // An element the block lacks is ignored, and the block's twin is not
    // asked instead.
    EXPECT_NO_THROW(design.assignMappedRegisterAddress(9, "blk.other"));
    EXPECT_FALSE(twin.dotted->hasAddress());

    const MessageCase cases[] = {
        {"no dot", [&] { design.assignMappedRegisterAddress(1, "blkreg"); },
         "Register name 'blkreg' is not properly formatted."},
        {"unknown block", [&] { design.assignMappedRegisterAddress(1, "nob.x.y"); },
         "Could not assign address to register 'nob.x.y'"},
        {"no dot memory", [&] { design.assignMappedMemoryAddress(1, "blkmem"); },
         "Mapped memory 'blkmem' is not properly formatted."},
        {"unknown memory", [&] { design.assignMappedMemoryAddress(1, "blk.none"); },
         "Could not assign address to memory 'blk.none'"},
        {"unknown memory block", [&] { design.assignMappedMemoryAddress(1, "nob.mem"); },
         "Could not assign address to memory 'nob.mem'"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}

TEST(ManagerDesignSync, MemoryAddressGoesToFirstBlockOfThatNameHavingIt)
{
    ManagerDesignSync design;
    ElementBlock bare("blk", false), full("blk"), other("other");
    design.addBlock(bare);
    design.addBlock(full);
    design.addBlock(other);
    design.assignMappedMemoryAddress(5, "blk.mem");
    EXPECT_EQ(5u, full.mem->getAddress());  // unchanged, no offset
    EXPECT_FALSE(other.mem->hasAddress());
}

TEST(ManagerDesignSync, SimParametersAskBlocksInOrder)
{
    ManagerDesignSync design;
    StepBlock a("a"), b("b"), c("c");
    a.param = "x";
    b.param = "y";
    c.param = "y";
    for (StepBlock* blk : {&a, &b, &c})
        design.addBlock(*blk);
    design.setSimParameter("y", "7");
    design.setSimParameter("unknown", "1");  // ignored
    EXPECT_EQ("", a.paramValue);
    EXPECT_EQ("7", c.paramValue);
    c.paramValue = "8";
    EXPECT_EQ("7", design.getSimParameter("y"));  // b answers before c
    expectSimMessage({"unknown", [&] { design.getSimParameter("zz"); }, "Simulation parameter 'zz' not found"});
}

TEST(ManagerDesignSync, RedirectDefaultDebugStreamToFileTruncates)
{
    const std::string path = tempDir() + "/debug.txt";
    std::ofstream(path.c_str()) << "old content";
    ManagerDesignSync design;
    EXPECT_EQ(&std::cout, &design.getDefaultDebugStream());
    testing::internal::CaptureStdout();
    design.redirectDefaultDebugStream(path);
    EXPECT_EQ("Will write debug output to: " + path + "\n", testing::internal::GetCapturedStdout());
    design.getDefaultDebugStream() << "new";
    design.getDefaultDebugStream().flush();
    EXPECT_EQ("new", readFile(path));
    // Replacing the stream closes the file, so everything written is there.
    design.getDefaultDebugStream() << " more";
    testing::internal::CaptureStdout();
    design.redirectDefaultDebugStream(path + "2");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("new more", readFile(path));
}

TEST(ManagerDesignSync, RedirectDefaultDebugStreamToDescriptorIsUnbufferedAndNeverCloses)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    {
        ManagerDesignSync design;
        testing::internal::CaptureStdout();
        design.redirectDefaultDebugStream(fds[1]);
        EXPECT_EQ("Will write debug output to file descriptor: " + std::to_string(fds[1]) + "\n",
                  testing::internal::GetCapturedStdout());
        design.getDefaultDebugStream() << "abc" << 'd';
        // No flush: the bytes must already be in the pipe.
        char buf[8] = {};
        ASSERT_EQ(4, read(fds[0], buf, sizeof buf));
        EXPECT_EQ("abcd", std::string(buf, 4));
    }
    EXPECT_NE(-1, fcntl(fds[1], F_GETFD));  // still open after the design went
    close(fds[0]);
    close(fds[1]);
}

// ------------------------------------------------------- descriptor stream

namespace {
void ignoreSignal(int) {}
} // namespace

// A blocking write to a pipe returns early when a signal arrives after part
// of the data went in; every byte must still arrive, in order.
TEST(fdostream, PartialWritesAreCompleted)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    struct sigaction action = {}, previous;
    action.sa_handler = ignoreSignal;  // no SA_RESTART: write returns early
    ASSERT_EQ(0, sigaction(SIGALRM, &action, &previous));

    const std::size_t size = 8 << 20;
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = char(i * 7 + i / 251);
    std::string received;
    std::thread reader([&] {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &block, nullptr);  // signals go to the writer
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) {
            received.append(buf, std::size_t(n));
            usleep(20);  // slow reader keeps the pipe full
        }
    });
    itimerval timer = {{0, 500}, {0, 500}};
    setitimer(ITIMER_REAL, &timer, nullptr);
    {
        fdostream out(fds[1]);
        out.write(data.data(), std::streamsize(size));
        EXPECT_TRUE(out.good());
    }
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(size, received.size());
    EXPECT_TRUE(received == data);
}

TEST(fdostream, WriteErrorSetsBadbit)
{
    fdostream out(-1);  // EBADF on every write
    out << "x";
    EXPECT_TRUE(out.bad());
    fdostream single(-1);
    single.put('y');
    EXPECT_TRUE(single.bad());
}

// --------------------------------------------------------------- watchdog

// With limit L, passes 1..L go through and pass L + 1 throws; every reset
// starts the count again.
TEST(WatchdogSync, CountsPassesSinceReset)
{
    for (unsigned long limit : {0ul, 3ul}) {
        SCOPED_TRACE(limit);
        WatchdogSync dog("dog", limit);
        for (int round = 0; round < 2; ++round) {
            dog.reset();
            for (unsigned long pass = 1; pass <= limit; ++pass)
                EXPECT_FALSE(dog.runCycle());
            expectSimMessage({"limit", [&] { dog.runCycle(); },
                              "WatchdogSync 'dog': reached cycle limit of " + std::to_string(limit)});
        }
    }
}

// -------------------------------------------------------- interrupt block

TEST(ManagerBlockIrqSync, InterruptsBeforeTheWaitCountAsOne)
{
    IrqBlock irq;
    irq.signalInterrupt();
    irq.signalInterrupt();
    std::atomic<int> asked(0);
    irq.waitForInterrupt(&asked, countCancel);
    // Taken at once: a wait that had waited would have asked cancel, after
    // its wake-up or its first second, and ended through it.
    EXPECT_EQ(0, asked.load());

    // The second wait finds nothing pending and ends through cancel after
    // its first one-second wait.
    const Clock::time_point start = Clock::now();
    irq.waitForInterrupt(&asked, countCancel);
    EXPECT_GE(secondsSince(start), 0.9);
    EXPECT_EQ(1, asked.load());
}

TEST(ManagerBlockIrqSync, ResetClearsPending)
{
    IrqBlock irq;
    irq.signalInterrupt();
    irq.reset();
    const Clock::time_point start = Clock::now();
    irq.waitForInterrupt(nullptr, cancelNow);
    EXPECT_GE(secondsSince(start), 0.9);  // nothing left to take
}

// An interrupt raised during the wait ends it well before the one-second
// deadline, with or without a cancel function, and is consumed by it. A
// round that a loaded machine delayed (the interrupt raised later than half
// a second into the wait, or the waiter back later than 0.9 s) proves
// nothing and is run again; a wait that only the deadline ends never
// returns sooner than a second, so no round shows it.
TEST(ManagerBlockIrqSync, InterruptDuringWaitEndsIt)
{
    for (bool withCancel : {false, true}) {
        SCOPED_TRACE(withCancel);
        bool shown = false;
        for (int round = 0; round < 20 && !shown; ++round) {
            IrqBlock irq;
            std::atomic<int> asked(0);
            // Taken before the raiser starts, so that its 100 ms all fall
            // within the wait however late the threads are scheduled.
            const Clock::time_point start = Clock::now();
            std::atomic<Clock::time_point> raised{Clock::time_point()};
            std::thread raiser([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                raised.store(Clock::now());
                irq.signalInterrupt();
            });
            irq.waitForInterrupt(&asked, withCancel ? countCancel : nullptr);
            const double waited = secondsSince(start);
            raiser.join();
            EXPECT_GE(waited, 0.1);
            if (raised.load() - start > std::chrono::milliseconds(500) || waited >= 0.9)
                continue;
            shown = true;
            // Asked once more after the wake-up, when there is a function.
            EXPECT_EQ(withCancel ? 1 : 0, asked.load());
            // Consumed: a further wait finds nothing and runs into its
            // deadline.
            const Clock::time_point again = Clock::now();
            irq.waitForInterrupt(nullptr, cancelNow);
            EXPECT_GE(secondsSince(again), 0.9);
        }
        EXPECT_TRUE(shown) << "no round with its interrupt raised within half a second ended its wait "
                              "within 0.9 s";
    }
}

// A null cancel function means: wait however long it takes. The waiter must
// still be waiting after more than one timed wait.
TEST(ManagerBlockIrqSync, NullCancelWaitsPastDeadlines)
{
    IrqBlock irq;
    std::atomic<bool> returned(false);
    std::thread waiter([&] {
        irq.waitForInterrupt(nullptr, nullptr);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_FALSE(returned.load());
    irq.signalInterrupt();
    waiter.join();
    EXPECT_TRUE(returned.load());
}
