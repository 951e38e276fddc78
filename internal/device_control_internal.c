/* strdup is POSIX; the build is strict C11. */
#define _POSIX_C_SOURCE 200809L

#include "device_control_internal.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "qorfile.h"

/* Signal 0 of a chip is its design reset. */
#define RESET_SIGNAL 0
#define INTERFACE_FPGA 0
#define ROWAN_COMPUTE_FPGA 1
#define ROWAN_INTERRUPT_ID 2

/* The checks of most calls: nonzero when the call may go on. */
static int device_ready(qor_device_handle_t *device)
{
  /* Aborts on a NULL handle before any field is read. The error-list test comes before the board
     test, so a handle that already holds errors gets no extra 92. */
  qor_jorl_check_device_handle(device);
  return !qor_jorl_check_for_errors(device) && qor_jorl_require_board(device);
}

/* The board of the calls that skip the error-list test, or NULL after 92. */
static orvane_context_t *board_of(qor_device_handle_t *device)
{
  /* There is no error-list test here, so these calls reach the device layer even while errors are
     pending; only a missing board (92) stops them. */
  qor_jorl_check_device_handle(device);
  return qor_jorl_require_board(device) ? device->board : NULL;
}

/* ---- Reset ---- */

static int is_ready_to_reset(qor_device_handle_t *device)
{
  /* The descriptor is needed for its stream variables; a missing one records 89 and refuses the
     reset. */
  if (!qor_jorl_require_qorfile(device))
    return 0;
  /* With no runtime parameters set, the reset may go ahead only when the descriptor declares no
     stream variables. Declared variables without parameters give error 108. */
  if (device->runtime_params == NULL || qor_hashtable_empty(device->runtime_params)) {
    if (device->qorfile->stream_vars == NULL || qor_hashtable_empty(device->qorfile->stream_vars))
      return 1;
    QOR_REPORT_ERROR(device, QOR_ERR_RESET_WITHOUT_PARAMETERS,
                     "Attempted to reset device but runtime parameters have not "
                     "been set.");
    return 0;
  }
  /* Parameters set on the host are not enough: they must have been uploaded before the design is
     reset. */
  if (!device->runtime_params_uploaded) {
    QOR_REPORT_ERROR(device, QOR_ERR_RESET_WITHOUT_PARAMETERS,
                     "Attempted to reset device but runtime parameters have not "
                     "been uploaded.");
    return 0;
  }
  return 1;
}

/* A simulated design resolves its files against the host's directory. */
static void set_cwd_parameter(qor_device_handle_t *device)
{
  /* getcwd with a NULL buffer and size 0 allocates a buffer of the needed size, freed below. When
     it fails, the parameter is simply not set. */
  char *cwd = getcwd(NULL, 0);
  if (cwd != NULL)
    qor_set_sim_param(device->board, "cwd", cwd);
  free(cwd);
}

/* Chooses the lock-based reset in simulation, and on hardware without MEC support; otherwise the
   reset uses signal toggles. */
static int uses_reset_lock(const qor_device_handle_t *device)
{
  return qor_is_simulation() || !device->is_mec_supported;
}

/* Prefers the PIO MEC control stream and falls back to the handle's plain control stream; either
   may be NULL. */
static qor_control_stream_t *reset_stream(const qor_device_handle_t *device)
{
  qor_control_stream_t *pio = device->mec_ctl_streams[MEC_CONTROL_PIO];
  return pio != NULL ? pio : device->ctl;
}

/* Pulses the design-reset signal of one chip. A missing stream counts as a failed toggle (-1)
   instead of being dereferenced. */
static int toggle(qor_control_stream_t *stream, int chip)
{
  return stream != NULL ? qor_mec_signal_toggle(stream, chip, RESET_SIGNAL) : -1;
}

/* In simulation or without MEC the lock reset, else the FPGA toggles (the
   interface FPGA's around the compute FPGA's on Rowan cards); then the
   device layer's software reset, which its older generation does not have:
   there the reset ends with the lock reset or the toggles. */
void qor_jorl_reset_device_unchecked(qor_device_handle_t *device)
{
  /* device_ready repeats the handle, error and board checks, so this entry point stands on its own
     without the parameter check. */
  if (!device_ready(device))
    return;
  orvane_context_t *board = device->board;
  if (uses_reset_lock(device)) {
    /* The working-directory parameter is set before every lock reset, so a design reset after a
       chdir sees the new directory. */
    set_cwd_parameter(device);
    /* device_to_lock is the handle's lock mask (-1 unless set elsewhere). A nonzero return from
       the lock reset is error 109. */
    if (qor_reset_lock(board, device->device_to_lock) != 0)
      QOR_REPORT_ERROR(device, QOR_ERR_RESET, "Error resetting device");
  } else {
    qor_control_stream_t *stream = reset_stream(device);
    int rowan = device->card_type == QOR_CARD_TYPE_ROWAN;
    /* Rowan order: raise the session key, toggle the interface FPGA (chip 0), toggle the compute
       FPGA (chip 1), lower the key, then toggle the interface FPGA again. Interface failures are
       reported but do not stop the sequence. */
    if (rowan) {
      rowan_set_iface_ifpga_session_key(board, 1);
      if (toggle(stream, INTERFACE_FPGA) != 0)
        QOR_REPORT_ERROR(device, QOR_ERR_RESET, "Error resetting interface FPGA (1)");
    }
    /* Other cards toggle chip 0. A failed compute toggle returns at once, so the key is not
       lowered and neither the second interface toggle nor the software reset runs. */
    if (toggle(stream, rowan ? ROWAN_COMPUTE_FPGA : 0) != 0) {
      QOR_REPORT_ERROR(device, QOR_ERR_RESET, "Error resetting compute FPGA");
      return;
    }
    if (rowan) {
      rowan_set_iface_ifpga_session_key(board, 0);
      if (toggle(stream, INTERFACE_FPGA) != 0)
        QOR_REPORT_ERROR(device, QOR_ERR_RESET, "Error resetting interface FPGA (2)");
    }
  }
#ifndef ORVANEOS_OLDER_EDITION
  /* Runs after either branch, even after a lock reset whose failure was already reported. */
  if (qorrt_sw_reset(board) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_RESET, "OrvaneOS software reset failed");
#endif
}

void qor_jorl_reset_device(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  /* The parameter check comes first, so a reset refused for parameters never touches the device. */
  if (qor_jorl_check_for_errors(device) || !is_ready_to_reset(device))
    return;
  qor_jorl_reset_device_unchecked(device);
}

void qor_jorl_reset_device_lite(qor_device_handle_t *device)
{
  qor_jorl_check_device_handle(device);
  /* Uses the same parameter gate as the full reset, then the board check; afterwards exactly one
     lock reset or one toggle happens. */
  if (qor_jorl_check_for_errors(device) || !is_ready_to_reset(device) || !device_ready(device))
    return;
  if (uses_reset_lock(device)) {
    set_cwd_parameter(device);
    if (qor_reset_lock(device->board, device->device_to_lock) != 0)
      QOR_REPORT_ERROR(device, QOR_ERR_RESET, "Error resetting device");
    return;
  }
  /* The chip is the device layer's translation of logical chip 0, with no session-key steps or
     interface toggles around it. */
  if (toggle(reset_stream(device), qor_translate_chip_id(device->board, 0)) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_RESET, "Error resetting FPGA");
}

/* ---- Interrupts, LEDs, chip ---- */

void qor_jorl_set_interrupt_timeout(qor_device_handle_t *device, int32_t milliseconds)
{
  if (device_ready(device) && qor_set_stream_interrupt_timeout(device->board, milliseconds) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_INTERRUPT_TIMEOUT, "Error setting interrupt timeout");
}

void qor_jorl_wait_for_interrupt(qor_device_handle_t *device, qor_fpga_t chip)
{
  if (!device_ready(device))
    return;
  int id;
  /* Rowan cards raise a single interrupt, id 2, whatever chip is asked for; chip is forced to
     FPGA_A only so the message names it. */
  if (device->card_type == QOR_CARD_TYPE_ROWAN) {
    id = ROWAN_INTERRUPT_ID;
    chip = FPGA_A;
  } else {
    /* Elsewhere the id is the chip mask limited to the FPGA_A and FPGA_B bits, so asking for both
       waits on the combined value. */
    id = chip & (FPGA_A | FPGA_B);
  }
  /* A chip not in the mask shows as an empty string in the message, e.g. "FPGA_A " for FPGA_A
     alone. */
  if (qor_wait_stream_interrupt(device->board, id) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_RESPONSE_TIMEOUT, "Timeout waiting for %s %s to respond",
                     (chip & FPGA_A) ? "FPGA_A" : "", (chip & FPGA_B) ? "FPGA_B" : "");
}

void qor_jorl_set_leds(qor_device_handle_t *device, int32_t leds)
{
  if (device_ready(device) && qor_leds(device->board, leds) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_SET_LEDS, "Error setting LEDs");
}

qor_fpga_t qor_jorl_get_chip_id(qor_device_handle_t *device)
{
  if (!device_ready(device))
    return FPGA_ALL;
  /* The device layer must answer 0 or 1; any other value, a negative failure code included, is
     error 166. */
  int id = qor_get_fpga_id(device->board);
  if (id != 0 && id != 1) {
    QOR_REPORT_ERROR(device, QOR_ERR_CHIP_ID, "Error getting chip ID");
    return FPGA_ALL;
  }
  /* A Rowan card reports FPGA_A even when the device layer answers 1; elsewhere 0 maps to FPGA_A
     and 1 to FPGA_B. */
  if (device->card_type == QOR_CARD_TYPE_ROWAN)
    return FPGA_A;
  return id == 0 ? FPGA_A : FPGA_B;
}

void qor_jorl_set_shutdown_on_exit(qor_device_handle_t *device, int32_t enable,
                                   uint64_t timeout_us)
{
  /* Because board_of skips the error-list test, shutdown-on-exit can still be set on a handle
     already holding errors. */
  orvane_context_t *board = board_of(device);
  if (board != NULL && qor_enable_shutdown_on_exit(board, enable, timeout_us) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_SHUTDOWN_ON_EXIT, "Failed to enable manager shutdown on exit");
}

void qor_jorl_get_sim_parameter(qor_device_handle_t *device, const char *name, char *buffer,
                                size_t size)
{
  orvane_context_t *board = board_of(device);
  /* A NULL name is shown as "(null)" rather than being passed to the format. */
  if (board != NULL && qor_get_sim_param(board, name, buffer, size) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_UNSPECIFIED, "Failed to get simulation parameter '%s'",
                     name != NULL ? name : "(null)");
}

void qor_jorl_set_sim_parameter(qor_device_handle_t *device, const char *name,
                                const char *value)
{
  orvane_context_t *board = board_of(device);
  if (board != NULL && qor_set_sim_param(board, name, value) != 0)
    QOR_REPORT_ERROR(device, QOR_ERR_UNSPECIFIED, "Failed to set simulation parameter '%s'",
                     name != NULL ? name : "(null)");
}

/* ---- Simulation output ---- */

/* The absolute form of `name` ("" for NULL), allocated; NULL after 217. */
static char *sanitize_path(qor_device_handle_t *device, const char *name)
{
  /* A NULL name becomes "", which turns into the working directory followed by a slash. */
  if (name == NULL)
    name = "";
  /* Absolute names are copied unchanged; neither branch resolves "." or ".." parts. */
  if (name[0] == '/') {
    char *copy = strdup(name);
    if (copy == NULL)
      qor_jorl_abort("Failed to allocate memory for a path.\n");
    return copy;
  }
  char *cwd = getcwd(NULL, 0);
  if (cwd == NULL) {
    /* This is the only reported failure (217); running out of memory aborts instead. */
    QOR_REPORT_ERROR(device, QOR_ERR_SIM_OUTPUT_DIRECTORY,
                     "Failed to get current working directory: %s", strerror(errno));
    return NULL;
  }
  /* Room for the directory, the slash, the name and the terminator: cwd "/home/u" (7) and "out"
     (3) need 12 bytes and give "/home/u/out". */
  size_t size = strlen(cwd) + 1 + strlen(name) + 1;
  char *path = malloc(size);
  if (path == NULL)
    qor_jorl_abort("Failed to allocate memory for a path.\n");
  snprintf(path, size, "%s/%s", cwd, name);
  free(cwd);
  return path;
}

/* The device-layer setter that a directory check ends in, which lets the printf and watch-node
   directories share one path. */
typedef int (*directory_call)(orvane_context_t *context, const char *directory);

/* Checks the directory and hands its absolute name to the device layer. */
static int enable_directory(qor_device_handle_t *device, const char *directory,
                            directory_call call, const char *access_text,
                            const char *enable_text)
{
  if (!device_ready(device))
    return -1;
  const char *shown = directory != NULL ? directory : "";
  char *path = sanitize_path(device, directory);
  if (path == NULL)
    return -1;
  int result = 0;
  /* Read and write access are both required on the absolute path. Each text serves as a format
     with the shown name as its single %s argument. */
  if (access(path, R_OK | W_OK) != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_SIM_OUTPUT_DIRECTORY, access_text, shown);
    result = -1;
  } else if (call(device->board, path) != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_SIM_OUTPUT_DIRECTORY, enable_text, shown);
    result = -1;
  }
  free(path);
  return result;
}

int qor_jorl_enable_fprintf(qor_device_handle_t *device, const char *directory)
{
  return enable_directory(device, directory, qor_enable_fprintf,
                          "Failed to access simulation printf output directory '%s'",
                          "Failed to enable simulation printf output in directory '%s'");
}

int qor_jorl_enable_watchnodes(qor_device_handle_t *device, const char *directory)
{
  return enable_directory(device, directory, qor_enable_watchnodes,
                          "Failed to access watchnode capture directory '%s'",
                          "Failed to enable watchnode capture in directory '%s'");
}

/* The disable, flush and restrict calls take no path; they pass straight to the device layer and
   map a failure to their own error. */
int qor_jorl_disable_watchnodes(qor_device_handle_t *device)
{
  if (!device_ready(device))
    return -1;
  if (qor_disable_watchnodes(device->board) != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_WATCHNODE_DISABLE, "Failed to disable watchnode capture");
    return -1;
  }
  return 0;
}

int qor_jorl_flush_watchnodes(qor_device_handle_t *device)
{
  if (!device_ready(device))
    return -1;
  if (qor_flush_watchnodes(device->board) != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_WATCHNODE_FLUSH, "Failed to flush watchnode data to disk");
    return -1;
  }
  return 0;
}

int qor_jorl_restrict_watchnodes(qor_device_handle_t *device, const char *kernel,
                                 int first_cycle, int last_cycle)
{
  if (!device_ready(device))
    return -1;
  if (qor_restrict_watchnodes(device->board, kernel, first_cycle, last_cycle) != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_UNSPECIFIED, "Failed to restrict watchnodes");
    return -1;
  }
  return 0;
}

/* The directory part of a path: up to and including its last slash. */
static char *directory_of(const char *path)
{
  /* Keeps everything through the last slash, so "/tmp/out.txt" gives "/tmp/"; a path with no slash
     gives "". */
  const char *slash = strrchr(path, '/');
  size_t length = slash != NULL ? (size_t)(slash - path) + 1 : 0;
  char *directory = malloc(length + 1);
  if (directory == NULL)
    qor_jorl_abort("Failed to allocate memory for a path.\n");
  memcpy(directory, path, length);
  directory[length] = 0;
  return directory;
}

/* Checks that the file, or the directory it would be created in, can be
   read and written, and hands its absolute name to the device layer.
   `shown` is the name the caller gave, for the messages. */
static int redirect_debug_output_to(qor_device_handle_t *device, const char *path,
                                    const char *shown)
{
  /* errno is read straight after the failing access; any reason other than a missing file rejects
     the name. */
  if (access(path, R_OK | W_OK) != 0) {
    if (errno != ENOENT) {
      QOR_REPORT_ERROR(device, QOR_ERR_UNSPECIFIED,
                       "Failed to access simulation debug output file '%s'", shown);
      return -1;
    }
    /* A file that does not exist yet passes when the directory it would be created in can be read
       and written. */
    char *directory = directory_of(path);
    int writable = access(directory, R_OK | W_OK) == 0;
    free(directory);
    if (!writable) {
      QOR_REPORT_ERROR(device, QOR_ERR_UNSPECIFIED,
                       "Failed to access simulation debug output directory for file '%s'", shown);
      return -1;
    }
  }
  if (qor_redirect_debug_output(device->board, path) != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_UNSPECIFIED, "Failed to redirect debug output");
    return -1;
  }
  return 0;
}

int qor_jorl_redirect_debug_output(qor_device_handle_t *device, const char *file)
{
  if (!device_ready(device))
    return -1;
  char *path = sanitize_path(device, file);
  if (path == NULL)
    return -1;
  int result = redirect_debug_output_to(device, path, file != NULL ? file : "");
  free(path);
  return result;
}

int qor_jorl_redirect_debug_output_to_stdout(qor_device_handle_t *device)
{
  if (!device_ready(device))
    return -1;
  if (qor_redirect_debug_output_to_stdout(device->board) != 0) {
    QOR_REPORT_ERROR(device, QOR_ERR_UNSPECIFIED, "Failed to redirect debug output to STDOUT");
    return -1;
  }
  return 0;
}

int qor_jorl_redirect_sim_debug_output(qor_device_handle_t *device, const char *file)
{
  if (!device_ready(device))
    return -1;
  /* This is checked before the path is built, so a hardware handle gets only this error. */
  if (!qor_is_simulation()) {
    QOR_REPORT_ERROR(device, QOR_ERR_UNSPECIFIED,
                     "Simulation debug output can only be redirected on a simulated device");
    return -1;
  }
  /* The simulated design opens the file itself and cannot tell the host
     when that fails, so the host makes sure first that it can be written:
     not a directory, and created when missing. */
  const char *shown = file != NULL ? file : "";
  char *path = sanitize_path(device, file);
  if (path == NULL)
    return -1;
  struct stat status;
  int result;
  /* A directory is refused here because access alone would accept it as readable and writable. */
  if (stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
    QOR_REPORT_ERROR(device, QOR_ERR_UNSPECIFIED,
                     "Failed to access simulation debug output file '%s': it is a directory",
                     shown);
    result = -1;
  } else {
    /* Only a missing file is created, opened for appending so nothing is cut. A failed creation is
       ignored; the access check that follows then falls back to checking the directory. */
    if (access(path, F_OK) != 0) {
      FILE *created = fopen(path, "a");
      if (created != NULL)
        fclose(created);
    }
    result = redirect_debug_output_to(device, path, shown);
  }
  free(path);
  return result;
}
