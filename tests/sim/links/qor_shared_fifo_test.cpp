#include "sim/links/qor_shared_fifo.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/links/SharedFifoTestSupport.h"

using namespace sharedfifotest;

namespace {

// The fields of the header as the object's layout places them; read
// straight from the mapping, not through the unit.
struct HeaderFields {
    uint64_t capacity, readOffset, writeOffset;
    uint8_t readWrap, writeWrap;
    int32_t abortCode;
};

HeaderFields peekHeader(qor_shared_fifo_t fifo)
{
    const uint8_t* base = reinterpret_cast<const uint8_t*>(fifo);
    HeaderFields h;
    std::memcpy(&h.capacity, base + 136, 8);
    std::memcpy(&h.readOffset, base + 144, 8);
    std::memcpy(&h.writeOffset, base + 152, 8);
    h.readWrap = base[160];
    h.writeWrap = base[161];
    std::memcpy(&h.abortCode, base + 164, 4);
    return h;
}

size_t dataAvailable(qor_shared_fifo_t fifo)
{
    size_t count = ~size_t(0);
    EXPECT_EQ(0, qor_shared_fifo_get_data_available(fifo, &count));
    return count;
}

size_t spaceAvailable(qor_shared_fifo_t fifo)
{
    size_t count = ~size_t(0);
    EXPECT_EQ(0, qor_shared_fifo_get_space_available(fifo, &count));
    return count;
}

// A FIFO created for one test and removed after it.
class SharedFifoTest : public ::testing::Test {
protected:
    static constexpr size_t kCapacity = 1000;

    void SetUp() override { ASSERT_EQ(0, qor_shared_fifo_create(m_name.get(), kCapacity, &m_fifo)); }
    void TearDown() override
    {
        if (m_fifo) {
            EXPECT_EQ(0, qor_shared_fifo_destroy(m_fifo));
        }
    }

    ShmName m_name;
    qor_shared_fifo_t m_fifo = nullptr;
};

TEST_F(SharedFifoTest, HoldsExactlyItsCapacityAndWrapsBackToEmpty)
{
    const std::vector<uint8_t> data = randomBytes(kCapacity, 1);
    EXPECT_EQ(kCapacity, spaceAvailable(m_fifo));
    EXPECT_EQ(0u, dataAvailable(m_fifo));
    ASSERT_EQ(0, qor_shared_fifo_write(m_fifo, data.data(), kCapacity));
    EXPECT_EQ(0u, spaceAvailable(m_fifo));
    EXPECT_EQ(kCapacity, dataAvailable(m_fifo));
    // Full: offsets equal, wraps different.
    HeaderFields h = peekHeader(m_fifo);
    EXPECT_EQ(kCapacity, h.capacity);
    EXPECT_EQ(0u, h.writeOffset);
    EXPECT_EQ(0u, h.readOffset);
    EXPECT_EQ(1, h.writeWrap);
    EXPECT_EQ(0, h.readWrap);

    std::vector<uint8_t> back(kCapacity);
    ASSERT_EQ(0, qor_shared_fifo_read(m_fifo, back.data(), kCapacity));
    EXPECT_EQ(data, back);
    h = peekHeader(m_fifo);
    EXPECT_EQ(0u, h.writeOffset);
    EXPECT_EQ(0u, h.readOffset);
    EXPECT_EQ(1, h.writeWrap);
    EXPECT_EQ(1, h.readWrap);
    EXPECT_EQ(0u, dataAvailable(m_fifo));
    // A second full load fits again.
    ASSERT_EQ(0, qor_shared_fifo_write(m_fifo, data.data(), kCapacity));
    EXPECT_EQ(kCapacity, dataAvailable(m_fifo));
}

TEST_F(SharedFifoTest, HeldBytesAcrossTheWrap)
{
    // 700 in, 600 out, 500 in: the write offset wraps to 200 and the read
    // offset stands at 600, so 1000 - 600 + 200 = 600 bytes are held.
    const std::vector<uint8_t> data = randomBytes(1200, 2);
    std::vector<uint8_t> back(1200);
    ASSERT_EQ(0, qor_shared_fifo_write(m_fifo, data.data(), 700));
    ASSERT_EQ(0, qor_shared_fifo_read(m_fifo, back.data(), 600));
    ASSERT_EQ(0, qor_shared_fifo_write(m_fifo, data.data() + 700, 500));
    const HeaderFields h = peekHeader(m_fifo);
    EXPECT_EQ(200u, h.writeOffset);
    EXPECT_EQ(600u, h.readOffset);
    EXPECT_EQ(600u, dataAvailable(m_fifo));
    EXPECT_EQ(400u, spaceAvailable(m_fifo));
    ASSERT_EQ(0, qor_shared_fifo_read(m_fifo, back.data() + 600, 600));
    EXPECT_EQ(data, back);
}

TEST_F(SharedFifoTest, TransfersLargerThanTheRingMeetChunkByChunk)
{
    // The reader asks for more than the ring holds before the writer starts.
    const std::vector<uint8_t> data = randomBytes(10 * kCapacity + 7, 3);
    std::vector<uint8_t> back(data.size());
    int readResult = -1;
    std::thread reader([&] { readResult = qor_shared_fifo_read(m_fifo, back.data(), back.size()); });
    EXPECT_EQ(0, qor_shared_fifo_write(m_fifo, data.data(), data.size()));
    reader.join();
    EXPECT_EQ(0, readResult);
    EXPECT_EQ(data, back);
}

TEST_F(SharedFifoTest, AbortWakesTheWaitersAndResetRevivesTheFifo)
{
    std::vector<uint8_t> back(10);
    int readResult = -1;
    std::thread reader([&] { readResult = qor_shared_fifo_read(m_fifo, back.data(), back.size()); });
    // Five bytes arrive, the reader keeps waiting for the other five.
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(0, qor_shared_fifo_write(m_fifo, five, 5));
    // Once the ring is empty again the reader has the five and waits.
    while (dataAvailable(m_fifo) != 0)
        std::this_thread::yield();
    ASSERT_EQ(0, qor_shared_fifo_abort(m_fifo));
    reader.join();
    EXPECT_EQ(ECONNABORTED, readResult);
    EXPECT_EQ(0, std::memcmp(five, back.data(), 5));
    EXPECT_EQ(QOR_SHARED_FIFO_ABORTED, peekHeader(m_fifo).abortCode);

    // Aborted: everything fails with the abort code, empty requests too, and
    // nothing is copied.
    size_t count = 77;
    EXPECT_EQ(ECONNABORTED, qor_shared_fifo_write(m_fifo, five, 5));
    EXPECT_EQ(ECONNABORTED, qor_shared_fifo_write(m_fifo, five, 0));
    EXPECT_EQ(ECONNABORTED, qor_shared_fifo_read(m_fifo, back.data(), 0));
    EXPECT_EQ(ECONNABORTED, qor_shared_fifo_get_data_available(m_fifo, &count));
    EXPECT_EQ(ECONNABORTED, qor_shared_fifo_get_space_available(m_fifo, &count));
    EXPECT_EQ(77u, count);
    EXPECT_EQ(5u, peekHeader(m_fifo).writeOffset);

    ASSERT_EQ(0, qor_shared_fifo_reset(m_fifo));
    EXPECT_EQ(0u, dataAvailable(m_fifo));
    EXPECT_EQ(0, qor_shared_fifo_write(m_fifo, five, 0));
    ASSERT_EQ(0, qor_shared_fifo_write(m_fifo, five, 5));
    uint8_t again[5] = {0};
    ASSERT_EQ(0, qor_shared_fifo_read(m_fifo, again, 5));
    EXPECT_EQ(0, std::memcmp(five, again, 5));
}

TEST_F(SharedFifoTest, AbortEndsAWriterMidStream)
{
    // The writer has more than the ring holds; the reader drains part of it
    // and the abort ends the rest.
    const std::vector<uint8_t> data = randomBytes(5 * kCapacity, 4);
    int writeResult = -1;
    std::thread writer([&] { writeResult = qor_shared_fifo_write(m_fifo, data.data(), data.size()); });
    std::vector<uint8_t> back(2 * kCapacity);
    ASSERT_EQ(0, qor_shared_fifo_read(m_fifo, back.data(), back.size()));
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
    ASSERT_EQ(0, qor_shared_fifo_abort(m_fifo));
    writer.join();
    EXPECT_EQ(ECONNABORTED, writeResult);
    ASSERT_EQ(0, qor_shared_fifo_reset(m_fifo));
    EXPECT_EQ(kCapacity, spaceAvailable(m_fifo));
}

extern "C" void* readTwoBytes(void* fifo)
{
    uint8_t bytes[2];
    qor_shared_fifo_read(static_cast<qor_shared_fifo_t>(fifo), bytes, 2);
    return nullptr;
}

TEST_F(SharedFifoTest, AThreadCancelledInItsWaitLeavesTheLockFree)
{
    pthread_t reader;
    ASSERT_EQ(0, pthread_create(&reader, nullptr, readTwoBytes, m_fifo));
    // The reader takes the one byte there is and waits for the second.
    const uint8_t byte = 3;
    ASSERT_EQ(0, qor_shared_fifo_write(m_fifo, &byte, 1));
    while (dataAvailable(m_fifo) != 0)
        std::this_thread::yield();
    ASSERT_EQ(0, pthread_cancel(reader));
    void* result = nullptr;
    ASSERT_EQ(0, pthread_join(reader, &result));
    EXPECT_EQ(PTHREAD_CANCELED, result);
    EXPECT_EQ(0, qor_shared_fifo_write(m_fifo, &byte, 1));
    EXPECT_EQ(1u, dataAvailable(m_fifo));
}

TEST_F(SharedFifoTest, APeerThatDiesHoldingTheLockIsReportedOnceAndRecovered)
{
    // The child takes the lock through the layout and exits holding it.
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(m_fifo));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    const uint8_t byte = 9;
    EXPECT_EQ(EOWNERDEAD, qor_shared_fifo_write(m_fifo, &byte, 1));
    // Consistent again: the FIFO works, nothing of the failed call was moved.
    EXPECT_EQ(0u, dataAvailable(m_fifo));
    EXPECT_EQ(0, qor_shared_fifo_write(m_fifo, &byte, 1));
    EXPECT_EQ(1u, dataAvailable(m_fifo));
}

TEST_F(SharedFifoTest, OffsetsOutsideTheRingAreRefused)
{
    // A peer that wrote nonsense into the header makes no call copy.
    uint8_t* base = reinterpret_cast<uint8_t*>(m_fifo);
    const uint64_t bad = kCapacity + 5;
    std::memcpy(base + 152, &bad, 8);
    uint8_t byte = 1;
    size_t count = 0;
    EXPECT_EQ(EPROTO, qor_shared_fifo_write(m_fifo, &byte, 1));
    EXPECT_EQ(EPROTO, qor_shared_fifo_read(m_fifo, &byte, 1));
    EXPECT_EQ(EPROTO, qor_shared_fifo_get_data_available(m_fifo, &count));
    ASSERT_EQ(0, qor_shared_fifo_reset(m_fifo));
    EXPECT_EQ(0, qor_shared_fifo_write(m_fifo, &byte, 1));
}

TEST_F(SharedFifoTest, OpenMapsTheSameObjectAndChecksItsSize)
{
    qor_shared_fifo_t peer = nullptr;
    ASSERT_EQ(0, qor_shared_fifo_open(m_name.get(), &peer));
    EXPECT_NE(static_cast<void*>(peer), static_cast<void*>(m_fifo));
    const uint8_t bytes[3] = {7, 8, 9};
    ASSERT_EQ(0, qor_shared_fifo_write(m_fifo, bytes, 3));
    uint8_t back[3] = {0};
    ASSERT_EQ(0, qor_shared_fifo_read(peer, back, 3));
    EXPECT_EQ(0, std::memcmp(bytes, back, 3));
    EXPECT_EQ(0, qor_shared_fifo_close(peer));

    // A header that claims more ring than the object holds is not trusted.
    uint8_t* base = reinterpret_cast<uint8_t*>(m_fifo);
    const uint64_t claimed = kCapacity + 1;
    std::memcpy(base + 136, &claimed, 8);
    EXPECT_EQ(EINVAL, qor_shared_fifo_open(m_name.get(), &peer));
    const uint64_t real = kCapacity;
    std::memcpy(base + 136, &real, 8);
}

TEST(SharedFifo, RefusesWhatCannotWork)
{
    ShmName name;
    qor_shared_fifo_t fifo = nullptr;
    EXPECT_EQ(ENOENT, qor_shared_fifo_open(name.get(), &fifo));
    EXPECT_EQ(EINVAL, qor_shared_fifo_create(name.get(), 0, &fifo));
    EXPECT_EQ(EINVAL, qor_shared_fifo_create(nullptr, 10, &fifo));
    EXPECT_EQ(EINVAL, qor_shared_fifo_create(name.get(), 10, nullptr));
    // A name with a second slash is not a shared-memory name.
    EXPECT_EQ(EINVAL, qor_shared_fifo_create("/a/b", 10, &fifo));

    // An object too small for a header.
    const int fd = shm_open(name.get(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, 100));
    close(fd);
    EXPECT_EQ(EINVAL, qor_shared_fifo_open(name.get(), &fifo));
}

// ------------------------------------------------------- two processes

// The parent writes through the unit in random chunks; the child reads in
// random chunks, either through the unit or through a reader of its own made
// from the layout alone, and reports the checksum of what it read.
void exchangeBetweenProcesses(bool rawReader)
{
    const size_t capacity = 4093;
    const size_t total = 3u << 20;
    ShmName name;
    qor_shared_fifo_t fifo = nullptr;
    ASSERT_EQ(0, qor_shared_fifo_create(name.get(), capacity, &fifo));
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));

    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        close(pipeFds[0]);
        uint64_t checksum = 0;
        const int rc = rawReader ? readThroughLayout(name.get(), total, 11, checksum)
                                 : readThroughUnit(name.get(), total, 11, checksum);
        if (write(pipeFds[1], &checksum, sizeof checksum) != sizeof checksum)
            _exit(100);
        _exit(rc);
    }
    close(pipeFds[1]);

    const std::vector<uint8_t> data = randomBytes(total, 5);
    std::mt19937 chunks(12);
    std::uniform_int_distribution<size_t> chunkSize(1, 3 * capacity);
    for (size_t done = 0; done < total;) {
        const size_t n = std::min(chunkSize(chunks), total - done);
        ASSERT_EQ(0, qor_shared_fifo_write(fifo, data.data() + done, n));
        done += n;
    }
    uint64_t childChecksum = 0;
    EXPECT_EQ(ssize_t(sizeof childChecksum), read(pipeFds[0], &childChecksum, sizeof childChecksum));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(fnv1a(data.data(), data.size()), childChecksum);
    EXPECT_EQ(0u, dataAvailable(fifo));
    EXPECT_EQ(0, qor_shared_fifo_destroy(fifo));
}

TEST(SharedFifoProcesses, MiBInRandomChunksReachAReaderUsingTheUnit)
{
    exchangeBetweenProcesses(false);
}

TEST(SharedFifoProcesses, MiBInRandomChunksReachAReaderMadeFromTheLayout)
{
    exchangeBetweenProcesses(true);
}

} // namespace
