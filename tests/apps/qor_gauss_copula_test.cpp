/*
 * Tests qor_gauss_copula, the Gaussian copula density of a correlation matrix R at probabilities
 * u. It is checked against the closed form |R|^(-1/2) exp(-z'(R^-1 - I)z/2) computed in long
 * double, and its printed steps, refusals and process exits are also checked. Matrices are 1-based
 * through OneBased, and each u vector carries an unused element 0, so u[1..n] are the
 * probabilities. Every call goes through `density`, which captures what the routine prints.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DenseReference.h"
#include "NormalReference.h"
#include "qor_gauss_copula.h"
#include "qor_inverse_cdf.h"

namespace {

using dense_reference::Matrix;
using dense_reference::OneBased;
using dense_reference::stdout_of;

// A correlation matrix from a well-conditioned A: S = A A', scaled to a unit
// diagonal, rounded to double as the routine sees it.
Matrix correlation(int n, unsigned seed)
{
  // `r` is value-initialised to zeros by the vector constructor, so it can accumulate A A'
  // directly.
  Matrix a = dense_reference::well_conditioned(n, seed), r(n, std::vector<long double>(n));
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      for (int k = 0; k < n; k++)
        r[i][j] += a[i][k] * a[j][k];
  // Dividing each entry by the square root of its two diagonal entries makes the diagonal exactly
  // 1. Storing the double-rounded value gives the reference the same matrix the routine receives.
  Matrix out = r;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      out[i][j] = static_cast<double>(r[i][j] / std::sqrt(r[i][i] * r[j][j]));
  return out;
}

// The closed form |R|^(-1/2) exp(-1/2 z'(R^-1 - I) z), z from MPFR, R^-1 z
// and |R| by the test's own elimination.
long double closed_form(const Matrix &r, const std::vector<double> &u)
{
  // `solved` starts as z; the elimination replaces it with R^-1 z and returns |R|.
  size_t n = r.size();
  std::vector<long double> z(n), solved(n);
  for (size_t i = 0; i < n; i++)
    solved[i] = z[i] = normal_reference::quantile(u[i + 1]);
  long double det = dense_reference::eliminate(r, &solved);
  long double form = 0;
  // The sum z'(R^-1 z - z) equals z'(R^-1 - I)z, the exponent's quadratic form.
  for (size_t i = 0; i < n; i++)
    form += z[i] * (solved[i] - z[i]);
  return std::exp(-0.5L * form) / std::sqrt(det);
}

// Returns the density, and stores the printed text in `*out` when a string is given.
double density(OneBased &r, std::vector<double> &u, int n, int u_len, std::string *out = nullptr)
{
  double value = 0;
  std::string text = stdout_of([&] { value = qor_gauss_copula(r.get(), u.data(), n, u_len); });
  if (out != nullptr)
    *out = text;
  return value;
}

TEST(GaussCopulaTest, MatchesTheClosedForm)
{
  for (int n : {2, 3, 5, 8}) {
    Matrix r = correlation(n, 500 + n);
    OneBased matrix(r);
    // u[0] is never read and only pads the vector to 1-based indexing.
    std::vector<double> u(n + 1, 0.0);
    for (int i = 1; i <= n; i++)
      u[i] = 0.03 + 0.94 * i / (n + 1);
    long double expected = closed_form(r, u);
    // The ratio makes the 1e-12 bound relative to the density.
    EXPECT_NEAR(density(matrix, u, n, n) / expected, 1.0, 1e-12) << n;
    // R itself is not changed.
    for (int i = 1; i <= n; i++)
      for (int j = 1; j <= n; j++)
        ASSERT_EQ(matrix[i][j], static_cast<double>(r[i - 1][j - 1]));
  }
}

TEST(GaussCopulaTest, PrintsEachStep)
{
  // |R| = 1 - 0.25 = 0.75, so the printed root is 0.866025 and its reciprocal is 1.1547.
  OneBased r(Matrix{{1, 0.5}, {0.5, 1}});
  std::vector<double> u = {0, 0.5, 0.5};
  std::string out;
  double value = density(r, u, 2, 2, &out);
  // Both quantiles are 0, so the density is 1 / sqrt(0.75).
  EXPECT_NEAR(value, 1.0 / std::sqrt(0.75), 1e-15);
  const std::string head = "***Correlation Matrix:\n1,  0.5;\n0.5,  1;\n"
                           "***det_value: 0.75\n"
                           "***det squre root value: 0.866025\n"
                           "***det squre root reverse value : 1.1547\n"
                           "***Probablity values: \n 0.5,   0.5\n"
                           "***Inverse CDF Values:\n";
  // The head is compared exactly; later sections are only required to appear, because their
  // numbers depend on rounding in the printout.
  EXPECT_EQ(out.substr(0, head.size()), head);
  for (const char *title : {"***Inverse matrix of correlation matrix:\n", "***Inverse matrix - E:\n",
                            "***[Corr_Matrix - E] * [Inverse_cdf_Value] Result:\n",
                            "***Transpose result of inverse cdf:\n",
                            "***[Trans_inverse_cdf] * [Intermediate result Matrix]:\n",
                            "***exp power value: "})
    EXPECT_NE(out.find(title), std::string::npos) << title;
}

TEST(GaussCopulaTest, IdentityGivesExactlyOne)
{
  const int n = 3;
  OneBased r(Matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  std::vector<double> u = {0, 0.1, 0.7, 0.93};
  std::string out;
  EXPECT_EQ(density(r, u, n, n, &out), 1.0);
  EXPECT_NE(out.find("***Inverse matrix - E:\n0,  0,  0;\n0,  0,  0;\n0,  0,  0;\n"),
            std::string::npos);
  EXPECT_NE(out.find("***exp power value: -0\n"), std::string::npos);
}

TEST(GaussCopulaTest, SmallDeterminantIsRefused)
{
  // The pivot 0 of rows (1, 1), (1, 1) becomes 1e-20: the determinant -1e-20.
  OneBased r(Matrix{{1, 1}, {1, 1}});
  std::vector<double> u = {0, 0.5, 0.5};
  std::string out;
  // The refusal message goes to standard error, so it is captured separately from the printed
  // steps.
  testing::internal::CaptureStderr();
  double value = density(r, u, 2, 2, &out);
  std::string err = testing::internal::GetCapturedStderr();
  // The refused determinant yields INFINITY, and only the matrix is printed before the routine
  // stops.
  EXPECT_EQ(value, INFINITY);
  EXPECT_EQ(out, "***Correlation Matrix:\n1,  1;\n1,  1;\n");
  // The pattern allows an optional directory before the source file name.
  EXPECT_TRUE(testing::internal::RE::FullMatch(
      err, "Error==> \\[([^]]*/)?qor_gauss_copula\\.c:72\\]: Correlation matrix's Determinant value "
           "should > 0\n"))
      << err;
}

TEST(GaussCopulaTest, UnequalLengthsAreRefusedBeforeAnything)
{
  // A vector longer or shorter than the matrix would leave the first product
  // unset and let the second read past it.
  OneBased r(Matrix{{1, 0.2}, {0.2, 1}});
  std::vector<double> u = {0, 0.4, 0.6, 0.8};
  // Vector lengths of 3 and 1 against a 2 by 2 matrix both yield NaN and print only the product's
  // message.
  for (int u_len : {3, 1}) {
    std::string out;
    EXPECT_TRUE(std::isnan(density(r, u, 2, u_len, &out)));
    EXPECT_EQ(out, "multiplication is error!\n");
  }
}

TEST(GaussCopulaDeathTest, SingularRowAndBadProbabilityEndTheProcess)
{
  // A row of zeros makes the decomposition exit the process instead of substituting a small pivot.
  OneBased zero_row(Matrix{{1, 0.2}, {0, 0}});
  std::vector<double> u = {0, 0.4, 0.6};
  EXPECT_EXIT(qor_gauss_copula(zero_row.get(), u.data(), 2, 2), testing::ExitedWithCode(1),
              "Run-time error\\.\\.\\.\nSingular matrix in routine qor_ludcmp\n"
              "\\.\\.\\.now exiting to system\\.\\.\\.\n$");
  OneBased r(Matrix{{1, 0.2}, {0.2, 1}});
  // A probability of 1.5 reaches the quantile's domain check, which ends the process.
  std::vector<double> bad = {0, 0.4, 1.5};
  EXPECT_EXIT(qor_gauss_copula(r.get(), bad.data(), 2, 2), testing::ExitedWithCode(1),
              "invcdf's argument p\\[ = 1\\.5 \\] is not valid");
}

}  // namespace
