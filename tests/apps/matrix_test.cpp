/*
 * Tests the row-major matrix routines (determinant, in-place inverse, transpose and the `__main`
 * self-test) against hand-worked values and a long-double elimination reference. Each Matrix of
 * long double rows is flattened by `block` into contiguous doubles before a routine sees it.
 * Printed text is captured with `stdout_of` and compared exactly, except for the inverse's
 * numbers, which are parsed and compared within a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "DenseReference.h"
#include "matrix.h"

namespace {

using dense_reference::Matrix;
using dense_reference::stdout_of;

// Flattens row by row, so element (i, j) of an n by n matrix lands at i*n+j, the layout the
// routines index; each long double is rounded to double. For example, {{1,2},{3,4}} becomes
// {1,2,3,4}.
std::vector<double> block(const Matrix &a)
{
  std::vector<double> out;
  for (const auto &row : a)
    for (long double x : row)
      out.push_back(static_cast<double>(x));
  return out;
}

TEST(MatrixTest, DeterminantMatchesElimination)
{
  EXPECT_EQ(matrix_determinant(std::vector<double>{-4.5}.data(), 1), -4.5);
  // An order of 0 with no data gives a determinant of 0.0, not 1.
  EXPECT_EQ(matrix_determinant(nullptr, 0), 0.0);
  // Worked out by hand: 1*(2-4) - 0 + 1*(4-4) = -2.
  EXPECT_DOUBLE_EQ(matrix_determinant(std::vector<double>{1, 0, 1, 1, 2, 1, 2, 4, 1}.data(), 3),
                   -2.0);
  for (int n = 2; n <= 7; n++) {
    Matrix a = dense_reference::well_conditioned(n, 100 + n);
    long double reference = dense_reference::eliminate(a);
    // Dividing by the reference makes the 1e-13 bound relative, so it holds however large the
    // determinant grows with n; `<< n` names the failing order.
    EXPECT_NEAR(matrix_determinant(block(a).data(), n) / reference, 1.0, 1e-13) << n;
  }
}

TEST(MatrixTest, InverseTimesMatrixIsIdentity)
{
  // For these matrices (condition below 3) every element of A A^-1 - I
  // stays within 1e-13, a few hundred units of the double's precision.
  for (int n = 1; n <= 8; n++) {
    Matrix a = dense_reference::well_conditioned(n, 200 + n);
    std::vector<double> inverse = block(a);
    // The inverse overwrites the flattened copy in place and returns 1 on success; `a` keeps the
    // long-double original for the product check below.
    ASSERT_EQ(matrix_inverse(inverse.data(), n), 1);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        long double sum = 0;
        for (int k = 0; k < n; k++)
          sum += a[i][k] * inverse[k * n + j];
        EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-13) << n << " " << i << " " << j;
      }
  }
}

TEST(MatrixTest, InverseRefusals)
{
  // The expected results are 1 for an inverted matrix and 0 for a refusal, together with the exact
  // text printed. A diagonal of 1e-8 and -1e-8 is refused, while 2e-8 with 1 is inverted. An order
  // of -1 prints the memory message, and an order of 0 succeeds silently.
  struct Case {
    std::vector<double> m;
    int n;
    int result;
    const char *output;
  } cases[] = {
      {{0, 0, 0, 0}, 2, 0, "invers is not availble!\n"},
      {{1e-8, 0, 0, -1e-8}, 2, 0, "invers is not availble!\n"},
      {{2e-8, 0, 0, 1}, 2, 1, ""},
      {{1, 2, 2, 4}, 2, 0, "invers is not availble!\n"},
      {{}, -1, 0, "out of memory!\n"},
      {{}, 0, 1, ""},
  };
  for (Case &c : cases) {
    // Starting at -1 makes a call that never assigned `result` fail the second check for every
    // case.
    int result = -1;
    EXPECT_EQ(stdout_of([&] { result = matrix_inverse(c.m.data(), c.n); }), c.output);
    EXPECT_EQ(result, c.result);
  }
}

TEST(MatrixTest, TransposeOfARectangle)
{
  const double a[] = {1, 2, 3, 4, 5, 6};  // 2 by 3
  double t[6];
  // `a` has 2 rows of 3, and `t` receives 3 rows of 2, so a[i*3+j] goes to t[j*2+i]. For example,
  // the 2 at a[0*3+1] lands at t[1*2+0] = t[2].
  matrix_transpose(a, t, 2, 3);
  EXPECT_EQ(std::vector<double>(t, t + 6), (std::vector<double>{1, 4, 2, 5, 3, 6}));
}

TEST(MatrixTest, SelfTestPrintsItsSteps)
{
  int result = -1;
  // The self-test works on the same 3 by 3 matrix as the hand-worked determinant above, printing
  // the input, the determinant, the transpose and the inverse.
  std::string out = stdout_of([&] { result = __main(); });
  EXPECT_EQ(result, 0);
  const std::string head = "Input matrix: \n1 0 1 \n1 2 1 \n2 4 1 \nresult = -2\n"
                           "transpost maxtrix:\n1 1 2 \n0 2 4 \n1 1 1 \nInverse result: \n";
  // Only the fixed text up to the inverse is compared character by character; the nine inverse
  // entries are read back as numbers.
  ASSERT_EQ(out.substr(0, head.size()), head);
  // The inverse by cofactors: [1 -2 1; -0.5 0.5 0; 0 2 -1].
  std::istringstream rest(out.substr(head.size()));
  const double expected[] = {1, -2, 1, -0.5, 0.5, 0, 0, 2, -1};
  for (double e : expected) {
    double x;
    // The ASSERT stops the test if fewer than nine numbers follow the head.
    ASSERT_TRUE(rest >> x);
    EXPECT_NEAR(x, e, 1e-12);
  }
}

}  // namespace
