/*
 * Turns each probability word into z = mu + sig * quantile and adds the correlation-weighted z
 * values of earlier elements of the same vector. onElement reads only the copies that
 * reloadRegisters takes of the registers.
 */
#include "designs/Copula/CopulaKernel.h"

#include <boost/format.hpp>

#include "designs/common/NormalQuantile.h"
#include "designs/common/WordBits.h"
#include "sim/SimException.h"

namespace kelvrasim {

namespace {

// 100 x 99 / 2 = 4950 lower-triangle entries.
const int kCorrelations = CopulaKernel::MAX_DIMENSION * (CopulaKernel::MAX_DIMENSION - 1) / 2;

} // namespace

CopulaKernel::CopulaKernel(const std::string& name)
    : StreamKernel(name, "p", "copula_value", 64), m_correlation_registers(kCorrelations), m_mu(0.0), m_sig(0.0),
      m_dim_len(0), m_correlations(kCorrelations, 0.0), m_z(), m_row(0)
{
    m_mu_register = addRegister("mu", 64);
    m_sig_register = addRegister("sig", 64);
    m_dim_len_register = addRegister("dim_len", 32);
    // The names join i and j with no separator: i = 12, j = 3 gives "c123".
    for (int i = 2; i <= MAX_DIMENSION; ++i)
        for (int j = 1; j < i; ++j)
            m_correlation_registers[correlationIndex(i, j)] =
                addRegister("c" + std::to_string(i) + std::to_string(j), 64);
}

void CopulaKernel::reloadRegisters()
{
    m_mu = doubleFromBits(m_mu_register->getData().toUInt64());
    m_sig = doubleFromBits(m_sig_register->getData().toUInt64());
    m_dim_len = m_dim_len_register->getData().toUInt64();
    for (int k = 0; k < kCorrelations; ++k)
        m_correlations[k] = doubleFromBits(m_correlation_registers[k]->getData().toUInt64());
}

void CopulaKernel::onElement(uint64_t index, uint64_t word)
{
    if (index == 0) {
        // The check runs at each run's first element and keeps m_row, and so the index into m_z,
        // below MAX_DIMENSION.
        if (m_dim_len < 1 || m_dim_len > uint64_t(MAX_DIMENSION))
            SIM_THROW(SimException(boost::format("%1%: dim_len %2% is outside 1 to %3%") % getName() % m_dim_len %
                                   MAX_DIMENSION));
        m_row = 0;
    }
    const double z = m_mu + m_sig * normalQuantile(doubleFromBits(word));
    // Row i = m_row + 1 of the correlation matrix.
    const double* row = m_correlations.data() + correlationIndex(int(m_row) + 1, 1);
    double value = z;
    for (uint64_t j = 0; j < m_row; ++j)
        value += row[j] * m_z[j];
    m_z[m_row] = z;
    emit(bitsOfDouble(value));
    // Wrapping at dim_len starts the next vector at row 1.
    if (++m_row == m_dim_len)
        m_row = 0;
}

} // namespace kelvrasim
