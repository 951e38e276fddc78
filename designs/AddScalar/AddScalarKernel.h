#ifndef KELVRA_DESIGNS_ADDSCALARKERNEL_H
#define KELVRA_DESIGNS_ADDSCALARKERNEL_H

#include <string>

#include "designs/common/StreamKernel.h"

namespace kelvrasim {

// The add-scalar kernel: for every single-precision value a of its input
// "a" it sends a + b on "c", rounded to single precision, where b is the
// single-precision scalar input "b". One cycle per element.
class AddScalarKernel : public StreamKernel {
public:
    explicit AddScalarKernel(const std::string& name);

    // c = a + b in single precision.
    static float compute(float a, float b) { return a + b; }

private:
    void onElement(uint64_t index, uint64_t word) override;
    void reloadRegisters() override;

    MappedRegisterPtr m_b_register;
    float m_b;
};

} // namespace kelvrasim

#endif
