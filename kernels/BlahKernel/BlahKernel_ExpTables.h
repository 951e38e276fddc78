#ifndef KELVRASIM_BLAHKERNEL_EXPTABLES_H
#define KELVRASIM_BLAHKERNEL_EXPTABLES_H

#include <cstdint>

namespace kelvrasim {

// Raw entries of the exponential unit's tables of 2^f - 1 at 2^-41
// (BlahKernel::getExpTables turns them once into the set all units read):
// entry i of A is round((2^(i/2^21) - 1) * 2^41), of B
// round((2^(i/2^11) - 1) * 2^41), of C round((2^(i/2) - 1) * 2^41).
// Generated exactly by gen_exp_tables.py beside this file.
extern const uint64_t kExpTableA[1024];
extern const uint64_t kExpTableB[1024];
extern const uint64_t kExpTableC[2];

} // namespace kelvrasim

#endif
