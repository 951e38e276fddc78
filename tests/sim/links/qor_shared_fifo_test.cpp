#include "sim/links/qor_shared_fifo.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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

// ------------------------------------------- a peer that breaks the header

// A second mapping of the object, made with the system's calls alone: the
// peer that rewrites the header behind the unit's back.
class HostileMapping {
public:
    HostileMapping(const char* name, size_t size) : m_size(size)
    {
        const int fd = shm_open(name, O_RDWR, 0);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        EXPECT_NE(MAP_FAILED, base) << std::strerror(errno);
        close(fd);
        m_base = base == MAP_FAILED ? nullptr : static_cast<uint8_t*>(base);
    }
    ~HostileMapping()
    {
        if (m_base)
            munmap(m_base, m_size);
    }
    HostileMapping(const HostileMapping&) = delete;
    HostileMapping& operator=(const HostileMapping&) = delete;

    bool ok() const { return m_base != nullptr; }
    uint8_t* base() const { return m_base; }
    std::vector<uint8_t> bytes(size_t from, size_t to) const { return std::vector<uint8_t>(m_base + from, m_base + to); }
    // Stores the low `width` bytes of value at the offset (little-endian,
    // the machine's order).
    void put(size_t offset, size_t width, uint64_t value) const { std::memcpy(m_base + offset, &value, width); }

private:
    size_t m_size;
    uint8_t* m_base = nullptr;
};

// Every header field a peer can spoil, at its offset in the layout. Each
// makes the header disagree with the FIFO this process mapped (capacity
// 4096, read offset 100, write offset 300, wraps 0, running).
struct HeaderDamage {
    const char* what;
    size_t offset;
    size_t width;
    uint64_t value;
};

const HeaderDamage kHeaderDamages[] = {
    {"capacity raised to 2^30", 136, 8, uint64_t(1) << 30},
    {"capacity lowered below the write offset", 136, 8, 200},
    {"capacity lowered, offsets still inside", 136, 8, 400},
    {"capacity 0", 136, 8, 0},
    {"read offset at the capacity", 144, 8, 4096},
    {"write offset far outside", 152, 8, uint64_t(1) << 40},
    {"read wrap 2", 160, 1, 2},
    {"write wrap 0xFF", 161, 1, 0xFF},
    {"abort code 5", 164, 4, 5},
    {"abort code -1", 164, 4, 0xFFFFFFFFu},
};

TEST(SharedFifoPeer, AHeaderThatDisagreesWithTheMappingMovesNothing)
{
    const size_t capacity = 4096;
    ShmName name;
    qor_shared_fifo_t fifo = nullptr;
    ASSERT_EQ(0, qor_shared_fifo_create(name.get(), capacity, &fifo));
    HostileMapping peer(name.get(), 192 + capacity);
    ASSERT_TRUE(peer.ok());

    // 300 bytes in and 100 out: read offset 100, write offset 300.
    const std::vector<uint8_t> data = randomBytes(300, 31);
    std::vector<uint8_t> back(300);
    ASSERT_EQ(0, qor_shared_fifo_write(fifo, data.data(), 300));
    ASSERT_EQ(0, qor_shared_fifo_read(fifo, back.data(), 100));
    const std::vector<uint8_t> header = peer.bytes(136, 192);
    const std::vector<uint8_t> ring = peer.bytes(192, 192 + capacity);

    // A hostile peer's case: a 1 MiB transfer sized by a capacity of 2^30 would
    // run far past the 4288 bytes mapped.
    const std::vector<uint8_t> big = randomBytes(1 << 20, 32);
    std::vector<uint8_t> bigBack(1 << 20, 0xAB);
    for (const HeaderDamage& d : kHeaderDamages) {
        SCOPED_TRACE(d.what);
        peer.put(d.offset, d.width, d.value);
        size_t count = 77;
        EXPECT_EQ(EPROTO, qor_shared_fifo_write(fifo, big.data(), big.size()));
        EXPECT_EQ(EPROTO, qor_shared_fifo_write(fifo, big.data(), 0));
        EXPECT_EQ(EPROTO, qor_shared_fifo_read(fifo, bigBack.data(), bigBack.size()));
        EXPECT_EQ(EPROTO, qor_shared_fifo_get_data_available(fifo, &count));
        EXPECT_EQ(EPROTO, qor_shared_fifo_get_space_available(fifo, &count));
        EXPECT_EQ(77u, count);
        // Nothing was copied either way, and the header is as the peer left
        // it.
        EXPECT_EQ(ring, peer.bytes(192, 192 + capacity));
        EXPECT_TRUE(std::all_of(bigBack.begin(), bigBack.end(), [](uint8_t b) { return b == 0xAB; }));
        std::vector<uint8_t> damaged = header;
        std::memcpy(damaged.data() + (d.offset - 136), &d.value, d.width);
        EXPECT_EQ(damaged, peer.bytes(136, 192));
        // Mended by the peer, the FIFO goes on where it stood.
        std::memcpy(peer.base() + 136, header.data(), header.size());
        EXPECT_EQ(200u, dataAvailable(fifo));
    }
    ASSERT_EQ(0, qor_shared_fifo_read(fifo, back.data() + 100, 200));
    EXPECT_EQ(data, back);
    // A reset cannot mend a capacity: the two sides would disagree on the
    // ring.
    peer.put(136, 8, 8192);
    EXPECT_EQ(EPROTO, qor_shared_fifo_reset(fifo));
    peer.put(136, 8, capacity);
    EXPECT_EQ(0, qor_shared_fifo_destroy(fifo));
}

// A peer that skips the lock and keeps moving the write offset between the
// ring's start and far outside it: every transfer either copies inside the
// ring or refuses the header, never copies to where the offset pointed
// after the check. Whether the race is hit is up to the scheduler; a
// transfer that used a reloaded offset would write 2^40 bytes past the
// ring and crash.
TEST(SharedFifoPeer, AnOffsetMovedWithoutTheLockNeverMovesACopy)
{
    const size_t capacity = 4096;
    ShmName name;
    qor_shared_fifo_t fifo = nullptr;
    ASSERT_EQ(0, qor_shared_fifo_create(name.get(), capacity, &fifo));
    HostileMapping peer(name.get(), 192 + capacity);
    ASSERT_TRUE(peer.ok());

    std::atomic<bool> done(false);
    std::thread mover([&] {
        volatile uint64_t* writeOffset = reinterpret_cast<volatile uint64_t*>(peer.base() + 152);
        while (!done.load(std::memory_order_relaxed)) {
            *writeOffset = 0;
            *writeOffset = uint64_t(1) << 40;
        }
    });
    const std::vector<uint8_t> data = randomBytes(64, 33);
    int copied = 0, refused = 0, other = 0;
    for (int i = 0; i < 20000; ++i) {
        // Reset leaves read offset 0 and equal wraps: the FIFO looks empty
        // or broken, never full, so no transfer waits.
        const int reset = qor_shared_fifo_reset(fifo);
        const int rc = qor_shared_fifo_write(fifo, data.data(), data.size());
        if (reset != 0 || (rc != 0 && rc != EPROTO))
            ++other;
        else if (rc == 0)
            ++copied;
        else
            ++refused;
    }
    done = true;
    mover.join();
    EXPECT_EQ(0, other);
    EXPECT_EQ(20000, copied + refused);
    peer.put(152, 8, 0);
    EXPECT_EQ(0, qor_shared_fifo_destroy(fifo));
}

TEST(SharedFifoPeer, CloseUnmapsWhatThisProcessMappedWhateverTheHeaderSays)
{
    const size_t capacity = 4096;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    ShmName name;
    qor_shared_fifo_t owner = nullptr;
    ASSERT_EQ(0, qor_shared_fifo_create(name.get(), capacity, &owner));
    HostileMapping peer(name.get(), 192 + capacity);
    ASSERT_TRUE(peer.ok());
    qor_shared_fifo_t opened = nullptr;
    ASSERT_EQ(0, qor_shared_fifo_open(name.get(), &opened));

    // Whatever is mapped right behind the opened FIFO's 192 + 4096 bytes
    // (two pages) must survive its close; when nothing is, the test maps a
    // page of its own there. msync fails with ENOMEM on an unmapped range.
    uint8_t* const head = reinterpret_cast<uint8_t*>(opened);
    uint8_t* const behind = head + (192 + capacity + page - 1) / page * page;
    void* own = nullptr;
    if (msync(behind, page, MS_ASYNC) != 0) {
        own = mmap(behind, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (own != behind) {
            if (own != MAP_FAILED)
                munmap(own, page);
            qor_shared_fifo_close(opened);
            qor_shared_fifo_destroy(owner);
            GTEST_SKIP() << "no page can be mapped behind the opened FIFO";
        }
    }

    peer.put(136, 8, uint64_t(1) << 20);
    EXPECT_EQ(0, qor_shared_fifo_close(opened));
    EXPECT_EQ(0, msync(behind, page, MS_ASYNC)) << std::strerror(errno);
    errno = 0;
    EXPECT_EQ(-1, msync(head, page, MS_ASYNC));
    EXPECT_EQ(ENOMEM, errno);
    if (own)
        munmap(own, page);
    peer.put(136, 8, capacity);
    EXPECT_EQ(0, qor_shared_fifo_destroy(owner));
}

// What create finds under its name: only a shared-memory object of this
// user with mode 0600 (one an earlier create left) is taken over.
TEST(SharedFifoCreate, TakesOverOnlyAnObjectOfThisUserWithMode0600)
{
    enum Kind { kObject, kOtherUsersObject, kLink };
    struct Case {
        const char* what;
        Kind kind;
        mode_t mode;
        bool takenOver;
    };
    const Case cases[] = {
        {"left over by this user", kObject, 0600, true},
        {"readable by others", kObject, 0644, false},
        {"group read-write", kObject, 0660, false},
        {"world read-write", kObject, 0666, false},
        {"owner execute", kObject, 0700, false},
        {"owner read only", kObject, 0400, false},
        {"another user's, mode 0600", kOtherUsersObject, 0600, false},
        {"a symbolic link to an object of this user", kLink, 0600, false},
    };
    const std::string content = "hello";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kind == kOtherUsersObject && geteuid() != 0) {
            std::printf("skipped '%s': giving an object to another user needs root\n", c.what);
            continue;
        }
        ShmName name, target;
        // The object (or the link's target), 5 bytes of text.
        const char* objectName = c.kind == kLink ? target.get() : name.get();
        const int fd = shm_open(objectName, O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(ssize_t(content.size()), write(fd, content.data(), content.size()));
        ASSERT_EQ(0, fchmod(fd, c.mode));
        if (c.kind == kOtherUsersObject) {
            ASSERT_EQ(0, fchown(fd, 65534, 65534));
        }
        close(fd);
        if (c.kind == kLink) {
            const std::string link = std::string("/dev/shm") + name.get();
            if (symlink((std::string("/dev/shm") + target.get()).c_str(), link.c_str()) != 0) {
                std::printf("skipped '%s': no link in /dev/shm (%s)\n", c.what, std::strerror(errno));
                continue;
            }
        }

        qor_shared_fifo_t fifo = nullptr;
        const int rc = qor_shared_fifo_create(name.get(), 64, &fifo);
        if (c.takenOver) {
            ASSERT_EQ(0, rc);
            EXPECT_EQ(64u, spaceAvailable(fifo));
            EXPECT_EQ(0, qor_shared_fifo_destroy(fifo));
            continue;
        }
        EXPECT_NE(0, rc);
        if (c.kind == kObject || c.kind == kOtherUsersObject) {
            // An object the user may not write cannot even be opened to be
            // looked at, but by root: that open's error.
            const int expected = (c.mode & 0200) == 0 && geteuid() != 0 ? EACCES : EEXIST;
            EXPECT_EQ(expected, rc) << std::strerror(rc);
        }
        if (rc == 0) {
            qor_shared_fifo_destroy(fifo);
            continue;
        }
        // Left alone: size, content and mode as they were.
        struct stat status;
        const int check = shm_open(objectName, O_RDONLY, 0);
        ASSERT_GE(check, 0) << std::strerror(errno);
        ASSERT_EQ(0, fstat(check, &status));
        char back[8] = {0};
        EXPECT_EQ(ssize_t(content.size()), pread(check, back, sizeof back, 0));
        close(check);
        EXPECT_EQ(off_t(content.size()), status.st_size);
        EXPECT_EQ(content, std::string(back));
        EXPECT_EQ(c.mode, status.st_mode & 07777);
    }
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
