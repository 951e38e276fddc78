// The AddScalar descriptor against the design table: kernel AddScalarKernel,
// streams a and c, W 32, scalar input b (address 1, 4 bytes, hwFloat(8, 24)),
// level width 5, CHAIN_LENGTH 39, BITSTREAM_SIZE 2159008, newer template,
// topology A.
#include <gtest/gtest.h>

#include "DesignSpec.h"
#include "mapped_registers.h"
#include "qorfile.h"

extern "C" qor_qorfile_t *qor_qorfile_init_AddScalar(void);

const DesignSpec kDesign = {"AddScalarKernel", "a", "c", 32, 'A', true, 5,
                            {{"b", 4, float_type(8, 24)}}, 39};
const int kBitstreamLiteral = 2159008;
qor_qorfile_t *build_descriptor() { return qor_qorfile_init_AddScalar(); }

TEST(AddScalarDescriptorTest, ChainSpotValues)
{
  qor_qorfile_t *qorfile = build_descriptor();
  // Values the design table states outright.
  const struct {
    const char *name;
    unsigned address;
    int size;
  } spots[] = {{"AddScalarKernel.b", 1, 4},
               {"AddScalarKernel.run_cycle_count", 6, 6},
               {"SignalForwardingAdapter.SFA_FORWARD_EN", 35, 4}};
  for (const auto &s : spots) {
    const auto *reg =
        static_cast<const qor_mapped_register *>(qor_hashtable_get(qorfile->regs, s.name));
    ASSERT_NE(reg, nullptr) << s.name;
    EXPECT_EQ(reg->address, s.address) << s.name;
    EXPECT_EQ(reg->size, s.size) << s.name;
  }
  const auto *b =
      static_cast<const qor_mapped_register *>(qor_hashtable_get(qorfile->regs, "AddScalarKernel.b"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->type.id, HWFLOAT);
  EXPECT_EQ(b->type.type.hwfloat.exponent_bits, 8);
  EXPECT_EQ(b->type.type.hwfloat.mantissa_bits, 24);
  qor_destroy(qorfile);
}
