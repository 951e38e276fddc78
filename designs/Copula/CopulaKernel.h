#ifndef KELVRA_DESIGNS_COPULAKERNEL_H
#define KELVRA_DESIGNS_COPULAKERNEL_H

#include <string>
#include <vector>

#include "designs/common/StreamKernel.h"

namespace kelvrasim {

// The Gaussian-copula kernel: its input "p" is a sequence of probability
// vectors of `dim_len` doubles each (the scalar input "dim_len", 1 to
// 100); element i (from 1) of a vector becomes
//     z_i = mu + sig * z(p_i),   copula_value_i = z_i + sum_{j<i} c_ij z_j
// on "copula_value", with z the standard normal quantile in double
// precision, mu and sig the scalar inputs "mu" and "sig" and c_ij the
// correlation inputs "c<i><j>" (2 <= i <= 100, 1 <= j < i), so that every
// correlation input the host writes reaches the output. One cycle per
// element.
class CopulaKernel : public StreamKernel {
public:
    static constexpr int MAX_DIMENSION = 100;

    explicit CopulaKernel(const std::string& name);

    // The index of correlation input (i, j) among the correlation inputs,
    // row by row: (i - 1)(i - 2) / 2 + j - 1.
    static int correlationIndex(int i, int j) { return (i - 1) * (i - 2) / 2 + j - 1; }

private:
    // Throws: SimException "<name>: dim_len <n> is outside 1 to 100" for
    // the first element of a run with such a dimension.
    void onElement(uint64_t index, uint64_t word) override;
    void reloadRegisters() override;

    MappedRegisterPtr m_mu_register;
    MappedRegisterPtr m_sig_register;
    MappedRegisterPtr m_dim_len_register;
    // By correlationIndex.
    std::vector<MappedRegisterPtr> m_correlation_registers;
    double m_mu;
    double m_sig;
    uint64_t m_dim_len;
    std::vector<double> m_correlations;
    // z_1 .. z_(i-1) of the current vector, and i - 1.
    double m_z[MAX_DIMENSION];
    uint64_t m_row;
};

} // namespace kelvrasim

#endif
