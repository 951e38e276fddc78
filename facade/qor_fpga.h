/* qor_fpga_t: chip selector bit set of the host calls. */
#ifndef KELVRA_QOR_FPGA_H
#define KELVRA_QOR_FPGA_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  FPGA_ANY = 0,
  FPGA_A = 1,
  FPGA_B = 2,
  FPGA_C = 4,
  FPGA_D = 8,
  FPGA_E = 16,
  FPGA_F = 32,
  FPGA_G = 64,
  FPGA_H = 128,
  FPGA_ALL = -1
} qor_fpga_t;

#ifdef __cplusplus
}
#endif

#endif
