// Test helpers for the matrix units: random well-conditioned matrices, a
// reference determinant and solve by Gaussian elimination with partial
// pivoting in long double (an algorithm of its own, not the units'), one-
// based matrices held by the test, and the captured standard output.
#ifndef KELVRA_TESTS_APPS_DENSEREFERENCE_H
#define KELVRA_TESTS_APPS_DENSEREFERENCE_H

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qor_utils.h"

namespace dense_reference {

using Matrix = std::vector<std::vector<long double>>;  // zero-based, row-major

// Entries uniform in [-1, 1] plus n on the diagonal: strictly diagonally
// dominant, so the condition number stays below 3 in the max norm.
inline Matrix well_conditioned(int n, unsigned seed)
{
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  Matrix a(n, std::vector<long double>(n));
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      a[i][j] = static_cast<double>(entry(engine) + (i == j ? n : 0));
  return a;
}

// The determinant, and the solution of a x = b when b is given.
inline long double eliminate(Matrix a, std::vector<long double> *b = nullptr)
{
  int n = static_cast<int>(a.size());
  long double det = 1.0L;
  for (int k = 0; k < n; k++) {
    int pivot = k;
    for (int i = k + 1; i < n; i++)
      if (std::fabs(a[i][k]) > std::fabs(a[pivot][k]))
        pivot = i;
    if (pivot != k) {
      std::swap(a[pivot], a[k]);
      if (b != nullptr)
        std::swap((*b)[pivot], (*b)[k]);
      det = -det;
    }
    det *= a[k][k];
    for (int i = k + 1; i < n; i++) {
      long double factor = a[i][k] / a[k][k];
      for (int j = k; j < n; j++)
        a[i][j] -= factor * a[k][j];
      if (b != nullptr)
        (*b)[i] -= factor * (*b)[k];
    }
  }
  if (b != nullptr)
    for (int i = n - 1; i >= 0; i--) {
      long double sum = (*b)[i];
      for (int j = i + 1; j < n; j++)
        sum -= a[i][j] * (*b)[j];
      (*b)[i] = sum / a[i][i];
    }
  return det;
}

// A one-based matrix from qor_alloc_double_matrix, released on scope exit.
class OneBased {
public:
  OneBased(uint32_t rows, uint32_t cols) : m_rows(rows)
  {
    if (qor_alloc_double_matrix(&m_data, rows, cols) != 0)
      ADD_FAILURE() << "allocation failed";
  }
  explicit OneBased(const Matrix &a) : OneBased(a.size(), a.empty() ? 0 : a[0].size())
  {
    for (size_t i = 0; i < a.size(); i++)
      for (size_t j = 0; j < a[i].size(); j++)
        m_data[i + 1][j + 1] = static_cast<double>(a[i][j]);
  }
  ~OneBased() { qor_free_double_matrix(&m_data, m_rows); }
  OneBased(const OneBased &) = delete;
  OneBased &operator=(const OneBased &) = delete;
  double **get() { return m_data; }
  double *operator[](size_t i) { return m_data[i]; }

private:
  uint32_t m_rows;
  double **m_data = nullptr;
};

// What `action` writes on standard output.
inline std::string stdout_of(const std::function<void()> &action)
{
  fflush(stdout);
  testing::internal::CaptureStdout();
  action();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

}  // namespace dense_reference

#endif
