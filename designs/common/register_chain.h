/*
 * One register of a design's register chain, as the design's generated
 * chain header lists it (designs/common/register_chain.py). The descriptor
 * object hands each entry to qor_add_register; the design's simulation
 * model places a register of the same name, address and size. Both compile
 * in the same generated table, so they cannot disagree. The same header
 * carries the design's other facts that both sides build from:
 * DESIGN_KERNEL, DESIGN_INPUT_STREAM and DESIGN_OUTPUT_STREAM (strings),
 * DESIGN_WIDTH (the kernel-side stream width in bits), DESIGN_TOPOLOGY (the
 * bare token A or B) and DESIGN_NEWER_TEMPLATE (1 or 0, the descriptor's
 * template edition); the generator's notes say what each means.
 *
 * The type is kept as the arguments of the runtime's type constructor named
 * by `kind`: hwBits(a), hwOffsetFix(a, b, c) or hwFloat(a, b). Plain C with
 * no runtime header, so that the simulator side includes it too.
 */
#ifndef KELVRA_DESIGNS_REGISTER_CHAIN_H
#define KELVRA_DESIGNS_REGISTER_CHAIN_H

typedef enum {
  KELVRA_CHAIN_BITS = 0,   /* hwBits(a) */
  KELVRA_CHAIN_OFFSET_FIX, /* hwOffsetFix(a, b, c): bits, offset, sign mode */
  KELVRA_CHAIN_FLOAT       /* hwFloat(a, b): exponent and mantissa bits */
} kelvra_chain_kind;

typedef struct {
  const char* name;   /* block name, a full stop, register name */
  unsigned address;   /* first byte in the chain */
  int size;           /* whole bytes */
  kelvra_chain_kind kind;
  int a, b, c;        /* the type constructor's arguments */
} kelvra_chain_register;

#endif
