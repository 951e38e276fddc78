/*
 * The run call: one call that sets the kernels' cycle counts, commits the
 * cached register writes, resets the design, queues every host buffer on
 * its stream and waits for each.
 *
 *   qor_run(device, qor_input("x", in, n), qor_output("y", out, n),
 *           qor_runfor("Kernel", cycles), qor_end());
 *
 * The list must end with qor_end(). Buffers are not copied: they must stay
 * valid until qor_run returns, which is after every queued transfer has
 * been waited for, also after an error.
 */
#ifndef KELVRA_RUN_H
#define KELVRA_RUN_H

#include "qor_device_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { END = 0, INPUT = 1, OUTPUT = 2, CYCLE = 3 } qor_polyqor_type;

typedef struct qor_stream {
  const char *name; /* stream name */
  void *data;       /* the caller's buffer, not copied */
  int size;         /* bytes */
} qor_stream_t;

typedef struct qor_cycle {
  const char *name; /* kernel name */
  int count;        /* cycles */
} qor_cycle_t;

/* One action of qor_run, passed by value (32 bytes). */
typedef struct qor_polyqor {
  qor_polyqor_type type;
  union {
    qor_stream_t stream;
    qor_cycle_t cycle;
  } u;
} qor_polyqor;

qor_polyqor qor_input(const char *name, const void *data, int size);
qor_polyqor qor_output(const char *name, void *data, int size);
qor_polyqor qor_runfor(const char *name, int count);
qor_polyqor qor_end(void);

/* Runs the actions that follow `device`, up to qor_end(), in the order of
   the header comment. At each step the handle's handler runs when errors
   are pending; with a handler that returns, later steps do nothing but the
   waits for what was queued. A cycle count that is not written (an
   unknown kernel, 171; a negative count, 119; a count its register
   refuses; errors pending) ends the run after its handler, before the
   commit: no stream is queued. Returns 0
   when every stream action was queued, -1 when an action stopped the run
   (also an unknown stream, 127). A NULL handle aborts. */
int qor_run(const qor_device_handle_t *device, ...);

#ifdef __cplusplus
}
#endif

#endif
