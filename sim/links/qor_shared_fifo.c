/* The shared-memory FIFO: the object's header, its lock discipline and the
 * chunked copy in and out of the ring. */
#define _POSIX_C_SOURCE 200809L

#include "sim/links/qor_shared_fifo.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

/* The layout of the header comment in qor_shared_fifo.h. */
struct qor_shared_fifo_header {
    pthread_mutex_t lock;
    pthread_cond_t data_available;
    pthread_cond_t space_available;
    uint64_t capacity;
    uint64_t read_offset;
    uint64_t write_offset;
    uint8_t read_wrap;
    uint8_t write_wrap;
    uint8_t reserved0[2];
    int32_t abort_code;
    uint8_t reserved1[24];
};

_Static_assert(sizeof(pthread_mutex_t) == 40, "the lock field is 40 bytes");
_Static_assert(sizeof(pthread_cond_t) == 48, "a condition field is 48 bytes");
_Static_assert(offsetof(struct qor_shared_fifo_header, lock) == 0, "lock at 0");
_Static_assert(offsetof(struct qor_shared_fifo_header, data_available) == 40, "data-available condition at 40");
_Static_assert(offsetof(struct qor_shared_fifo_header, space_available) == 88, "space-available condition at 88");
_Static_assert(offsetof(struct qor_shared_fifo_header, capacity) == 136, "capacity at 136");
_Static_assert(offsetof(struct qor_shared_fifo_header, read_offset) == 144, "read offset at 144");
_Static_assert(offsetof(struct qor_shared_fifo_header, write_offset) == 152, "write offset at 152");
_Static_assert(offsetof(struct qor_shared_fifo_header, read_wrap) == 160, "read wrap at 160");
_Static_assert(offsetof(struct qor_shared_fifo_header, write_wrap) == 161, "write wrap at 161");
_Static_assert(offsetof(struct qor_shared_fifo_header, abort_code) == 164, "abort code at 164");
_Static_assert(sizeof(struct qor_shared_fifo_header) == QOR_SHARED_FIFO_HEADER_SIZE, "ring at 192");
_Static_assert(QOR_SHARED_FIFO_ABORTED == ECONNABORTED, "the abort code is the aborted-connection errno");

static uint8_t* ring(qor_shared_fifo_t fifo)
{
    return (uint8_t*)fifo + QOR_SHARED_FIFO_HEADER_SIZE;
}

/* The largest capacity whose object size still fits an off_t. */
static int capacity_fits(size_t capacity)
{
    return capacity > 0 && (uint64_t)capacity <= (uint64_t)INT64_MAX - QOR_SHARED_FIFO_HEADER_SIZE;
}

/* The cancellation clean-up of safe_wait: a thread cancelled inside the
 * wait holds the lock again and must not keep it. */
static void cleanup_lock(void* lock)
{
    pthread_mutex_unlock((pthread_mutex_t*)lock);
}

static int safe_wait(pthread_cond_t* condition, pthread_mutex_t* lock)
{
    int rc;
    pthread_cleanup_push(cleanup_lock, lock);
    rc = pthread_cond_wait(condition, lock);
    pthread_cleanup_pop(0);
    return rc;
}

/* When the previous owner died holding the lock, this thread holds it now:
 * the lock is made consistent (so that it is not unusable from then on) and
 * released, and the death is reported to the caller. */
static int owner_died(qor_shared_fifo_t fifo)
{
    pthread_mutex_consistent(&fifo->lock);
    pthread_mutex_unlock(&fifo->lock);
    return EOWNERDEAD;
}

static int lock_fifo(qor_shared_fifo_t fifo)
{
    int rc = pthread_mutex_lock(&fifo->lock);
    if (rc == EOWNERDEAD)
        return owner_died(fifo);
    return rc;
}

/* Ends a locked operation that failed with rc. */
static int fail_locked(qor_shared_fifo_t fifo, int rc)
{
    if (rc == EOWNERDEAD)
        return owner_died(fifo);
    pthread_mutex_unlock(&fifo->lock);
    return rc;
}

/* Whether the offsets in the header index the ring; the header lies in
 * memory that another process writes. */
static int offsets_valid(qor_shared_fifo_t fifo)
{
    return fifo->read_offset < fifo->capacity && fifo->write_offset < fifo->capacity;
}

static int is_empty(qor_shared_fifo_t fifo)
{
    return fifo->read_offset == fifo->write_offset && fifo->read_wrap == fifo->write_wrap;
}

static uint64_t bytes_held(qor_shared_fifo_t fifo)
{
    if (fifo->write_offset > fifo->read_offset)
        return fifo->write_offset - fifo->read_offset;
    if (fifo->write_offset < fifo->read_offset)
        return fifo->capacity - fifo->read_offset + fifo->write_offset;
    return is_empty(fifo) ? 0 : fifo->capacity;
}

/* Contiguous free bytes from the write offset. */
static uint64_t write_stretch(qor_shared_fifo_t fifo)
{
    if (fifo->read_offset > fifo->write_offset)
        return fifo->read_offset - fifo->write_offset;
    if (fifo->read_offset < fifo->write_offset)
        return fifo->capacity - fifo->write_offset;
    return is_empty(fifo) ? fifo->capacity - fifo->write_offset : 0;
}

/* Contiguous held bytes from the read offset. */
static uint64_t read_stretch(qor_shared_fifo_t fifo)
{
    if (fifo->read_offset < fifo->write_offset)
        return fifo->write_offset - fifo->read_offset;
    if (fifo->read_offset > fifo->write_offset)
        return fifo->capacity - fifo->read_offset;
    return is_empty(fifo) ? 0 : fifo->capacity - fifo->read_offset;
}

int qor_shared_fifo_create(const char* name, size_t capacity, qor_shared_fifo_t* fifo)
{
    if (name == NULL || fifo == NULL || !capacity_fits(capacity))
        return EINVAL;
    const size_t size = QOR_SHARED_FIFO_HEADER_SIZE + capacity;
    const int fd = shm_open(name, O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return errno;
    if (ftruncate(fd, (off_t)size) != 0) {
        const int rc = errno;
        close(fd);
        return rc;
    }
    void* address = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        const int rc = errno;
        close(fd);
        return rc;
    }
    if (close(fd) != 0) {
        const int rc = errno;
        munmap(address, size);
        return rc;
    }
    qor_shared_fifo_t header = (qor_shared_fifo_t)address;

    int rc;
    pthread_mutexattr_t mutex_attr;
    if ((rc = pthread_mutexattr_init(&mutex_attr)) != 0)
        goto unmap;
    if ((rc = pthread_mutexattr_setpshared(&mutex_attr, PTHREAD_PROCESS_SHARED)) != 0 ||
        (rc = pthread_mutexattr_setrobust(&mutex_attr, PTHREAD_MUTEX_ROBUST)) != 0 ||
        (rc = pthread_mutex_init(&header->lock, &mutex_attr)) != 0) {
        pthread_mutexattr_destroy(&mutex_attr);
        goto unmap;
    }
    if ((rc = pthread_mutexattr_destroy(&mutex_attr)) != 0)
        goto destroy_lock;

    pthread_condattr_t cond_attr;
    if ((rc = pthread_condattr_init(&cond_attr)) != 0)
        goto destroy_lock;
    if ((rc = pthread_condattr_setpshared(&cond_attr, PTHREAD_PROCESS_SHARED)) != 0 ||
        (rc = pthread_cond_init(&header->data_available, &cond_attr)) != 0) {
        pthread_condattr_destroy(&cond_attr);
        goto destroy_lock;
    }
    if ((rc = pthread_cond_init(&header->space_available, &cond_attr)) != 0) {
        pthread_condattr_destroy(&cond_attr);
        goto destroy_data_condition;
    }
    if ((rc = pthread_condattr_destroy(&cond_attr)) != 0)
        goto destroy_space_condition;

    header->capacity = capacity;
    header->read_offset = 0;
    header->write_offset = 0;
    header->read_wrap = 0;
    header->write_wrap = 0;
    header->abort_code = 0;
    *fifo = header;
    return 0;

destroy_space_condition:
    pthread_cond_destroy(&header->space_available);
destroy_data_condition:
    pthread_cond_destroy(&header->data_available);
destroy_lock:
    pthread_mutex_destroy(&header->lock);
unmap:
    munmap(address, size);
    return rc;
}

int qor_shared_fifo_open(const char* name, qor_shared_fifo_t* fifo)
{
    if (name == NULL || fifo == NULL)
        return EINVAL;
    const int fd = shm_open(name, O_RDWR, 0);
    if (fd < 0)
        return errno;
    int rc = 0;
    struct stat status;
    if (fstat(fd, &status) != 0) {
        rc = errno;
        close(fd);
        return rc;
    }
    if (status.st_size < QOR_SHARED_FIFO_HEADER_SIZE) {
        close(fd);
        return EINVAL;
    }
    void* address = mmap(NULL, QOR_SHARED_FIFO_HEADER_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        rc = errno;
        close(fd);
        return rc;
    }
    const uint64_t capacity = ((qor_shared_fifo_t)address)->capacity;
    munmap(address, QOR_SHARED_FIFO_HEADER_SIZE);
    /* The header comes from another process: a capacity beyond the object
     * would let the ring run past the mapping. */
    if (capacity == 0 || capacity > (uint64_t)status.st_size - QOR_SHARED_FIFO_HEADER_SIZE) {
        close(fd);
        return EINVAL;
    }
    const size_t size = QOR_SHARED_FIFO_HEADER_SIZE + (size_t)capacity;
    address = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        rc = errno;
        close(fd);
        return rc;
    }
    if (close(fd) != 0) {
        rc = errno;
        munmap(address, size);
        return rc;
    }
    *fifo = (qor_shared_fifo_t)address;
    return 0;
}

int qor_shared_fifo_close(qor_shared_fifo_t fifo)
{
    if (fifo == NULL)
        return EINVAL;
    if (munmap(fifo, QOR_SHARED_FIFO_HEADER_SIZE + fifo->capacity) != 0)
        return errno;
    return 0;
}

int qor_shared_fifo_destroy(qor_shared_fifo_t fifo)
{
    if (fifo == NULL)
        return EINVAL;
    int rc;
    if ((rc = pthread_cond_destroy(&fifo->data_available)) != 0)
        return rc;
    if ((rc = pthread_cond_destroy(&fifo->space_available)) != 0)
        return rc;
    if ((rc = pthread_mutex_destroy(&fifo->lock)) != 0)
        return rc;
    return qor_shared_fifo_close(fifo);
}

int qor_shared_fifo_write(qor_shared_fifo_t fifo, const void* data, size_t n)
{
    if (fifo == NULL || (data == NULL && n > 0))
        return EINVAL;
    int rc = lock_fifo(fifo);
    if (rc != 0)
        return rc;
    if (fifo->abort_code != 0)
        return fail_locked(fifo, fifo->abort_code);
    const uint8_t* source = (const uint8_t*)data;
    while (n > 0) {
        if (!offsets_valid(fifo))
            return fail_locked(fifo, EPROTO);
        const uint64_t stretch = write_stretch(fifo);
        if (stretch == 0) {
            if ((rc = safe_wait(&fifo->space_available, &fifo->lock)) != 0)
                return fail_locked(fifo, rc);
            if (fifo->abort_code != 0)
                return fail_locked(fifo, fifo->abort_code);
            continue;
        }
        const size_t chunk = stretch < n ? (size_t)stretch : n;
        memcpy(ring(fifo) + fifo->write_offset, source, chunk);
        fifo->write_offset += chunk;
        if (fifo->write_offset == fifo->capacity) {
            fifo->write_offset = 0;
            fifo->write_wrap ^= 1;
        }
        if ((rc = pthread_cond_signal(&fifo->data_available)) != 0)
            return fail_locked(fifo, rc);
        source += chunk;
        n -= chunk;
    }
    return pthread_mutex_unlock(&fifo->lock);
}

int qor_shared_fifo_read(qor_shared_fifo_t fifo, void* buffer, size_t n)
{
    if (fifo == NULL || (buffer == NULL && n > 0))
        return EINVAL;
    int rc = lock_fifo(fifo);
    if (rc != 0)
        return rc;
    if (fifo->abort_code != 0)
        return fail_locked(fifo, fifo->abort_code);
    uint8_t* target = (uint8_t*)buffer;
    while (n > 0) {
        if (!offsets_valid(fifo))
            return fail_locked(fifo, EPROTO);
        const uint64_t stretch = read_stretch(fifo);
        if (stretch == 0) {
            if ((rc = safe_wait(&fifo->data_available, &fifo->lock)) != 0)
                return fail_locked(fifo, rc);
            if (fifo->abort_code != 0)
                return fail_locked(fifo, fifo->abort_code);
            continue;
        }
        const size_t chunk = stretch < n ? (size_t)stretch : n;
        memcpy(target, ring(fifo) + fifo->read_offset, chunk);
        fifo->read_offset += chunk;
        if (fifo->read_offset == fifo->capacity) {
            fifo->read_offset = 0;
            fifo->read_wrap ^= 1;
        }
        if ((rc = pthread_cond_signal(&fifo->space_available)) != 0)
            return fail_locked(fifo, rc);
        target += chunk;
        n -= chunk;
    }
    return pthread_mutex_unlock(&fifo->lock);
}

int qor_shared_fifo_get_data_available(qor_shared_fifo_t fifo, size_t* count)
{
    if (fifo == NULL || count == NULL)
        return EINVAL;
    const int rc = lock_fifo(fifo);
    if (rc != 0)
        return rc;
    if (fifo->abort_code != 0)
        return fail_locked(fifo, fifo->abort_code);
    if (!offsets_valid(fifo))
        return fail_locked(fifo, EPROTO);
    const uint64_t held = bytes_held(fifo);
    pthread_mutex_unlock(&fifo->lock);
    *count = (size_t)held;
    return 0;
}

int qor_shared_fifo_get_space_available(qor_shared_fifo_t fifo, size_t* count)
{
    if (fifo == NULL || count == NULL)
        return EINVAL;
    size_t held;
    const int rc = qor_shared_fifo_get_data_available(fifo, &held);
    if (rc != 0)
        return rc;
    *count = (size_t)fifo->capacity - held;
    return 0;
}

int qor_shared_fifo_abort(qor_shared_fifo_t fifo)
{
    if (fifo == NULL)
        return EINVAL;
    int rc = lock_fifo(fifo);
    if (rc != 0)
        return rc;
    fifo->abort_code = QOR_SHARED_FIFO_ABORTED;
    if ((rc = pthread_cond_signal(&fifo->data_available)) != 0 ||
        (rc = pthread_cond_signal(&fifo->space_available)) != 0)
        return fail_locked(fifo, rc);
    return pthread_mutex_unlock(&fifo->lock);
}

int qor_shared_fifo_reset(qor_shared_fifo_t fifo)
{
    if (fifo == NULL)
        return EINVAL;
    const int rc = lock_fifo(fifo);
    if (rc != 0)
        return rc;
    fifo->read_offset = 0;
    fifo->write_offset = 0;
    fifo->read_wrap = 0;
    fifo->write_wrap = 0;
    fifo->abort_code = 0;
    return pthread_mutex_unlock(&fifo->lock);
}
