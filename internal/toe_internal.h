/* Implementations of the calls of tcp.h, reporting under the unit
   "toe_internal"; they run no handler. */
#ifndef TOE_INTERNAL_H
#define TOE_INTERNAL_H

#include "tcp.h"

#ifdef __cplusplus
extern "C" {
#endif

void qor_jorl_init_toe(qor_qorfile_t *qorfile);
void qor_jorl_add_toe(qor_qorfile_t *qorfile, const char *name, const char *connection_name,
                      const char *memory_name, uint32_t rx_win_mem_kb, uint32_t tx_win_mem_kb);
void qor_jorl_destroy_toe(qor_qorfile_t *qorfile);
void qor_jorl_init_rxdecoder_sized(qor_qorfile_t *qorfile);
void qor_jorl_add_rxdecoder_sized(qor_qorfile_t *qorfile, const char *stream_name,
                                  const char *mapped_memory_name, int stream_id);
void qor_jorl_destroy_rxdecoder_sized(qor_qorfile_t *qorfile);

qor_tcp_t *qor_jorl_tcp_create_handle(qor_device_handle_t *device, const char *toe_name,
                                      const struct in_addr *local_ip, uint16_t num_connections,
                                      bool enable_arp);
qor_tcp_t *qor_jorl_tcp_create_handle_advanced(
    qor_device_handle_t *device, const char *toe_name, const struct in_addr *local_ip,
    const struct ether_addr *local_mac, const uint32_t *rx_window_size_bytes,
    const uint32_t *tx_window_size_bytes, uint16_t num_connections,
    uint32_t almost_full_thresh_bytes, qor_handle_up_packet_fn handle_up_packet,
    qor_log_arp_activity_fn log_arp_activity, bool enable_arp);
/* Aborts with "Device handle is a NULL pointer.\n" when `tcp` or its device
   is NULL: the check every operation on a handle starts with. */
void qor_jorl_tcp_check_handle(const qor_tcp_t *tcp);
/* Tears the handle down (ARP thread stopped and joined, frame path closed,
   memory freed) even with errors pending on the device. An ARP thread that
   cannot be joined (reported) keeps its context and the frame path. */
void qor_jorl_tcp_destroy_handle(qor_tcp_t *tcp);
void qor_jorl_tcp_setup(qor_tcp_t *tcp);
void qor_jorl_tcp_listen(qor_tcp_t *tcp, uint16_t connection_id, uint16_t local_port);
void qor_jorl_tcp_connect_ether(qor_tcp_t *tcp, uint16_t connection_id,
                                const struct in_addr *remote_ip,
                                const struct ether_addr *remote_mac, uint16_t local_port,
                                uint16_t remote_port);
void qor_jorl_tcp_connect(qor_tcp_t *tcp, uint16_t connection_id,
                          const struct in_addr *remote_ip, uint16_t local_port,
                          uint16_t remote_port);
void qor_jorl_tcp_close(qor_tcp_t *tcp, uint16_t connection_id,
                        qor_tcp_close_mode_t close_mode);
void qor_jorl_tcp_status(qor_tcp_t *tcp, uint16_t connection_id,
                         qor_tcp_connection_status_t *status);
void qor_jorl_tcp_select(qor_tcp_t *tcp, uint16_t num_connections, uint64_t *connection_set,
                         const struct timeval *timeout);
/* Print the engine's registers, field by field, and its table of all 64
   connections to standard output. Printing stops at the first read that
   leaves errors on the device. */
void qor_jorl_tcp_print_regs(qor_tcp_t *tcp);
void qor_jorl_tcp_print_status(qor_tcp_t *tcp);
void qor_jorl_tcp_tcpe_config(qor_tcp_t *tcp, bool disable_silly_window_avoidance,
                              bool disable_slow_start);
void qor_jorl_tcp_tx_config(qor_tcp_t *tcp, bool disable_timeout_flush,
                            bool disable_fifo2klvl_flush, uint32_t flush_timeout_period);
void qor_jorl_tcp_timer_config(qor_tcp_t *tcp, bool timEna, uint32_t slowUpdInterval,
                               uint32_t fastUpdInterval, uint32_t updInterval);
void qor_jorl_tcp_sized_stream_setup(qor_tcp_t *tcp, uint16_t connection_id,
                                     const char *dest_stream, int enable,
                                     qor_tcp_sized_config_t config);

#ifdef __cplusplus
}
#endif

#endif
