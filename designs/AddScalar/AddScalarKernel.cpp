/*
 * Adds the float held in register b to each 32-bit input word, read as a float, and emits the bits
 * of the sum.
 */
#include "designs/AddScalar/AddScalarKernel.h"

#include "designs/common/WordBits.h"

namespace kelvrasim {

AddScalarKernel::AddScalarKernel(const std::string& name) : StreamKernel(name, "a", "c", 32), m_b(0.0f)
{
    m_b_register = addRegister("b", 32);
}

void AddScalarKernel::reloadRegisters() { m_b = floatFromBits(m_b_register->getData().toUInt64()); }

void AddScalarKernel::onElement(uint64_t, uint64_t word) { emit(bitsOfFloat(compute(floatFromBits(word), m_b))); }

} // namespace kelvrasim
