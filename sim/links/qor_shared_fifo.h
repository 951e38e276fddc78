/* A byte FIFO between two processes of one machine, in a named POSIX
 * shared-memory object: a fixed 192-byte header followed by a ring of
 * `capacity` bytes. One process writes, the other reads; both block until
 * the whole request is served. A peer outside this project may open a FIFO
 * created here, so the object's layout is an interface of its own:
 *
 *   offset size  field
 *        0   40  lock: pthread mutex, process-shared and robust
 *       40   48  data-available condition (process-shared): the writer
 *                signals it after every chunk it adds, the reader waits on it
 *       88   48  space-available condition (process-shared): the reader
 *                signals it after every chunk it removes, the writer waits
 *      136    8  capacity: uint64, ring size in bytes, fixed at creation
 *      144    8  read offset: uint64, ring offset of the next byte to read
 *      152    8  write offset: uint64, ring offset of the next byte to write
 *      160    1  read wrap: 0 or 1, toggled whenever the read offset wraps
 *      161    1  write wrap: 0 or 1, toggled whenever the write offset wraps
 *      162    2  reserved
 *      164    4  abort code: int32, 0 while running, 103 (ECONNABORTED)
 *                after an abort
 *      168   24  reserved
 *      192    -  the ring
 *
 * All integers are in the machine's byte order (little-endian x86-64); the
 * 40- and 48-byte fields are the sizes of 64-bit Linux's mutex and
 * condition objects. Empty: offsets equal and wraps equal. Full: offsets
 * equal and wraps different. The whole capacity is usable.
 *
 * Every function returns 0 on success or a positive error number (errno
 * values, or the code a thread call returned); none prints anything.
 * Besides the system's codes the functions return:
 *   ECONNABORTED (103) the FIFO is aborted; data moved before the abort
 *                stays moved, how much is not told;
 *   EOWNERDEAD   a process died while it held the lock. The lock has been
 *                made consistent again and released, so the FIFO stays
 *                usable, but the ring may hold a half-moved chunk: the
 *                caller decides whether to go on or to reset;
 *   EPROTO       the header disagrees with the mapping (a peer broke the
 *                layout): a capacity other than the one this process
 *                mapped, an offset outside the ring, a wrap flag other than
 *                0 or 1 or an abort code other than 0 and 103; nothing was
 *                copied in the step that found it;
 *   EEXIST       (create) an object of that name exists that is not a
 *                shared-memory object of this user with mode 0600; it is
 *                left alone.
 *   EINVAL       a null argument, a capacity of 0 or one too large for the
 *                system, or (open) an object too small for the capacity its
 *                header states.
 * One lock in the object guards header and ring for every process and
 * thread; the FIFO is built for one reader and one writer. A thread
 * cancelled while it waits leaves the lock released.
 *
 * The header lies in memory the peer writes, so no size is taken from it
 * after the mapping: each process keeps the capacity it mapped (in a
 * private page in front of the header) and checks the header against it
 * in every step of every operation, reading each field once, so that a
 * peer that skips the lock cannot move an offset between check and copy. */
#ifndef QOR_SHARED_FIFO_H
#define QOR_SHARED_FIFO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes in front of the ring. */
#define QOR_SHARED_FIFO_HEADER_SIZE 192
/* The abort code stored in the header, and returned, after an abort. */
#define QOR_SHARED_FIFO_ABORTED 103

/* The address at which this process mapped the object: the header's first
 * byte. */
typedef struct qor_shared_fifo_header* qor_shared_fifo_t;

/* Creates the object `name` (a POSIX shared-memory name, "/something"),
 * mode 0600, sized to 192 + capacity bytes; maps it and initialises the
 * lock, both conditions and an empty, running FIFO. An existing object of
 * that name is taken over only when it is a shared-memory object of the
 * effective user with mode 0600; any other is refused with EEXIST (an
 * object that the user cannot open for writing, such as one of another
 * user or one of its own without write permission, gives that open's
 * error, EACCES). On failure every step done is undone except that the object
 * keeps its name. Requires: no process uses an existing object of that
 * name. */
int qor_shared_fifo_create(const char* name, size_t capacity, qor_shared_fifo_t* fifo);
/* Maps an existing FIFO as found, initialising nothing. The object's size
 * must hold the capacity its header states (else EINVAL); that capacity is
 * the ring's size for this process from then on. A missing name gives
 * ENOENT. */
int qor_shared_fifo_open(const char* name, qor_shared_fifo_t* fifo);
/* Unmaps what this process mapped, whatever the header says now. The
 * handle is invalid afterwards. */
int qor_shared_fifo_close(qor_shared_fifo_t fifo);
/* Destroys the data-available condition, the space-available condition and
 * the lock, then closes; stops at the first failure and returns its code.
 * The name stays. Requires: nobody waits on the FIFO. */
int qor_shared_fifo_destroy(qor_shared_fifo_t fifo);

/* Blocks until all n bytes are in the ring, moving them chunk by chunk as
 * space appears. n = 0 returns at once (ECONNABORTED when aborted). */
int qor_shared_fifo_write(qor_shared_fifo_t fifo, const void* data, size_t n);
/* Blocks until n bytes were taken from the ring into buffer. */
int qor_shared_fifo_read(qor_shared_fifo_t fifo, void* buffer, size_t n);
/* Bytes held, and capacity minus bytes held; *count is written only on
 * success. */
int qor_shared_fifo_get_data_available(qor_shared_fifo_t fifo, size_t* count);
int qor_shared_fifo_get_space_available(qor_shared_fifo_t fifo, size_t* count);
/* Sets the abort code and wakes one waiter of each condition: a blocked
 * reader and writer return ECONNABORTED, and so does every later read,
 * write and query until a reset. */
int qor_shared_fifo_abort(qor_shared_fifo_t fifo);
/* Empties the FIFO and clears the abort code; wakes nobody. A header
 * whose capacity is not the one mapped here stays as it is (EPROTO). */
int qor_shared_fifo_reset(qor_shared_fifo_t fifo);

#ifdef __cplusplus
}
#endif

#endif /* QOR_SHARED_FIFO_H */
