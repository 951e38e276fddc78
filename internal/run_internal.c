/*
 * Walks the variadic action list of a run in two passes. One pass writes the cycle count of each
 * CYCLE action on every chip. The other queues each INPUT and OUTPUT buffer on its PCIe stream and
 * records the stream, and the wait step then syncs the recorded streams in order. A va_list can be
 * walked only once, so each pass needs its own list.
 */
#include "run_internal.h"

#include "device_handle_internal.h"
#include "error_handling_internal.h"
#include "kernels_internal.h"
#include "pcie_streams_internal.h"

int qor_jorl_interpret_cycle_counters(qor_device_handle_t *device, va_list actions)
{
  for (;;) {
    if (qor_jorl_check_for_errors(device))
      return -1;
    qor_polyqor action = va_arg(actions, qor_polyqor);
    switch (action.type) {
    case INPUT:
    case OUTPUT:
      break;
    case CYCLE:
      /* The count widens with its sign. */
      if (qor_jorl_kernel_set_cycles(device, action.u.cycle.name,
                                     (uint64_t)(int64_t)action.u.cycle.count, FPGA_ALL)
          != 0)
        return -1;
      break;
    /* Any other type ends this pass with 0, while the stream pass returns -1 for it. */
    default: /* END, or an action no constructor makes */
      return 0;
    }
  }
}

int qor_jorl_interpret_streams(qor_device_handle_t *device, va_list actions, qor_list *queued)
{
  for (;;) {
    qor_polyqor action = va_arg(actions, qor_polyqor);
    switch (action.type) {
    case END:
      return 0;
    case CYCLE:
      break;
    case INPUT:
    case OUTPUT: {
      /* The direction was fixed when the stream was bound. */
      qor_stream_handle_t *stream = qor_jorl_get_pcie_stream(device, action.u.stream.name);
      if (stream == NULL)
        return -1;
      qor_jorl_queue_pcie_stream(device, stream, action.u.stream.data, action.u.stream.size, 1);
      /* Out of memory here aborts the process after the buffer has already been queued. */
      if (qor_list_add_tail(queued, stream) == NULL)
        qor_jorl_abort("Failed to allocate memory for the streams of a run.\n");
      break;
    }
    default:
      return -1;
    }
  }
}

void qor_jorl_wait_for_streams(qor_device_handle_t *device, qor_list *queued)
{
  while (!qor_list_is_empty(queued)) {
    qor_jorl_sync_pcie_stream(device, queued->data);
    qor_list_remove(queued, queued);
  }
}
