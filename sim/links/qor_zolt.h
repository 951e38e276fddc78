/* The host interface of a design's simulation model.
 *
 * A simulation model is a shared object built from the simulator library,
 * the design's blocks and kernels, and this layer. It exports exactly the 23
 * C functions below (prefix qor_zolt_) and the deprecated C++ wait at the
 * end; every other symbol is hidden. The simulated device layer loads the
 * model with dlopen and drives it through these functions only. One generic
 * layer serves every model: models differ only in their design container,
 * which lists the design's blocks, registers and PCIe streams.
 *
 * Statuses. Every function returns an int:
 *   0    done;
 *   210  stream_in / stream_out: the size is not a multiple of 8 bytes;
 *        "Invalid DMA size <size> is not a multiple of 8" and a line feed
 *        went to standard error;
 *   211  the handle is null (initialize: the output pointer is null);
 *        nothing else happened;
 *   213  an exception was raised inside the model (an unknown stream index
 *        or constant, a buffer or register error, a run that has ended);
 *        its diagnostic text, boost's diagnostic information, went to
 *        standard error. No exception ever leaves a function;
 *   -1   an argument out of range: an unknown capability number, a null
 *        name, value, directory, path or data pointer, a zero buffer size,
 *        a negative descriptor, a register block that would run past the
 *        top of the address space; or wait_stream_irq_cb on a design
 *        without an interrupt block.
 * get_capability returns the capability's value instead of 0.
 *
 * Address mapping (the contract between descriptors, the device layer and
 * the model):
 *   - The design's registers are byte-addressed. A design container assigns
 *     each register a design address, counted from the first design
 *     register (address 0) with no gaps: a register of N bits spans
 *     ceil(N/8) addresses, and the container's "CHAIN_LENGTH" constant
 *     (capability 2) is the number of register bytes. In the model's mapped
 *     address space the design registers sit 64 higher; addresses 0 to 63
 *     belong to the fixed capability registers (bytes 1 to 13).
 *   - mec_write_mapped_registers / mec_read_mapped_registers take a design
 *     address: item k of the array is the register byte at design address
 *     start + k (mapped address start + 64 + k). This is the form a
 *     descriptor's register table uses.
 *   - set_mapped_element / get_mapped_element take a mapped address, used
 *     as given: 32-bit lanes of the mapped address space, the capability
 *     registers included (the design register at design address a is at
 *     mapped address a + 64).
 *   - mec_write_mapped_memories / mec_read_mapped_memories take a memory
 *     address, used as given: item k is entry start + k of whichever mapped
 *     memory the container placed there, 36 bits per item.
 *   - Reads OR together the answers of every block; addresses nobody
 *     claims read as 0 and ignore writes.
 *
 * Streams. A container lists its PCIe streams (name and direction) in the
 * design's stream order; initialize numbers them per direction from 0: the
 * n-th stream from the host is input stream n, the n-th stream to the host
 * output stream n. The device layer must use the same order. Each transfer
 * moves whole 64-bit host words; a stream whose block carries 128-bit words,
 * or whose block's 64-bit words the design pairs into 128-bit words, takes
 * multiples of 16 bytes (other sizes: 213).
 *
 * Threads. The device layer may call from any of its threads; the model
 * adds the simulation thread, which runs from initialize to destroy. A
 * thread may wait in stream_in while another waits in stream_out and a
 * third in wait_stream_irq_cb: transfers meet the simulation only in the
 * stream blocks' locked buffers. Every other call (reset, parameters,
 * registers, memories, debug output, watch nodes, stream_abort) stops the
 * simulation thread around its work, and two such calls on one handle must
 * not overlap: the device layer serialises them. destroy must not overlap
 * any call on the handle. Host memory given to a transfer must stay valid
 * until the call returns; the model does not touch it afterwards.
 *
 * Ends of transfers. stream_in and stream_out return 0 once the design has
 * taken or delivered every word, and also when the transfer was ended by
 * stream_abort or by reset before that; the data are then incomplete.
 * stream_abort returns 0 and ends every transfer of the handle, now and
 * until the next reset. To tell an aborted transfer from a complete one,
 * read the simulation parameter "stream_aborted" with get_sim_parameter:
 * "1" while the handle's streams are aborted (from stream_abort, or from
 * the end of the run, until the next reset), "0" otherwise; it is answered
 * even after the run has ended. When the run itself ends (a block threw)
 * while a transfer waits, the transfer returns 213 with the run's
 * diagnostic instead of waiting for ever, and so do later transfers and
 * runner calls: the handle is then good for destroy only (and for
 * stream_abort and the "stream_aborted" parameter). */
#ifndef QOR_ZOLT_H
#define QOR_ZOLT_H

#include <stddef.h>
#include <stdint.h>

#include "sim/mapped_data.h"

#if defined(__GNUC__)
#define QOR_ZOLT_EXPORT __attribute__((visibility("default")))
#else
#define QOR_ZOLT_EXPORT
#endif

#ifdef __cplusplus
class qor_zolt_handle;
extern "C" {
#else
/* One simulated design: its blocks and its running simulation. */
typedef struct qor_zolt_handle qor_zolt_handle;
#endif

/* Statuses, see above. */
#define QOR_ZOLT_OK 0
#define QOR_ZOLT_BAD_DMA_SIZE 210
#define QOR_ZOLT_NULL_HANDLE 211
#define QOR_ZOLT_EXCEPTION 213
#define QOR_ZOLT_OUT_OF_RANGE (-1)

/* Capability numbers of qor_zolt_get_capability. */
#define QOR_ZOLT_CAP_INPUT_STREAMS 0
#define QOR_ZOLT_CAP_OUTPUT_STREAMS 1
#define QOR_ZOLT_CAP_CHAIN_LENGTH 2
#define QOR_ZOLT_CAP_APP_ID 3
#define QOR_ZOLT_CAP_REV_ID 4

/* Builds the design (its container, named `name`, may be NULL for ""), maps
 * its PCIe streams and starts the simulation thread; stores the handle in
 * *handle. 213 with *handle = NULL when the design cannot be built. */
QOR_ZOLT_EXPORT int qor_zolt_initialize(qor_zolt_handle** handle, const char* name);
/* Stops the simulation, destroys the design and frees the handle. */
QOR_ZOLT_EXPORT int qor_zolt_destroy(qor_zolt_handle* handle);
/* Resets every block and every connection, as a power-up does: transfers
 * in progress end (0), the streams are no longer aborted. */
QOR_ZOLT_EXPORT int qor_zolt_reset(qor_zolt_handle* handle);
/* 0: input streams, 1: output streams, 2: "CHAIN_LENGTH", 3: "APP_ID",
 * 4: "REV_ID" (the container's constants; 213 when one is missing);
 * -1 for any other number. */
QOR_ZOLT_EXPORT int qor_zolt_get_capability(qor_zolt_handle* handle, int capability);

/* Simulation parameters of the blocks; a name no block knows is ignored by
 * set and gives 213 on get. get copies at most size bytes of the value,
 * pads with zero bytes and always ends buffer with a zero byte (a value of
 * size or more characters is cut to size - 1). */
QOR_ZOLT_EXPORT int qor_zolt_set_sim_parameter(qor_zolt_handle* handle, const char* name, const char* value);
QOR_ZOLT_EXPORT int qor_zolt_get_sim_parameter(qor_zolt_handle* handle, const char* name, char* buffer,
                                               size_t size);

/* Watch blocks: start trace files in `directory` (made with its parents
 * when missing; a failure is reported on standard error only), stop and
 * flush them (then flush the kernels' debug streams too), and limit the
 * watch named `name` to cycles start to end. */
QOR_ZOLT_EXPORT int qor_zolt_enable_watchnodes(qor_zolt_handle* handle, const char* directory);
QOR_ZOLT_EXPORT int qor_zolt_disable_watchnodes(qor_zolt_handle* handle);
QOR_ZOLT_EXPORT int qor_zolt_flush_watchnodes(qor_zolt_handle* handle);
QOR_ZOLT_EXPORT int qor_zolt_restrict_watchnodes(qor_zolt_handle* handle, const char* name, int start, int end);

/* Kernel printf output goes to files in `directory` from now on (made as
 * for the watch nodes). */
QOR_ZOLT_EXPORT int qor_zolt_enable_fprintf(qor_zolt_handle* handle, const char* directory);
/* The design's default debug stream goes to a new file at `path`, or to the
 * descriptor fd (never closed by the model). */
QOR_ZOLT_EXPORT int qor_zolt_redirect_debug_output(qor_zolt_handle* handle, const char* path);
QOR_ZOLT_EXPORT int qor_zolt_redirect_debug_output_to_fd(qor_zolt_handle* handle, int fd);

/* One 32-bit lane at a mapped address: written where mask enables bytes
 * (bit i enables byte i), or read into *value. */
QOR_ZOLT_EXPORT int qor_zolt_set_mapped_element(qor_zolt_handle* handle, int address, uint32_t value, int mask);
QOR_ZOLT_EXPORT int qor_zolt_get_mapped_element(qor_zolt_handle* handle, int address, uint32_t* value);

/* Register bytes from design address start (see Address mapping); a write
 * stores the items whose valid bit is set. */
QOR_ZOLT_EXPORT int qor_zolt_mec_write_mapped_registers(qor_zolt_handle* handle, uint32_t start,
                                                        const mapped_registers_data_t* data, size_t count);
QOR_ZOLT_EXPORT int qor_zolt_mec_read_mapped_registers(qor_zolt_handle* handle, uint32_t start,
                                                       mapped_registers_data_t* data, size_t count);
/* Memory entries from memory address start. */
QOR_ZOLT_EXPORT int qor_zolt_mec_write_mapped_memories(qor_zolt_handle* handle, uint32_t start,
                                                       const mapped_memories_data_t* data, size_t count);
QOR_ZOLT_EXPORT int qor_zolt_mec_read_mapped_memories(qor_zolt_handle* handle, uint32_t start,
                                                      mapped_memories_data_t* data, size_t count);

/* Moves size bytes (whole 64-bit words) from data into input stream
 * `stream`, or from output stream `stream` into data; blocks until done or
 * ended (see Ends of transfers). 210 for a size that is not a multiple of
 * 8; 213 for an unknown stream index ("Invalid DMA stream ID <n>"). */
QOR_ZOLT_EXPORT int qor_zolt_stream_in(qor_zolt_handle* handle, int stream, size_t size, const uint64_t* data);
QOR_ZOLT_EXPORT int qor_zolt_stream_out(qor_zolt_handle* handle, int stream, size_t size, uint64_t* data);
/* Ends every transfer of the handle; see Ends of transfers. */
QOR_ZOLT_EXPORT int qor_zolt_stream_abort(qor_zolt_handle* handle);

/* Waits for the design's interrupt while the simulation runs; cancel, when
 * not NULL, is asked with arg at least once a second and ends the wait when
 * it returns non-zero. 0 once the wait ended (interrupt or cancel, which
 * cannot be told apart); -1 at once for a design without an interrupt
 * block; 213 when the run ends during the wait. `stream` is not used. */
QOR_ZOLT_EXPORT int qor_zolt_wait_stream_irq_cb(qor_zolt_handle* handle, int stream, const void* arg,
                                               int (*cancel)(const void*));

#ifdef __cplusplus
}

/* For old images only: writes "Warning: Bitstream uses deprecated
 * qor_zolt_wait_stream_irq function!" to standard output and waits without
 * cancel, as qor_zolt_wait_stream_irq_cb(handle, 0, NULL, NULL). Exported
 * under its C++ name, which carries its parameter types. */
QOR_ZOLT_EXPORT int qor_zolt_wait_stream_irq(qor_zolt_handle* handle, int stream);
#endif

#endif /* QOR_ZOLT_H */
