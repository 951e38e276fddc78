#include "kernels/BlahKernel/BlahKernel_Templates.h"

namespace kelvrasim {

ExpUnit::ExpUnit() {}

void ExpUnit::setRom(const uint64_t* a, const uint64_t* b, const uint64_t* c)
{
    for (int i = 0; i < ROM_A_SIZE; ++i)
        m_rom_a[i] = HWOffsetFix<30, -41, UNSIGNED>(varint_u<30>(a[i]));
    for (int i = 0; i < ROM_B_SIZE; ++i)
        m_rom_b[i] = HWOffsetFix<40, -41, UNSIGNED>(varint_u<40>(b[i]));
    for (int i = 0; i < ROM_C_SIZE; ++i)
        m_rom_c[i] = HWOffsetFix<41, -41, UNSIGNED>(varint_u<41>(c[i]));
}

void ExpUnit::run(int64_t, const Float&, int, int) {}

void ExpUnit::resetDelayLines() {}

NormCdfUnit::NormCdfUnit(ExpUnit& exp) : m_exp(exp) {}

void NormCdfUnit::run(int64_t, const Float&, int, int) {}

void NormCdfUnit::resetDelayLines() { m_exp.resetDelayLines(); }

} // namespace kelvrasim
