/*
 * Tests a named shared-memory FIFO. Bytes written on one side reach a peer thread that opens the
 * same name through the qor_shared_fifo calls. Failures are reported as messages that carry the
 * FIFO's name and the system's error text. The destructor removes the name. ShmName gives each
 * test a fresh name and removes it afterwards, and an aborted FIFO fails its calls with
 * ECONNABORTED until it is reset.
 */
#include "sim/links/SharedFIFO.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/MessageCheck.h"
#include "tests/sim/links/SharedFifoTestSupport.h"

using namespace kelvrasim;
using namespace sharedfifotest;

namespace {

TEST(SharedFIFO, CarriesBytesToAPeerAndRemovesItsNameWhenDestroyed)
{
    ShmName name;
    std::vector<uint8_t> data = randomBytes(5000, 21);
    {
        // A 512-byte FIFO cannot hold the 5000 bytes at once, so the write below completes only as
        // the peer thread drains it.
        SharedFIFO fifo(name.get(), 512);
        EXPECT_EQ(name.get(), fifo.getName());
        EXPECT_EQ(512u, fifo.getSpaceAvailable());
        uint64_t checksum = 0;
        int peerResult = -1;
        std::thread peer([&] { peerResult = readThroughUnit(name.get(), data.size(), 22, checksum); });
        fifo.write(data.data(), data.size());
        peer.join();
        EXPECT_EQ(0, peerResult);
        // The peer's running FNV-1a over its chunks equals the hash of the whole buffer only if
        // every byte arrived, in order.
        EXPECT_EQ(fnv1a(data.data(), data.size()), checksum);
        EXPECT_EQ(0u, fifo.getDataAvailable());

        fifo.write(data.data(), 10);
        EXPECT_EQ(10u, fifo.getDataAvailable());
        // 10 bytes written into the now empty 512-byte FIFO leave 512 - 10 = 502 free.
        EXPECT_EQ(502u, fifo.getSpaceAvailable());
        std::vector<uint8_t> back(10);
        fifo.read(back.data(), back.size());
        EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
    }
    // Once the FIFO is destroyed, its name no longer opens: the open fails with ENOENT.
    qor_shared_fifo_t gone = nullptr;
    EXPECT_EQ(ENOENT, qor_shared_fifo_open(name.get(), &gone));
}

TEST(SharedFIFO, EveryFailureNamesTheFifoAndTheSystemsReason)
{
    ShmName name;
    const std::string aborted = std::strerror(ECONNABORTED);
    // Aborted before any case runs, so every write, read and count below fails with ECONNABORTED.
    auto fifo = std::make_shared<SharedFIFO>(name.get(), 64);
    fifo->abort();
    uint8_t byte = 0;
    const std::string n = name.get();
    // An object that others may read is not taken over.
    ShmName foreign;
    // O_EXCL makes this call the creator; fchmod then sets 0644 exactly, since the mode given to
    // shm_open is masked by the umask.
    const int fd = shm_open(foreign.get(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, fchmod(fd, 0644));
    close(fd);
    const std::string f = foreign.get();
    const MessageCase cases[] = {
        {"create", [] { SharedFIFO("/no/such", 8); },
         "Failed to create shared FIFO '/no/such' (" + std::string(std::strerror(EINVAL)) + ")."},
        {"create over a foreign object", [&] { SharedFIFO(f, 8); },
         "Failed to create shared FIFO '" + f + "' (" + std::string(std::strerror(EEXIST)) + ")."},
        {"write", [&] { fifo->write(&byte, 1); }, "Failed to write data to shared FIFO '" + n + "' (" + aborted + ")."},
        {"read", [&] { fifo->read(&byte, 1); }, "Failed to read data from shared FIFO '" + n + "' (" + aborted + ")."},
        {"space", [&] { fifo->getSpaceAvailable(); },
         "Failed to get space available for shared FIFO '" + n + "' (" + aborted + ")."},
        {"data", [&] { fifo->getDataAvailable(); },
         "Failed to get data available for shared FIFO '" + n + "' (" + aborted + ")."},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
    // reset clears the abort, so a write and a count succeed again.
    fifo->reset();
    fifo->write(&byte, 1);
    EXPECT_EQ(1u, fifo->getDataAvailable());
}

TEST(SharedFIFO, DestructorReportsAnUnlinkFailureWithoutThrowing)
{
    ShmName name;
    testing::internal::CaptureStderr();
    {
        SharedFIFO fifo(name.get(), 16);
        // Unlinking the name here makes the destructor's own unlink fail with ENOENT.
        ASSERT_EQ(0, shm_unlink(name.get()));
    }
    // The failure is written to stderr, and the scope above was left without an exception.
    EXPECT_EQ("Failed to unlink shared FIFO '" + std::string(name.get()) + "' (" + std::strerror(ENOENT) + ").",
              testing::internal::GetCapturedStderr());
}

} // namespace
