/*
 * Converts each 64-bit word, read as a double probability, into mu + sig times its standard normal
 * quantile; mu and sig come from registers only in the scalar-input build.
 */
#include "designs/InverseCDF/InverseCDFKernel.h"

#include "designs/common/NormalQuantile.h"
#include "designs/common/WordBits.h"

namespace kelvrasim {

InverseCDFKernel::InverseCDFKernel(const std::string& name, bool scalarInputs)
    : StreamKernel(name, "p", "q", 64), m_mu(0.0), m_sig(1.0)
{
    if (scalarInputs) {
        m_mu_register = addRegister("mu", 64);
        m_sig_register = addRegister("sig", 64);
    }
}

double InverseCDFKernel::compute(double p, double mu, double sig) { return mu + sig * normalQuantile(p); }

void InverseCDFKernel::reloadRegisters()
{
    // Without scalar inputs no register exists, so m_mu and m_sig keep 0 and 1.
    if (!m_mu_register)
        return;
    m_mu = doubleFromBits(m_mu_register->getData().toUInt64());
    m_sig = doubleFromBits(m_sig_register->getData().toUInt64());
}

void InverseCDFKernel::onElement(uint64_t, uint64_t word)
{
    emit(bitsOfDouble(compute(doubleFromBits(word), m_mu, m_sig)));
}

} // namespace kelvrasim
