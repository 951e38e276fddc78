#ifndef KELVRA_DESIGNS_INVERSECDFKERNEL_H
#define KELVRA_DESIGNS_INVERSECDFKERNEL_H

#include <string>

#include "designs/common/StreamKernel.h"

namespace kelvrasim {

// The inverse-CDF kernel: for every probability p (a double) of its input
// "p" it sends q = mu + sig * z(p) on "q", z the standard normal quantile
// in double precision. The build with scalar inputs takes mu and sig from
// its registers "mu" and "sig" (doubles); the build without them uses 0
// and 1. One cycle per element.
class InverseCDFKernel : public StreamKernel {
public:
    InverseCDFKernel(const std::string& name, bool scalarInputs);

    // mu + sig * z(p).
    static double compute(double p, double mu, double sig);

private:
    void onElement(uint64_t index, uint64_t word) override;
    void reloadRegisters() override;

    MappedRegisterPtr m_mu_register;
    MappedRegisterPtr m_sig_register;
    double m_mu;
    double m_sig;
};

} // namespace kelvrasim

#endif
