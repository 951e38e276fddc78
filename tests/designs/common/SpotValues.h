// A check of single chain registers that a design's table states outright.
#ifndef TESTS_DESIGNS_SPOT_VALUES_H
#define TESTS_DESIGNS_SPOT_VALUES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DescriptorCalls.h"
#include "mapped_registers.h"
#include "qorfile.h"

struct SpotValue {
  const char *name;
  unsigned address;
  int size;
  std::string type; // "" when the table does not give it
};

inline void expect_spot_values(const qor_qorfile_t *qorfile, const std::vector<SpotValue> &spots)
{
  for (const SpotValue &s : spots) {
    const auto *reg =
        static_cast<const qor_mapped_register *>(qor_hashtable_get(qorfile->regs, s.name));
    ASSERT_NE(reg, nullptr) << s.name;
    EXPECT_EQ(reg->address, s.address) << s.name;
    EXPECT_EQ(reg->size, s.size) << s.name;
    if (!s.type.empty()) {
      EXPECT_EQ(type_text(reg->type), s.type) << s.name;
    }
  }
}

// Names that the chain does not hold.
inline void expect_absent(const qor_qorfile_t *qorfile, const std::vector<const char *> &names)
{
  for (const char *name : names)
    EXPECT_EQ(qor_hashtable_get(qorfile->regs, name), nullptr) << name;
}

#endif
