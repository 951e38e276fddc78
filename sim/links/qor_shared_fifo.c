/* The shared-memory FIFO: the object's header, its lock discipline and the
 * chunked copy in and out of the ring. */
#define _POSIX_C_SOURCE 200809L
#define _DEFAULT_SOURCE /* MAP_ANONYMOUS */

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

/* What this process mapped, kept in a private page in front of the header:
 * the peer can rewrite every byte of the header, so sizes come from here
 * and the header's fields are only checked against them. */
struct qor_shared_fifo_mapping {
    uint64_t capacity;
};

static size_t private_size(void)
{
    return (size_t)sysconf(_SC_PAGESIZE);
}

static const struct qor_shared_fifo_mapping* mapping_of(qor_shared_fifo_t fifo)
{
    return (const struct qor_shared_fifo_mapping*)((uint8_t*)fifo - private_size());
}

static uint64_t mapped_capacity(qor_shared_fifo_t fifo)
{
    return mapping_of(fifo)->capacity;
}

static uint8_t* ring(qor_shared_fifo_t fifo)
{
    return (uint8_t*)fifo + QOR_SHARED_FIFO_HEADER_SIZE;
}

/* The largest capacity whose object size still fits an off_t, with the
 * private page in front. */
static int capacity_fits(uint64_t capacity)
{
    return capacity > 0 && capacity <= (uint64_t)INT64_MAX - QOR_SHARED_FIFO_HEADER_SIZE - private_size();
}

/* Maps `size` bytes of the object behind a private page that records the
 * capacity; returns the header's address or NULL (errno set). */
static qor_shared_fifo_t map_fifo(int fd, uint64_t capacity)
{
    const size_t front = private_size();
    const size_t size = QOR_SHARED_FIFO_HEADER_SIZE + (size_t)capacity;
    void* base = mmap(NULL, front + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return NULL;
    void* header = mmap((uint8_t*)base + front, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
    if (header == MAP_FAILED) {
        const int rc = errno;
        munmap(base, front + size);
        errno = rc;
        return NULL;
    }
    ((struct qor_shared_fifo_mapping*)base)->capacity = capacity;
    return (qor_shared_fifo_t)header;
}

/* Undoes map_fifo with the size this process mapped. */
static int unmap_fifo(qor_shared_fifo_t fifo)
{
    const size_t front = private_size();
    const size_t size = QOR_SHARED_FIFO_HEADER_SIZE + (size_t)mapped_capacity(fifo);
    return munmap((uint8_t*)fifo - front, front + size) == 0 ? 0 : errno;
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

/* The header's fields as one operation step sees them. Each field is
 * loaded once: a peer that skips the lock can change the header at any
 * time, so what was checked is exactly what is used. */
struct fifo_state {
    uint64_t capacity;
    uint64_t read_offset;
    uint64_t write_offset;
    uint8_t read_wrap;
    uint8_t write_wrap;
    int32_t abort_code;
};

/* Loads the header and checks it against the mapping: the capacity this
 * process mapped, offsets inside the ring, wraps of 0 or 1 and an abort
 * code the FIFO defines. EPROTO for anything else. */
static int load_state(qor_shared_fifo_t fifo, struct fifo_state* s)
{
    s->capacity = __atomic_load_n(&fifo->capacity, __ATOMIC_RELAXED);
    s->read_offset = __atomic_load_n(&fifo->read_offset, __ATOMIC_RELAXED);
    s->write_offset = __atomic_load_n(&fifo->write_offset, __ATOMIC_RELAXED);
    s->read_wrap = __atomic_load_n(&fifo->read_wrap, __ATOMIC_RELAXED);
    s->write_wrap = __atomic_load_n(&fifo->write_wrap, __ATOMIC_RELAXED);
    s->abort_code = __atomic_load_n(&fifo->abort_code, __ATOMIC_RELAXED);
    if (s->capacity != mapped_capacity(fifo) || s->read_offset >= s->capacity || s->write_offset >= s->capacity ||
        s->read_wrap > 1 || s->write_wrap > 1 ||
        (s->abort_code != 0 && s->abort_code != QOR_SHARED_FIFO_ABORTED))
        return EPROTO;
    return 0;
}

static int is_empty(const struct fifo_state* s)
{
    return s->read_offset == s->write_offset && s->read_wrap == s->write_wrap;
}

static uint64_t bytes_held(const struct fifo_state* s)
{
    if (s->write_offset > s->read_offset)
        return s->write_offset - s->read_offset;
    if (s->write_offset < s->read_offset)
        return s->capacity - s->read_offset + s->write_offset;
    return is_empty(s) ? 0 : s->capacity;
}

/* Contiguous free bytes from the write offset; never past the ring's end. */
static uint64_t write_stretch(const struct fifo_state* s)
{
    if (s->read_offset > s->write_offset)
        return s->read_offset - s->write_offset;
    if (s->read_offset < s->write_offset)
        return s->capacity - s->write_offset;
    return is_empty(s) ? s->capacity - s->write_offset : 0;
}

/* Contiguous held bytes from the read offset; never past the ring's end. */
static uint64_t read_stretch(const struct fifo_state* s)
{
    if (s->read_offset < s->write_offset)
        return s->write_offset - s->read_offset;
    if (s->read_offset > s->write_offset)
        return s->capacity - s->read_offset;
    return is_empty(s) ? 0 : s->capacity - s->read_offset;
}

/* Opens the object for create: a new one exclusively, or an existing one
 * only when it is a shared-memory object of this user with mode 0600 (one
 * that an earlier create of this user left). Returns the descriptor or -1
 * with *rc set. */
static int open_for_create(const char* name, int* rc)
{
    int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        /* The mode of a new object is cut by the umask: make it exact, so
         * that a later create of this user takes the object over. */
        if (fchmod(fd, 0600) != 0) {
            *rc = errno;
            close(fd);
            return -1;
        }
        return fd;
    }
    if (errno != EEXIST) {
        *rc = errno;
        return -1;
    }
    /* shm_open never follows a link. */
    fd = shm_open(name, O_RDWR, 0);
    if (fd < 0) {
        *rc = errno;
        return -1;
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        *rc = errno;
        close(fd);
        return -1;
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 07777) != 0600) {
        *rc = EEXIST;
        close(fd);
        return -1;
    }
    return fd;
}

int qor_shared_fifo_create(const char* name, size_t capacity, qor_shared_fifo_t* fifo)
{
    if (name == NULL || fifo == NULL || !capacity_fits(capacity))
        return EINVAL;
    const size_t size = QOR_SHARED_FIFO_HEADER_SIZE + capacity;
    int rc = 0;
    const int fd = open_for_create(name, &rc);
    if (fd < 0)
        return rc;
    if (ftruncate(fd, (off_t)size) != 0) {
        rc = errno;
        close(fd);
        return rc;
    }
    qor_shared_fifo_t header = map_fifo(fd, capacity);
    if (header == NULL) {
        rc = errno;
        close(fd);
        return rc;
    }
    if (close(fd) != 0) {
        rc = errno;
        unmap_fifo(header);
        return rc;
    }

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
    unmap_fifo(header);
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
    const uint64_t capacity = __atomic_load_n(&((qor_shared_fifo_t)address)->capacity, __ATOMIC_RELAXED);
    munmap(address, QOR_SHARED_FIFO_HEADER_SIZE);
    /* The header comes from another process: a capacity beyond the object
     * would let the ring run past the mapping. From here on the capacity
     * read now is the size of the ring, whatever the header says later. */
    if (!capacity_fits(capacity) || capacity > (uint64_t)status.st_size - QOR_SHARED_FIFO_HEADER_SIZE) {
        close(fd);
        return EINVAL;
    }
    qor_shared_fifo_t header = map_fifo(fd, capacity);
    if (header == NULL) {
        rc = errno;
        close(fd);
        return rc;
    }
    if (close(fd) != 0) {
        rc = errno;
        unmap_fifo(header);
        return rc;
    }
    *fifo = header;
    return 0;
}

int qor_shared_fifo_close(qor_shared_fifo_t fifo)
{
    if (fifo == NULL)
        return EINVAL;
    return unmap_fifo(fifo);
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

/* Stores an advanced offset, wrapping it (and toggling the wrap flag) at
 * the end of the ring. */
static void advance(uint64_t* offset, uint8_t* wrap, uint64_t from, uint8_t from_wrap, uint64_t count,
                    uint64_t capacity)
{
    uint64_t next = from + count;
    if (next == capacity) {
        next = 0;
        from_wrap ^= 1;
    }
    __atomic_store_n(offset, next, __ATOMIC_RELAXED);
    __atomic_store_n(wrap, from_wrap, __ATOMIC_RELAXED);
}

int qor_shared_fifo_write(qor_shared_fifo_t fifo, const void* data, size_t n)
{
    if (fifo == NULL || (data == NULL && n > 0))
        return EINVAL;
    int rc = lock_fifo(fifo);
    if (rc != 0)
        return rc;
    const uint8_t* source = (const uint8_t*)data;
    for (;;) {
        struct fifo_state s;
        if ((rc = load_state(fifo, &s)) != 0)
            return fail_locked(fifo, rc);
        if (s.abort_code != 0)
            return fail_locked(fifo, s.abort_code);
        if (n == 0)
            break;
        const uint64_t stretch = write_stretch(&s);
        if (stretch == 0) {
            if ((rc = safe_wait(&fifo->space_available, &fifo->lock)) != 0)
                return fail_locked(fifo, rc);
            continue;
        }
        /* The stretch ends at the ring's end at the latest: s was checked
         * against the capacity this process mapped. */
        const size_t chunk = stretch < n ? (size_t)stretch : n;
        memcpy(ring(fifo) + s.write_offset, source, chunk);
        advance(&fifo->write_offset, &fifo->write_wrap, s.write_offset, s.write_wrap, chunk, s.capacity);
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
    uint8_t* target = (uint8_t*)buffer;
    for (;;) {
        struct fifo_state s;
        if ((rc = load_state(fifo, &s)) != 0)
            return fail_locked(fifo, rc);
        if (s.abort_code != 0)
            return fail_locked(fifo, s.abort_code);
        if (n == 0)
            break;
        const uint64_t stretch = read_stretch(&s);
        if (stretch == 0) {
            if ((rc = safe_wait(&fifo->data_available, &fifo->lock)) != 0)
                return fail_locked(fifo, rc);
            continue;
        }
        const size_t chunk = stretch < n ? (size_t)stretch : n;
        memcpy(target, ring(fifo) + s.read_offset, chunk);
        advance(&fifo->read_offset, &fifo->read_wrap, s.read_offset, s.read_wrap, chunk, s.capacity);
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
    int rc = lock_fifo(fifo);
    if (rc != 0)
        return rc;
    struct fifo_state s;
    if ((rc = load_state(fifo, &s)) != 0)
        return fail_locked(fifo, rc);
    if (s.abort_code != 0)
        return fail_locked(fifo, s.abort_code);
    pthread_mutex_unlock(&fifo->lock);
    *count = (size_t)bytes_held(&s);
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
    *count = (size_t)mapped_capacity(fifo) - held;
    return 0;
}

int qor_shared_fifo_abort(qor_shared_fifo_t fifo)
{
    if (fifo == NULL)
        return EINVAL;
    int rc = lock_fifo(fifo);
    if (rc != 0)
        return rc;
    /* Only the abort code is written: a header that is wrong otherwise
     * still lets the waiters go. */
    __atomic_store_n(&fifo->abort_code, QOR_SHARED_FIFO_ABORTED, __ATOMIC_RELAXED);
    if ((rc = pthread_cond_signal(&fifo->data_available)) != 0 ||
        (rc = pthread_cond_signal(&fifo->space_available)) != 0)
        return fail_locked(fifo, rc);
    return pthread_mutex_unlock(&fifo->lock);
}

int qor_shared_fifo_reset(qor_shared_fifo_t fifo)
{
    if (fifo == NULL)
        return EINVAL;
    int rc = lock_fifo(fifo);
    if (rc != 0)
        return rc;
    /* The offsets, wraps and abort code are rewritten; a capacity that is
     * not the one mapped here cannot be, since the two sides would then
     * disagree on the ring. */
    if (__atomic_load_n(&fifo->capacity, __ATOMIC_RELAXED) != mapped_capacity(fifo))
        return fail_locked(fifo, EPROTO);
    fifo->read_offset = 0;
    fifo->write_offset = 0;
    fifo->read_wrap = 0;
    fifo->write_wrap = 0;
    fifo->abort_code = 0;
    return pthread_mutex_unlock(&fifo->lock);
}
