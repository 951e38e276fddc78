/*
 * Helpers for the shared FIFO tests: unique shared-memory names, seeded random bytes, a 64-bit
 * FNV-1a hash, and two peer readers. Each reader pulls a given number of bytes in random chunks
 * and hashes them. readThroughUnit goes through the qor_shared_fifo open, read and close calls.
 * readThroughLayout maps the object itself and drives the mutex, condition variables, offsets and
 * wrap bytes at fixed offsets, so the unit can be checked against that layout. Both readers return
 * 0 or an error code and leave the running hash in checksum.
 */
#ifndef KELVRA_TESTS_SIM_LINKS_SHAREDFIFOTESTSUPPORT_H
#define KELVRA_TESTS_SIM_LINKS_SHAREDFIFOTESTSUPPORT_H

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sim/links/qor_shared_fifo.h"

namespace sharedfifotest {

// A shared-memory name of this process and test, removed at the end.
class ShmName {
public:
    ShmName()
    {
        // The counter gives each ShmName in a process a name of its own, and the pid keeps names
        // from separate test processes apart.
        static int serial = 0;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "/kelvra_fifo_test_%d_%d", int(getpid()), ++serial);
        m_name = buffer;
    }
    // The result is ignored: the name may already have been removed by the FIFO's destructor.
    ~ShmName() { shm_unlink(m_name.c_str()); }
    ShmName(const ShmName&) = delete;
    ShmName& operator=(const ShmName&) = delete;
    const char* get() const { return m_name.c_str(); }

private:
    std::string m_name;
};

inline std::vector<uint8_t> randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// FNV-1a, 64 bits (offset basis 14695981039346656037, prime 1099511628211).
inline uint64_t fnv1a(const uint8_t* data, std::size_t n, uint64_t hash = 14695981039346656037ull)
{
    for (std::size_t i = 0; i < n; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

// Child side: opens the FIFO through the unit and reads total bytes in
// random chunks; returns 0 or the failing call's code.
inline int readThroughUnit(const char* name, std::size_t total, unsigned seed, uint64_t& checksum)
{
    qor_shared_fifo_t fifo = nullptr;
    int rc = qor_shared_fifo_open(name, &fifo);
    if (rc != 0)
        return rc;
    std::mt19937 chunks(seed);
    std::uniform_int_distribution<std::size_t> chunkSize(1, 10000);
    std::vector<uint8_t> buffer(10000);
    // Starting from the offset basis makes the chunked hash equal fnv1a over all total bytes in
    // one call.
    checksum = 14695981039346656037ull;
    for (std::size_t done = 0; done < total;) {
        // Chunks run from 1 to 10000 bytes, and the last is trimmed so the reads end exactly at
        // total.
        const std::size_t n = std::min(chunkSize(chunks), total - done);
        if ((rc = qor_shared_fifo_read(fifo, buffer.data(), n)) != 0)
            return rc;
        checksum = fnv1a(buffer.data(), n, checksum);
        done += n;
    }
    return qor_shared_fifo_close(fifo);
}

// Child side: a reader made from the documented layout alone (lock at 0,
// data-available condition at 40, space-available at 88, capacity at 136,
// read and write offsets at 144 and 152, wrap bytes at 160 and 161, abort
// code at 164, ring at 192), with none of the unit's code.
inline int readThroughLayout(const char* name, std::size_t total, unsigned seed, uint64_t& checksum)
{
    const int fd = shm_open(name, O_RDWR, 0);
    if (fd < 0)
        return errno;
    // Only the 192-byte header is mapped at first, to learn the capacity; the object is then
    // mapped again with its ring.
    void* head = mmap(nullptr, 192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (head == MAP_FAILED)
        return errno;
    uint64_t capacity;
    std::memcpy(&capacity, static_cast<uint8_t*>(head) + 136, 8);
    munmap(head, 192);
    uint8_t* base = static_cast<uint8_t*>(mmap(nullptr, 192 + capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    if (base == MAP_FAILED)
        return errno;

    pthread_mutex_t* lock = reinterpret_cast<pthread_mutex_t*>(base);
    pthread_cond_t* dataAvailable = reinterpret_cast<pthread_cond_t*>(base + 40);
    pthread_cond_t* spaceAvailable = reinterpret_cast<pthread_cond_t*>(base + 88);
    uint64_t* readOffset = reinterpret_cast<uint64_t*>(base + 144);
    const uint64_t* writeOffset = reinterpret_cast<const uint64_t*>(base + 152);
    uint8_t* readWrap = base + 160;
    const uint8_t* writeWrap = base + 161;
    const int32_t* abortCode = reinterpret_cast<const int32_t*>(base + 164);
    uint8_t* ring = base + 192;

    std::mt19937 chunks(seed);
    std::uniform_int_distribution<std::size_t> chunkSize(1, 10000);
    checksum = 14695981039346656037ull;
    int rc = 0;
    for (std::size_t done = 0; done < total && rc == 0;) {
        std::size_t want = std::min(chunkSize(chunks), total - done);
        pthread_mutex_lock(lock);
        while (want > 0) {
            // A nonzero abort code ends the read, and that code becomes the result.
            if (*abortCode != 0) {
                rc = *abortCode;
                break;
            }
            const uint64_t r = *readOffset, w = *writeOffset;
            // Equal offsets mean empty when the wrap bytes match and full when they differ.
            const bool empty = r == w && *readWrap == *writeWrap;
            // Only the contiguous bytes up to the write offset or the ring's end are read in one
            // go; e.g. with capacity 512, r = 500 and w = 20 after a wrap, 12 bytes are read now
            // and the rest from 0 on the next pass.
            const uint64_t stretch = r < w ? w - r : (empty ? 0 : capacity - r);
            if (stretch == 0) {
                // The wait releases the lock while asleep, and the loop rechecks the abort code
                // and the offsets after waking.
                pthread_cond_wait(dataAvailable, lock);
                continue;
            }
            const std::size_t n = std::min<uint64_t>(stretch, want);
            checksum = fnv1a(ring + r, n, checksum);
            *readOffset = r + n == capacity ? 0 : r + n;
            if (r + n == capacity)
                *readWrap ^= 1;
            // Wakes a writer waiting for room.
            pthread_cond_signal(spaceAvailable);
            want -= n;
            done += n;
        }
        pthread_mutex_unlock(lock);
    }
    munmap(base, 192 + capacity);
    return rc;
}

} // namespace sharedfifotest

#endif
