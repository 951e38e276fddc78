/* Drives simulation models as the simulated device layer does: it knows a
 * model only as a shared object to dlopen and the functions of qor_zolt.h
 * (taken for their types and status values; nothing of the model is linked).
 *
 *   zolt_model_test CASE LOOPBACK_MODEL BLAHKERNEL_MODEL BLAHKERNEL_SIM
 *
 * runs one case (see the table at the end) and exits 0 when it passed. */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "sim/links/qor_zolt.h"

static int failures = 0;

#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                         \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)
#define CHECK_INT(expected, actual)                                                                          \
    do {                                                                                                     \
        const long long e_ = (expected), a_ = (actual);                                                      \
        if (e_ != a_) {                                                                                      \
            fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, a_, e_);      \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)
#define REQUIRE(cond)                                                                                        \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "%s:%d: requirement failed: %s\n", __FILE__, __LINE__, #cond);                   \
            exit(1);                                                                                         \
        }                                                                                                    \
    } while (0)

/* ------------------------------------------------------------- the model */

typedef struct {
    void* library;
    int (*initialize)(qor_zolt_handle**, const char*);
    int (*destroy)(qor_zolt_handle*);
    int (*reset)(qor_zolt_handle*);
    int (*get_capability)(qor_zolt_handle*, int);
    int (*set_sim_parameter)(qor_zolt_handle*, const char*, const char*);
    int (*get_sim_parameter)(qor_zolt_handle*, const char*, char*, size_t);
    int (*enable_watchnodes)(qor_zolt_handle*, const char*);
    int (*disable_watchnodes)(qor_zolt_handle*);
    int (*flush_watchnodes)(qor_zolt_handle*);
    int (*restrict_watchnodes)(qor_zolt_handle*, const char*, int, int);
    int (*enable_fprintf)(qor_zolt_handle*, const char*);
    int (*redirect_debug_output)(qor_zolt_handle*, const char*);
    int (*redirect_debug_output_to_fd)(qor_zolt_handle*, int);
    int (*set_mapped_element)(qor_zolt_handle*, int, uint32_t, int);
    int (*get_mapped_element)(qor_zolt_handle*, int, uint32_t*);
    int (*mec_write_mapped_registers)(qor_zolt_handle*, uint32_t, const mapped_registers_data_t*, size_t);
    int (*mec_read_mapped_registers)(qor_zolt_handle*, uint32_t, mapped_registers_data_t*, size_t);
    int (*mec_write_mapped_memories)(qor_zolt_handle*, uint32_t, const mapped_memories_data_t*, size_t);
    int (*mec_read_mapped_memories)(qor_zolt_handle*, uint32_t, mapped_memories_data_t*, size_t);
    int (*stream_in)(qor_zolt_handle*, int, size_t, const uint64_t*);
    int (*stream_out)(qor_zolt_handle*, int, size_t, uint64_t*);
    int (*stream_abort)(qor_zolt_handle*);
    int (*wait_stream_irq_cb)(qor_zolt_handle*, int, const void*, int (*)(const void*));
    /* The deprecated wait, found under its C++ name only. */
    int (*wait_stream_irq)(qor_zolt_handle*, int);
} zolt_api;

/* The deprecated wait's name: qor_zolt_wait_stream_irq(qor_zolt_handle*,
 * int) in the Itanium C++ ABI's mangling (_Z, name length and name, P for
 * pointer to the 15-letter class name, i for int). */
static const char* const kDeprecatedWait = "_Z24qor_zolt_wait_stream_irqP15qor_zolt_handlei";

static void* symbol(void* library, const char* name)
{
    void* address = dlsym(library, name);
    if (!address)
        fprintf(stderr, "symbol %s missing\n", name);
    REQUIRE(address != NULL);
    return address;
}

#define LOAD(api, field) \
    do { \
        void* address_ = symbol((api)->library, "qor_zolt_" #field); \
        memcpy(&(api)->field, &address_, sizeof address_); \
    } while (0)

static zolt_api load_model(const char* path)
{
    zolt_api api;
    memset(&api, 0, sizeof api);
    api.library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!api.library)
        fprintf(stderr, "dlopen: %s\n", dlerror());
    REQUIRE(api.library != NULL);
    LOAD(&api, initialize);
    LOAD(&api, destroy);
    LOAD(&api, reset);
    LOAD(&api, get_capability);
    LOAD(&api, set_sim_parameter);
    LOAD(&api, get_sim_parameter);
    LOAD(&api, enable_watchnodes);
    LOAD(&api, disable_watchnodes);
    LOAD(&api, flush_watchnodes);
    LOAD(&api, restrict_watchnodes);
    LOAD(&api, enable_fprintf);
    LOAD(&api, redirect_debug_output);
    LOAD(&api, redirect_debug_output_to_fd);
    LOAD(&api, set_mapped_element);
    LOAD(&api, get_mapped_element);
    LOAD(&api, mec_write_mapped_registers);
    LOAD(&api, mec_read_mapped_registers);
    LOAD(&api, mec_write_mapped_memories);
    LOAD(&api, mec_read_mapped_memories);
    LOAD(&api, stream_in);
    LOAD(&api, stream_out);
    LOAD(&api, stream_abort);
    LOAD(&api, wait_stream_irq_cb);
    void* address = symbol(api.library, kDeprecatedWait);
    memcpy(&api.wait_stream_irq, &address, sizeof address);
    return api;
}

static qor_zolt_handle* create(const zolt_api* api)
{
    qor_zolt_handle* handle = NULL;
    REQUIRE(api->initialize(&handle, "test") == 0);
    REQUIRE(handle != NULL);
    return handle;
}

/* ------------------------------------------------------------ helpers */

static char temp_dir[64];

static void make_temp_dir(void)
{
    const char* base = getenv("TMPDIR");
    snprintf(temp_dir, sizeof temp_dir, "%s/zolt_test_XXXXXX", base && strlen(base) < 40 ? base : "/tmp");
    REQUIRE(mkdtemp(temp_dir) != NULL);
}

static int remove_entry(const char* path, const struct stat* status, int flag, struct FTW* walk)
{
    (void)status;
    (void)flag;
    (void)walk;
    return remove(path);
}

static void remove_temp_dir(void)
{
    if (temp_dir[0])
        nftw(temp_dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

static char* path_in_temp(const char* name)
{
    static char paths[4][256];
    static int next = 0;
    char* path = paths[next++ % 4];
    snprintf(path, sizeof paths[0], "%s/%s", temp_dir, name);
    return path;
}

static int is_directory(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

/* Output of one standard stream (fd 1 or 2) caught in a file. */
typedef struct {
    int fd;
    int saved;
    char path[256];
} capture;

static void capture_begin(capture* c, int fd, const char* name)
{
    fflush(NULL);
    c->fd = fd;
    snprintf(c->path, sizeof c->path, "%s", path_in_temp(name));
    const int file = open(c->path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    REQUIRE(file >= 0);
    c->saved = dup(fd);
    REQUIRE(c->saved >= 0 && dup2(file, fd) == fd);
    close(file);
}

/* Ends the capture; returns what was written (freed by the caller). */
static char* capture_end(capture* c)
{
    fflush(NULL);
    REQUIRE(dup2(c->saved, c->fd) == c->fd);
    close(c->saved);
    FILE* file = fopen(c->path, "rb");
    REQUIRE(file != NULL);
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    char* text = calloc(1, (size_t)size + 1);
    REQUIRE(text != NULL);
    REQUIRE(fread(text, 1, (size_t)size, file) == (size_t)size);
    fclose(file);
    return text;
}

static mapped_registers_data_t register_byte(uint8_t value)
{
    mapped_registers_data_t item;
    memset(&item, 0, sizeof item);
    item.data = value;
    item.valid = 1;
    return item;
}

/* A transfer on its own thread. */
typedef struct {
    const zolt_api* api;
    qor_zolt_handle* handle;
    int stream;
    size_t size;
    uint64_t* data;
    int in;
    int result;
    pthread_t thread;
} transfer;

static void* run_transfer(void* argument)
{
    transfer* t = argument;
    t->result = t->in ? t->api->stream_in(t->handle, t->stream, t->size, t->data)
                      : t->api->stream_out(t->handle, t->stream, t->size, t->data);
    return NULL;
}

static void start_transfer(transfer* t, const zolt_api* api, qor_zolt_handle* handle, int in, int stream,
                           uint64_t* data, size_t words)
{
    t->api = api;
    t->handle = handle;
    t->in = in;
    t->stream = stream;
    t->data = data;
    t->size = 8 * words;
    t->result = -100;
    REQUIRE(pthread_create(&t->thread, NULL, run_transfer, t) == 0);
}

static int finish_transfer(transfer* t)
{
    REQUIRE(pthread_join(t->thread, NULL) == 0);
    return t->result;
}

/* As finish_transfer, but a transfer still waiting after the seconds ends
 * the program: its thread cannot be taken back, nor the handle destroyed. */
static int finish_transfer_within(transfer* t, int seconds, int line)
{
    struct timespec limit;
    clock_gettime(CLOCK_REALTIME, &limit);
    limit.tv_sec += seconds;
    const int joined = pthread_timedjoin_np(t->thread, NULL, &limit);
    if (joined == ETIMEDOUT) {
        fprintf(stderr, "%s:%d: the transfer is still waiting after %d s\n", __FILE__, line, seconds);
        remove_temp_dir();
        _exit(1);
    }
    REQUIRE(joined == 0);
    return t->result;
}

static int stream_aborted(const zolt_api* api, qor_zolt_handle* handle)
{
    char value[4] = "?";
    CHECK_INT(0, api->get_sim_parameter(handle, "stream_aborted", value, sizeof value));
    return strcmp(value, "1") == 0;
}

/* -------------------------------------------------------------- cases */

typedef struct {
    const char* loopback;
    const char* blahkernel;
    const char* simulator;
} model_paths;

/* Every function refuses a null handle with 211 and does nothing else. */
static void case_null_handles(const model_paths* paths)
{
    zolt_api api = load_model(paths->loopback);
    mapped_registers_data_t reg[1];
    mapped_memories_data_t mem[1];
    uint64_t word = 0;
    uint32_t value = 0;
    char buffer[8];
    CHECK_INT(211, api.initialize(NULL, "x"));
    CHECK_INT(211, api.destroy(NULL));
    CHECK_INT(211, api.reset(NULL));
    CHECK_INT(211, api.get_capability(NULL, 0));
    CHECK_INT(211, api.set_sim_parameter(NULL, "a", "b"));
    CHECK_INT(211, api.get_sim_parameter(NULL, "a", buffer, sizeof buffer));
    CHECK_INT(211, api.enable_watchnodes(NULL, "d"));
    CHECK_INT(211, api.disable_watchnodes(NULL));
    CHECK_INT(211, api.flush_watchnodes(NULL));
    CHECK_INT(211, api.restrict_watchnodes(NULL, "w", 1, 2));
    CHECK_INT(211, api.enable_fprintf(NULL, "d"));
    CHECK_INT(211, api.redirect_debug_output(NULL, "p"));
    CHECK_INT(211, api.redirect_debug_output_to_fd(NULL, 1));
    CHECK_INT(211, api.set_mapped_element(NULL, 0, 0, 0));
    CHECK_INT(211, api.get_mapped_element(NULL, 0, &value));
    CHECK_INT(211, api.mec_write_mapped_registers(NULL, 0, reg, 0));
    CHECK_INT(211, api.mec_read_mapped_registers(NULL, 0, reg, 1));
    CHECK_INT(211, api.mec_write_mapped_memories(NULL, 0, mem, 0));
    CHECK_INT(211, api.mec_read_mapped_memories(NULL, 0, mem, 1));
    /* Even a size that is not whole words: the handle is checked first. */
    CHECK_INT(211, api.stream_in(NULL, 0, 12, &word));
    CHECK_INT(211, api.stream_out(NULL, 0, 8, &word));
    CHECK_INT(211, api.stream_abort(NULL));
    CHECK_INT(211, api.wait_stream_irq_cb(NULL, 0, NULL, NULL));
    /* The deprecated wait is not found by its plain name. */
    CHECK(dlsym(api.library, "qor_zolt_wait_stream_irq") == NULL);
    capture out;
    capture_begin(&out, 1, "stdout");
    CHECK_INT(211, api.wait_stream_irq(NULL, 0));
    char* text = capture_end(&out);
    CHECK(strcmp(text, "Warning: Bitstream uses deprecated qor_zolt_wait_stream_irq function!\n") == 0);
    free(text);
}

/* Capabilities 0 to 4 and numbers outside. */
static void case_capabilities(const model_paths* paths)
{
    zolt_api loop = load_model(paths->loopback);
    qor_zolt_handle* handle = create(&loop);
    /* The loopback container: one stream each way; registers control.raise
     * (1 byte), ifpga.ifpga_ctrl (1) and SFA_FORWARD_EN (4) make 6 bytes;
     * application id 7 and revision 3. */
    CHECK_INT(1, loop.get_capability(handle, 0));
    CHECK_INT(1, loop.get_capability(handle, 1));
    CHECK_INT(1 + 1 + 4, loop.get_capability(handle, 2));
    CHECK_INT(7, loop.get_capability(handle, 3));
    CHECK_INT(3, loop.get_capability(handle, 4));
    CHECK_INT(-1, loop.get_capability(handle, 5));
    CHECK_INT(-1, loop.get_capability(handle, -1));
    CHECK_INT(0, loop.destroy(handle));

    zolt_api blah = load_model(paths->blahkernel);
    handle = create(&blah);
    /* Inputs a, b, r and the output; 42 register bytes. */
    CHECK_INT(3, blah.get_capability(handle, 0));
    CHECK_INT(1, blah.get_capability(handle, 1));
    CHECK_INT(42, blah.get_capability(handle, 2));
    CHECK_INT(0, blah.get_capability(handle, 3));
    CHECK_INT(0, blah.get_capability(handle, 4));
    CHECK_INT(-1, blah.get_capability(handle, 100));
    CHECK_INT(0, blah.destroy(handle));
}

/* Simulation parameters: -1 cases, truncation, an unknown name (213). */
static void case_sim_parameters(const model_paths* paths)
{
    zolt_api api = load_model(paths->loopback);
    qor_zolt_handle* handle = create(&api);
    char buffer[16];
    CHECK_INT(-1, api.set_sim_parameter(handle, NULL, "v"));
    CHECK_INT(-1, api.set_sim_parameter(handle, "label", NULL));
    CHECK_INT(-1, api.get_sim_parameter(handle, NULL, buffer, sizeof buffer));
    CHECK_INT(-1, api.get_sim_parameter(handle, "label", NULL, 4));
    CHECK_INT(-1, api.get_sim_parameter(handle, "label", buffer, 0));

    CHECK_INT(0, api.set_sim_parameter(handle, "label", "0123456789"));
    memset(buffer, 'x', sizeof buffer);
    CHECK_INT(0, api.get_sim_parameter(handle, "label", buffer, 4));
    CHECK(memcmp(buffer, "012\0", 4) == 0);
    CHECK(buffer[4] == 'x');
    /* Room to spare: the rest is zero-filled. */
    memset(buffer, 'x', sizeof buffer);
    CHECK_INT(0, api.get_sim_parameter(handle, "label", buffer, sizeof buffer));
    CHECK(memcmp(buffer, "0123456789\0\0\0\0\0\0", sizeof buffer) == 0);
    /* Exactly as long as the buffer: the last character gives way. */
    CHECK_INT(0, api.get_sim_parameter(handle, "label", buffer, 10));
    CHECK(strcmp(buffer, "012345678") == 0);

    /* No block knows the name: ignored by set, 213 with the diagnostic. */
    CHECK_INT(0, api.set_sim_parameter(handle, "nobody", "1"));
    capture err;
    capture_begin(&err, 2, "stderr");
    CHECK_INT(213, api.get_sim_parameter(handle, "nobody", buffer, sizeof buffer));
    char* text = capture_end(&err);
    CHECK(strstr(text, "Simulation parameter 'nobody' not found") != NULL);
    free(text);
    /* The handle goes on working. */
    CHECK_INT(0, api.get_sim_parameter(handle, "stream_aborted", buffer, sizeof buffer));
    CHECK(strcmp(buffer, "0") == 0);
    /* And so does the simulation: the refused query let it go on, so a
     * loop through the model completes. */
    uint64_t in[3] = {7, 8, 9}, out[3] = {0, 0, 0};
    transfer sending;
    start_transfer(&sending, &api, handle, 1, 0, in, 3);
    transfer receiving;
    start_transfer(&receiving, &api, handle, 0, 0, out, 3);
    CHECK_INT(0, finish_transfer_within(&sending, 20, __LINE__));
    CHECK_INT(0, finish_transfer_within(&receiving, 20, __LINE__));
    CHECK(memcmp(in, out, sizeof in) == 0);
    CHECK_INT(0, api.destroy(handle));
}

/* Stream sizes and indices. */
static void case_stream_errors(const model_paths* paths)
{
    zolt_api api = load_model(paths->loopback);
    qor_zolt_handle* handle = create(&api);
    uint64_t words[2] = {1, 2};
    capture err;
    capture_begin(&err, 2, "stderr");
    CHECK_INT(210, api.stream_in(handle, 0, 12, words));
    char* text = capture_end(&err);
    CHECK(strcmp(text, "Invalid DMA size 12 is not a multiple of 8\n") == 0);
    free(text);
    capture_begin(&err, 2, "stderr");
    CHECK_INT(210, api.stream_out(handle, 0, 7, words));
    text = capture_end(&err);
    CHECK(strcmp(text, "Invalid DMA size 7 is not a multiple of 8\n") == 0);
    free(text);

    capture_begin(&err, 2, "stderr");
    CHECK_INT(213, api.stream_in(handle, 5, 16, words));
    CHECK_INT(213, api.stream_out(handle, -1, 16, words));
    text = capture_end(&err);
    CHECK(strstr(text, "Invalid DMA stream ID 5") != NULL);
    CHECK(strstr(text, "Invalid DMA stream ID -1") != NULL);
    free(text);
    CHECK_INT(-1, api.stream_in(handle, 0, 8, NULL));
    /* Nothing to move: done at once. */
    CHECK_INT(0, api.stream_in(handle, 0, 0, words));
    CHECK_INT(0, api.destroy(handle));
}

/* Words through the loopback, both directions on threads of their own. */
static void case_loopback_streams(const model_paths* paths)
{
    enum { WORDS = 1999 };
    zolt_api api = load_model(paths->loopback);
    qor_zolt_handle* handle = create(&api);
    static uint64_t in[WORDS], out[WORDS];
    for (size_t i = 0; i < WORDS; ++i)
        in[i] = 0x0123456789ABCDEFull * (i + 1);
    for (int round = 0; round < 2; ++round) {
        memset(out, 0, sizeof out);
        transfer sending, receiving;
        start_transfer(&receiving, &api, handle, 0, 0, out, WORDS);
        start_transfer(&sending, &api, handle, 1, 0, in, WORDS);
        CHECK_INT(0, finish_transfer(&sending));
        CHECK_INT(0, finish_transfer(&receiving));
        CHECK(memcmp(in, out, sizeof in) == 0);
        CHECK(!stream_aborted(&api, handle));
    }
    CHECK_INT(0, api.destroy(handle));
}

/* stream_abort ends a waiting transfer with 0; the parameter tells. */
static void case_stream_abort(const model_paths* paths)
{
    zolt_api api = load_model(paths->loopback);
    qor_zolt_handle* handle = create(&api);
    uint64_t out[16];
    uint64_t in[4] = {10, 20, 30, 40};
    memset(out, 0, sizeof out);
    /* Nothing comes in: the transfer waits until the abort. */
    transfer receiving;
    start_transfer(&receiving, &api, handle, 0, 0, out, 16);
    CHECK_INT(0, api.stream_abort(handle));
    CHECK_INT(0, finish_transfer(&receiving));
    CHECK(stream_aborted(&api, handle));
    /* Aborted until reset: transfers end at once. */
    CHECK_INT(0, api.stream_in(handle, 0, sizeof in, in));
    CHECK(stream_aborted(&api, handle));
    CHECK_INT(0, api.stream_abort(handle));

    CHECK_INT(0, api.reset(handle));
    CHECK(!stream_aborted(&api, handle));
    transfer sending;
    start_transfer(&sending, &api, handle, 1, 0, in, 4);
    CHECK_INT(0, api.stream_out(handle, 0, sizeof in, out));
    CHECK_INT(0, finish_transfer(&sending));
    CHECK(memcmp(in, out, sizeof in) == 0);
    CHECK_INT(0, api.destroy(handle));
}

/* A run that ends while a transfer waits: 213, never a hang. */
static void case_run_failure(const model_paths* paths)
{
    zolt_api api = load_model(paths->loopback);
    qor_zolt_handle* handle = create(&api);
    uint64_t out[4];
    char buffer[8];
    capture log, err;
    capture_begin(&log, 1, "stdout");
    capture_begin(&err, 2, "stderr");
    transfer receiving;
    start_transfer(&receiving, &api, handle, 0, 0, out, 4);
    CHECK_INT(0, api.set_sim_parameter(handle, "fail", "requested failure"));
    CHECK_INT(213, finish_transfer(&receiving));
    /* From now on the runner's calls fail too; destroy still works. */
    CHECK_INT(213, api.reset(handle));
    CHECK_INT(213, api.get_sim_parameter(handle, "label", buffer, sizeof buffer));
    CHECK_INT(213, api.stream_in(handle, 0, 8, out));
    CHECK_INT(213, api.wait_stream_irq_cb(handle, 0, NULL, NULL));
    CHECK_INT(0, api.stream_abort(handle));
    char* errors = capture_end(&err);
    char* report = capture_end(&log);
    CHECK(stream_aborted(&api, handle));
    CHECK(strstr(errors, "requested failure") != NULL);
    CHECK(strstr(report, "Exception caught while running the simulation! (Simulation terminated.)\n") != NULL);
    free(errors);
    free(report);
    CHECK_INT(0, api.destroy(handle));
}

/* Registers at design addresses (block transfers) and mapped addresses
 * (single lanes), and memories at memory addresses. */
static void case_registers_and_memories(const model_paths* paths)
{
    zolt_api api = load_model(paths->blahkernel);
    qor_zolt_handle* handle = create(&api);
    /* run_cycle_count, 48 bits at design address 4: bytes 4 to 9. */
    const uint64_t count = 0x0000A1B2C3D4E5F6ull;
    mapped_registers_data_t bytes[6];
    for (int i = 0; i < 6; ++i)
        bytes[i] = register_byte((uint8_t)(count >> (8 * i)));
    CHECK_INT(0, api.mec_write_mapped_registers(handle, 4, bytes, 6));
    mapped_registers_data_t back[8];
    memset(back, 0xFF, sizeof back);
    /* From design address 3 (io_output_force_disabled, 0) to 10. */
    CHECK_INT(0, api.mec_read_mapped_registers(handle, 3, back, 8));
    CHECK_INT(0, back[0].data);
    for (int i = 0; i < 6; ++i)
        CHECK_INT((count >> (8 * i)) & 0xFF, back[1 + i].data);
    /* The same bytes in the 32-bit lane at mapped address 64 + 4. */
    uint32_t lane = 0;
    CHECK_INT(0, api.get_mapped_element(handle, 64 + 4, &lane));
    CHECK_INT((uint32_t)count, lane);
    /* A lane write at mapped address 64 (bytes 0 to 3, mask bit 0 only)
     * shows in the block read from design address 0. */
    CHECK_INT(0, api.set_mapped_element(handle, 64, 0x01010101, 0x1));
    CHECK_INT(0, api.mec_read_mapped_registers(handle, 0, back, 2));
    CHECK_INT(1, back[0].data);
    CHECK_INT(0, back[1].data);
    /* The capability registers below 64 answer at their own addresses:
     * the chain length, big-endian at bytes 1 and 2. */
    CHECK_INT(0, api.get_mapped_element(handle, 0, &lane));
    CHECK_INT(42, ((lane >> 8) & 0xFF) << 8 | ((lane >> 16) & 0xFF));
    /* A block that would run past the top of the address space. */
    CHECK_INT(-1, api.mec_read_mapped_registers(handle, 0xFFFFFFF0u, back, 8));
    CHECK_INT(-1, api.mec_write_mapped_registers(handle, 0, NULL, 1));
    CHECK_INT(-1, api.get_mapped_element(handle, 0, NULL));

    /* The checksum memory at memory address 0x3c0000 holds the design's
     * digest (SHA-256 of "BlahKernel"), eight hex digits per entry. */
    const char* digest = "26ee12ce15113105facec2cce76909a35029f3450403b1c9b129370443c6197c";
    mapped_memories_data_t entries[8];
    CHECK_INT(0, api.mec_read_mapped_memories(handle, 0x3c0000, entries, 8));
    for (int i = 0; i < 8; ++i) {
        char group[9];
        memcpy(group, digest + 8 * i, 8);
        group[8] = '\0';
        CHECK_INT(strtoull(group, NULL, 16), entries[i].data);
    }
    /* An unused entry takes a write and gives it back. */
    mapped_memories_data_t entry;
    memset(&entry, 0, sizeof entry);
    entry.data = 0x12345678u;
    CHECK_INT(0, api.mec_write_mapped_memories(handle, 0x3c0000 + 100, &entry, 1));
    CHECK_INT(0, api.mec_read_mapped_memories(handle, 0x3c0000 + 99, entries, 2));
    CHECK_INT(0, entries[0].data);
    CHECK_INT(0x12345678u, entries[1].data);
    CHECK_INT(-1, api.mec_read_mapped_memories(handle, 0, NULL, 1));
    CHECK_INT(0, api.destroy(handle));
}

static int calls_before_cancel;

static int cancel_after_calls(const void* argument)
{
    int* calls = (int*)argument;
    return ++*calls >= calls_before_cancel;
}

/* The interrupt wait with and without an interrupt block. */
static void case_interrupts(const model_paths* paths)
{
    zolt_api blah = load_model(paths->blahkernel);
    qor_zolt_handle* handle = create(&blah);
    CHECK_INT(-1, blah.wait_stream_irq_cb(handle, 0, NULL, NULL));
    CHECK_INT(0, blah.destroy(handle));

    zolt_api api = load_model(paths->loopback);
    handle = create(&api);
    /* Nothing raises it: the cancel function ends the wait. */
    int calls = 0;
    calls_before_cancel = 1;
    CHECK_INT(0, api.wait_stream_irq_cb(handle, 0, &calls, cancel_after_calls));
    CHECK_INT(1, calls);
    /* control.raise at design address 0 raises it in the next cycle; the
     * interrupt stays pending until a wait takes it. */
    mapped_registers_data_t raise = register_byte(1);
    CHECK_INT(0, api.mec_write_mapped_registers(handle, 0, &raise, 1));
    calls = 0;
    calls_before_cancel = 1000;
    CHECK_INT(0, api.wait_stream_irq_cb(handle, 7, &calls, cancel_after_calls));
    CHECK(calls < 1000);
    /* The deprecated wait, for an interrupt raised before it. */
    CHECK_INT(0, api.mec_write_mapped_registers(handle, 0, &raise, 1));
    capture out;
    capture_begin(&out, 1, "stdout");
    CHECK_INT(0, api.wait_stream_irq(handle, 0));
    char* text = capture_end(&out);
    CHECK(strcmp(text, "Warning: Bitstream uses deprecated qor_zolt_wait_stream_irq function!\n") == 0);
    free(text);
    CHECK_INT(0, api.destroy(handle));
}

/* Debug output, printf directory and watch nodes. */
static void case_debug_and_watches(const model_paths* paths)
{
    zolt_api api = load_model(paths->loopback);
    qor_zolt_handle* handle = create(&api);
    capture out, err;
    CHECK_INT(-1, api.redirect_debug_output_to_fd(handle, -1));
    CHECK_INT(-1, api.redirect_debug_output(handle, NULL));
    CHECK_INT(-1, api.enable_fprintf(handle, NULL));
    CHECK_INT(-1, api.enable_watchnodes(handle, NULL));
    CHECK_INT(-1, api.restrict_watchnodes(handle, NULL, 1, 2));

    capture_begin(&out, 1, "stdout");
    const char* log = path_in_temp("debug.log");
    CHECK_INT(0, api.redirect_debug_output(handle, log));
    CHECK_INT(0, api.redirect_debug_output_to_fd(handle, 2));
    char* text = capture_end(&out);
    CHECK(strstr(text, "Will write debug output to: ") != NULL);
    CHECK(strstr(text, "Will write debug output to file descriptor: 2") != NULL);
    free(text);
    CHECK(access(log, F_OK) == 0);

    /* Directories are made with their parents. */
    const char* printf_dir = path_in_temp("printf/deep");
    CHECK_INT(0, api.enable_fprintf(handle, printf_dir));
    CHECK(is_directory(printf_dir));
    const char* watch_dir = path_in_temp("watch/deep");
    CHECK_INT(0, api.enable_watchnodes(handle, watch_dir));
    CHECK(is_directory(watch_dir));
    CHECK_INT(0, api.restrict_watchnodes(handle, "w", 1, 5));
    CHECK_INT(0, api.flush_watchnodes(handle));
    CHECK_INT(0, api.disable_watchnodes(handle));

    /* A directory that cannot be made is reported on standard error only. */
    const char* plain = path_in_temp("plain");
    FILE* file = fopen(plain, "w");
    REQUIRE(file != NULL);
    fclose(file);
    char blocked[300];
    snprintf(blocked, sizeof blocked, "%s/sub", plain);
    capture_begin(&err, 2, "stderr");
    CHECK_INT(0, api.enable_watchnodes(handle, blocked));
    CHECK_INT(0, api.enable_fprintf(handle, blocked));
    text = capture_end(&err);
    char expected[700];
    snprintf(expected, sizeof expected, "Failed to create watchnode directory '%s'\nFailed to create fprintf directory '%s'\n",
             blocked, blocked);
    CHECK(strcmp(text, expected) == 0);
    free(text);
    CHECK_INT(0, api.destroy(handle));
}

/* Two models side by side in one process share nothing. */
static void case_two_models(const model_paths* paths)
{
    zolt_api loop = load_model(paths->loopback);
    zolt_api blah = load_model(paths->blahkernel);
    qor_zolt_handle* first = create(&loop);
    qor_zolt_handle* second = create(&blah);
    CHECK_INT(6, loop.get_capability(first, 2));
    CHECK_INT(42, blah.get_capability(second, 2));
    uint64_t in[3] = {5, 6, 7}, out[3] = {0, 0, 0};
    transfer sending;
    start_transfer(&sending, &loop, first, 1, 0, in, 3);
    CHECK_INT(0, loop.stream_out(first, 0, sizeof out, out));
    CHECK_INT(0, finish_transfer(&sending));
    CHECK(memcmp(in, out, sizeof in) == 0);
    CHECK_INT(0, blah.destroy(second));
    CHECK_INT(0, loop.destroy(first));
}

/* ---------------------------------------- BlahKernel against the program */

enum { TRIPLES = 300 };

static uint64_t double_bits(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

/* A file of 64-bit words in the stream file form of the program: two
 * little-endian 64-bit limbs per word, bits 0-61 and bits 62-63. */
static void write_stream_file(const char* name, const uint64_t* words, size_t count)
{
    FILE* file = fopen(path_in_temp(name), "wb");
    REQUIRE(file != NULL);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t limbs[2] = {words[i] & ((1ull << 62) - 1), words[i] >> 62};
        unsigned char bytes[16];
        for (int k = 0; k < 16; ++k)
            bytes[k] = (unsigned char)(limbs[k / 8] >> (8 * (k % 8)));
        REQUIRE(fwrite(bytes, 1, 16, file) == 16);
    }
    REQUIRE(fclose(file) == 0);
}

static size_t read_stream_file(const char* name, uint64_t* words, size_t capacity)
{
    FILE* file = fopen(path_in_temp(name), "rb");
    REQUIRE(file != NULL);
    unsigned char bytes[16];
    size_t count = 0;
    while (count < capacity && fread(bytes, 1, 16, file) == 16) {
        uint64_t limbs[2] = {0, 0};
        for (int k = 15; k >= 0; --k)
            limbs[k / 8] = (limbs[k / 8] << 8) | bytes[k];
        words[count++] = (limbs[0] & ((1ull << 62) - 1)) | (limbs[1] << 62);
    }
    fclose(file);
    return count;
}

/* The program, run in the temporary directory; returns its exit status. */
static int run_simulator(const char* simulator)
{
    const pid_t child = fork();
    REQUIRE(child >= 0);
    if (child == 0) {
        if (chdir(temp_dir) != 0)
            _exit(126);
        const int log = open("simulator.log", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0)
            _exit(126);
        execl(simulator, simulator, (char*)NULL);
        _exit(127);
    }
    int status = 0;
    REQUIRE(waitpid(child, &status, 0) == child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Triples spread over a and b in [-4, 4) and r in [-0.95, 0.95), from a
 * 64-bit linear congruential generator (Knuth's MMIX constants). */
static void make_triples(uint64_t inputs[3][TRIPLES])
{
    uint64_t state = 12345;
    for (int i = 0; i < TRIPLES; ++i) {
        double values[3];
        for (int k = 0; k < 3; ++k) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            values[k] = (double)(state >> 11) / 9007199254740992.0;
        }
        inputs[0][i] = double_bits(8.0 * values[0] - 4.0);
        inputs[1][i] = double_bits(8.0 * values[1] - 4.0);
        inputs[2][i] = double_bits(1.9 * values[2] - 0.95);
    }
}

/* One run of the BlahKernel model as the host runtime makes it: the cycle
 * count at design address 4 (48 bits), a reset, the three inputs streamed
 * on threads of their own and the output taken in two pieces of uneven
 * size. The kernel's printf text goes to the file at log, away from the
 * test's output. */
static void run_blahkernel(const zolt_api* api, qor_zolt_handle* handle, uint64_t inputs[3][TRIPLES],
                           uint64_t* output, const char* log)
{
    CHECK_INT(0, api->redirect_debug_output(handle, log));
    mapped_registers_data_t count[6];
    for (int i = 0; i < 6; ++i)
        count[i] = register_byte((uint8_t)((uint64_t)TRIPLES >> (8 * i)));
    CHECK_INT(0, api->mec_write_mapped_registers(handle, 4, count, 6));
    CHECK_INT(0, api->reset(handle));
    transfer sending[3];
    for (int k = 0; k < 3; ++k)
        start_transfer(&sending[k], api, handle, 1, k, inputs[k], TRIPLES);
    CHECK_INT(0, api->stream_out(handle, 0, 8 * 101, output));
    CHECK_INT(0, api->stream_out(handle, 0, 8 * (TRIPLES - 101), output + 101));
    for (int k = 0; k < 3; ++k)
        CHECK_INT(0, finish_transfer(&sending[k]));
    CHECK(!stream_aborted(api, handle));
}

static void case_blahkernel_matches_simulator(const model_paths* paths)
{
    static uint64_t inputs[3][TRIPLES], expected[TRIPLES + 1], actual[TRIPLES];
    make_triples(inputs);
    write_stream_file("a_data.dat", inputs[0], TRIPLES);
    write_stream_file("b_data.dat", inputs[1], TRIPLES);
    write_stream_file("r_data.dat", inputs[2], TRIPLES);
    FILE* count_file = fopen(path_in_temp("kernel_run_cycle_count_mreg.dat"), "wb");
    REQUIRE(count_file != NULL);
    for (int k = 0; k < 8; ++k)
        fputc((int)(((uint64_t)TRIPLES >> (8 * k)) & 0xFF), count_file);
    REQUIRE(fclose(count_file) == 0);
    CHECK_INT(0, run_simulator(paths->simulator));
    CHECK_INT(TRIPLES, read_stream_file("output_data.dat", expected, TRIPLES + 1));

    zolt_api api = load_model(paths->blahkernel);
    qor_zolt_handle* handle = create(&api);
    run_blahkernel(&api, handle, inputs, actual, path_in_temp("kernel.log"));
    int mismatches = 0;
    for (int i = 0; i < TRIPLES; ++i)
        if (expected[i] != actual[i] && mismatches++ < 5)
            fprintf(stderr, "triple %d: model %016llx, program %016llx\n", i, (unsigned long long)actual[i],
                    (unsigned long long)expected[i]);
    CHECK_INT(0, mismatches);
    CHECK_INT(0, api.destroy(handle));
}

/* Two handles of one model: two simulation threads in one copy of the
 * simulator library, streaming at the same time. */
typedef struct {
    const zolt_api* api;
    qor_zolt_handle* handle;
    uint64_t (*inputs)[TRIPLES];
    uint64_t* output;
    const char* log;
    pthread_t thread;
} kernel_run;

static void* run_kernel_thread(void* argument)
{
    kernel_run* run = argument;
    run_blahkernel(run->api, run->handle, run->inputs, run->output, run->log);
    return NULL;
}

static void case_two_handles_one_model(const model_paths* paths)
{
    static uint64_t inputs[3][TRIPLES], outputs[2][TRIPLES];
    make_triples(inputs);
    zolt_api api = load_model(paths->blahkernel);
    char logs[2][256];
    snprintf(logs[0], sizeof logs[0], "%s", path_in_temp("first.log"));
    snprintf(logs[1], sizeof logs[1], "%s", path_in_temp("second.log"));
    kernel_run runs[2] = {{&api, create(&api), inputs, outputs[0], logs[0], 0},
                          {&api, create(&api), inputs, outputs[1], logs[1], 0}};
    for (int i = 0; i < 2; ++i)
        REQUIRE(pthread_create(&runs[i].thread, NULL, run_kernel_thread, &runs[i]) == 0);
    for (int i = 0; i < 2; ++i)
        REQUIRE(pthread_join(runs[i].thread, NULL) == 0);
    CHECK(memcmp(outputs[0], outputs[1], sizeof outputs[0]) == 0);
    /* Not all zero: the kernel computed something. */
    int nonzero = 0;
    for (int i = 0; i < TRIPLES; ++i)
        nonzero += outputs[0][i] != 0;
    CHECK(nonzero > TRIPLES / 2);
    for (int i = 0; i < 2; ++i)
        CHECK_INT(0, api.destroy(runs[i].handle));
}

/* -------------------------------------------------------------- main */

typedef struct {
    const char* name;
    void (*run)(const model_paths*);
} test_case;

static const test_case cases[] = {
    {"null_handles", case_null_handles},
    {"capabilities", case_capabilities},
    {"sim_parameters", case_sim_parameters},
    {"stream_errors", case_stream_errors},
    {"loopback_streams", case_loopback_streams},
    {"stream_abort", case_stream_abort},
    {"run_failure", case_run_failure},
    {"registers_and_memories", case_registers_and_memories},
    {"interrupts", case_interrupts},
    {"debug_and_watches", case_debug_and_watches},
    {"two_models", case_two_models},
    {"blahkernel_matches_simulator", case_blahkernel_matches_simulator},
    {"two_handles_one_model", case_two_handles_one_model},
};

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s CASE LOOPBACK_MODEL BLAHKERNEL_MODEL BLAHKERNEL_SIM\n", argv[0]);
        return 2;
    }
    const model_paths paths = {argv[2], argv[3], argv[4]};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        if (strcmp(cases[i].name, argv[1]) != 0)
            continue;
        make_temp_dir();
        cases[i].run(&paths);
        remove_temp_dir();
        if (failures)
            fprintf(stderr, "%s: %d failed checks\n", argv[1], failures);
        return failures ? 1 : 0;
    }
    fprintf(stderr, "no case %s\n", argv[1]);
    return 2;
}
