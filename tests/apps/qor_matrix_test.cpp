/*
 * Tests the 1-based routines of qor_matrix. qor_ludcmp decomposes a matrix into a separate LU
 * matrix and records row exchanges in indx and their parity in d. qor_det_matrix,
 * qor_inverse_matrix and qor_lubksb take those outputs, so they must be given a decomposition from
 * qor_ludcmp. Offset vectors, product, transpose, identity subtraction and the comparison printout
 * are checked too, and fatal errors are checked as process exits with status 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DenseReference.h"
#include "qor_matrix.h"

namespace {

using dense_reference::Matrix;
using dense_reference::OneBased;
using dense_reference::stdout_of;

// Holds the outputs of one qor_ludcmp call.
struct Decomposition {
  // `indx` has n+1 slots so that the 1-based entries 1..n can be written; slot 0 stays unused.
  explicit Decomposition(int n) : lu(n, n), indx(n + 1) {}
  OneBased lu;
  std::vector<int> indx;
  double d = 0;
};

TEST(QorMatrixTest, DecompositionRebuildsThePermutedMatrix)
{
  for (int n = 1; n <= 8; n++) {
    SCOPED_TRACE(n);
    Matrix a = dense_reference::well_conditioned(n, 300 + n);
    OneBased input(a);
    Decomposition dec(n);
    // The decomposition is written to `dec.lu`, leaving `input` unchanged, as checked below.
    qor_ludcmp(input.get(), dec.lu.get(), n, dec.indx.data(), &dec.d);
    // The input stays as it was.
    for (int i = 1; i <= n; i++)
      for (int j = 1; j <= n; j++)
        ASSERT_EQ(input[i][j], static_cast<double>(a[i - 1][j - 1]));
    // Apply the recorded exchanges to A in turn, then compare with L U.
    Matrix permuted = a;
    int exchanges = 0;
    // indx[j] names the row exchanged with row j at step j. Replaying the exchanges in order 1..n
    // rebuilds the row order L U describes, and counting them gives the permutation's sign.
    for (int j = 1; j <= n; j++)
      if (dec.indx[j] != j) {
        std::swap(permuted[j - 1], permuted[dec.indx[j] - 1]);
        exchanges++;
      }
    for (int i = 1; i <= n; i++)
      for (int j = 1; j <= n; j++) {
        long double sum = 0;
        // L has a unit diagonal that is not stored, so its (i, i) factor is taken as 1. U occupies
        // the diagonal and above, which limits k to min(i, j).
        for (int k = 1; k <= std::min(i, j); k++)
          sum += (k == i ? 1.0L : dec.lu[i][k]) * dec.lu[k][j];
        EXPECT_NEAR(sum, permuted[i - 1][j - 1], 1e-13) << i << " " << j;
      }
    // The determinant: the product of the pivots with the permutation's sign,
    // and the eliminated reference.
    long double pivots = exchanges % 2 == 0 ? 1.0L : -1.0L;
    for (int i = 1; i <= n; i++)
      pivots *= dec.lu[i][i];
    // The determinant must match the signed product of the pivots to 1e-15, and the independent
    // elimination to 1e-13.
    double det = qor_det_matrix(dec.lu.get(), dec.d, n);
    EXPECT_NEAR(det / pivots, 1.0, 1e-15);
    EXPECT_NEAR(det / dense_reference::eliminate(a), 1.0, 1e-13);
  }
}

TEST(QorMatrixTest, InverseAndSolveFromTheDecomposition)
{
  // Condition below 3: A A^-1 - I and the solve's error stay within 1e-13.
  for (int n = 1; n <= 8; n++) {
    SCOPED_TRACE(n);
    Matrix a = dense_reference::well_conditioned(n, 400 + n);
    OneBased input(a), inverse(n, n);
    Decomposition dec(n);
    qor_ludcmp(input.get(), dec.lu.get(), n, dec.indx.data(), &dec.d);
    qor_inverse_matrix(dec.lu.get(), inverse.get(), dec.indx.data(), n);
    for (int i = 1; i <= n; i++)
      for (int j = 1; j <= n; j++) {
        long double sum = 0;
        for (int k = 1; k <= n; k++)
          sum += a[i - 1][k - 1] * inverse[k][j];
        EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-13);
      }
    std::vector<long double> b(n);
    // `x` is 1-based, with a right-hand side of i - 2.5 (for example -2.5, -1.5, -0.5 for n = 3).
    // qor_lubksb overwrites it with the solution, just as `eliminate` overwrites `b`.
    std::vector<double> x(n + 1, 0.0);
    for (int i = 0; i < n; i++)
      x[i + 1] = b[i] = i - 2.5;
    qor_lubksb(dec.lu.get(), n, dec.indx.data(), x.data());
    dense_reference::eliminate(a, &b);
    for (int i = 0; i < n; i++)
      EXPECT_NEAR(x[i + 1], b[i], 1e-13);
  }
}

TEST(QorMatrixTest, SmallPivotIsReplaced)
{
  // Rows (1, 1), (1, 1): the later row wins the tie at column 1, the second
  // pivot 0 becomes 1e-20, so the determinant is -1e-20.
  OneBased input(Matrix{{1, 1}, {1, 1}});
  Decomposition dec(2);
  qor_ludcmp(input.get(), dec.lu.get(), 2, dec.indx.data(), &dec.d);
  // With equal rows, the later row wins the tie at column 1, so indx[1] = 2. One exchange gives d
  // = -1, and the zero second pivot is stored as 1e-20.
  EXPECT_EQ(dec.indx[1], 2);
  EXPECT_EQ(dec.indx[2], 2);
  EXPECT_EQ(dec.d, -1.0);
  EXPECT_EQ(dec.lu[2][2], 1e-20);
  EXPECT_EQ(qor_det_matrix(dec.lu.get(), dec.d, 2), -1e-20);
}

TEST(QorMatrixTest, ErrorsEndTheProcess)
{
  // Here the nonzero pivot 1e-9 ends the process as singular instead of being replaced as in the
  // test above.
  OneBased input(Matrix{{1, 2}, {0, 1e-9}});
  Decomposition dec(2);
  EXPECT_EXIT(qor_ludcmp(input.get(), dec.lu.get(), 2, dec.indx.data(), &dec.d),
              testing::ExitedWithCode(1),
              "^Run-time error\\.\\.\\.\nSingular matrix in routine qor_ludcmp\n"
              "\\.\\.\\.now exiting to system\\.\\.\\.\n$");
  // Bounds 5..3 exit with the allocation message, while the empty range 10..9 below allocates.
  EXPECT_EXIT(qor_vector(5, 3), testing::ExitedWithCode(1),
              "^Run-time error\\.\\.\\.\nallocation failure in vector\\(\\)\n"
              "\\.\\.\\.now exiting to system\\.\\.\\.\n$");
}

TEST(QorMatrixTest, OffsetVectorsAddressTheirBounds)
{
  for (auto bounds : {std::pair<int64_t, int64_t>{1, 5}, {-3, 2}, {10, 9}}) {
    double *v = qor_vector(bounds.first, bounds.second);
    // Each vector is addressed from one below its lower bound through its upper bound; for bounds
    // 1..5 that is v[0] to v[5].
    for (int64_t i = bounds.first - 1; i <= bounds.second; i++)
      v[i] = static_cast<double>(i);
    for (int64_t i = bounds.first - 1; i <= bounds.second; i++)
      EXPECT_EQ(v[i], static_cast<double>(i));
    qor_free_vector(v, bounds.first, bounds.second);
  }
}

TEST(QorMatrixTest, ProductAndItsRefusals)
{
  OneBased a(Matrix{{1, 2, 3}, {4, 5, 6}}), b(Matrix{{7, 8}, {9, 10}, {11, 12}});
  OneBased c(2, 2);
  // A 2 by 3 times 3 by 2 product into a 2 by 2 result prints nothing.
  EXPECT_EQ(stdout_of([&] { qor_mul_matrix(a.get(), b.get(), c.get(), 2, 3, 3, 2, 2, 2); }), "");
  // By hand: (1*7 + 2*9 + 3*11, 1*8 + 2*10 + 3*12; 4*7 + 5*9 + 6*11, ...).
  EXPECT_EQ(std::vector<double>({c[1][1], c[1][2], c[2][1], c[2][2]}),
            (std::vector<double>{58, 64, 139, 154}));
  struct Case {
    int ar, ac, br, bc;
  } refused[] = {{2, 3, 2, 2}, {0, 3, 3, 2}, {2, 3, 3, 0}, {-1, 3, 3, 2}};
  for (const Case &r : refused) {
    // Presetting to -7 shows that a refused product leaves the result untouched.
    c[1][1] = c[1][2] = c[2][1] = c[2][2] = -7;
    EXPECT_EQ(stdout_of([&] {
                qor_mul_matrix(a.get(), b.get(), c.get(), r.ar, r.ac, r.br, r.bc, 2, 2);
              }),
              "multiplication is error!\n");
    EXPECT_EQ(std::vector<double>({c[1][1], c[1][2], c[2][1], c[2][2]}),
              (std::vector<double>(4, -7)));
  }
}

TEST(QorMatrixTest, TransposeAndIdentitySubtraction)
{
  OneBased m(Matrix{{1, 2}, {3, 4}}), t(2, 2);
  qor_transpose_matrix(m.get(), t.get(), 2);
  EXPECT_EQ(std::vector<double>({t[1][1], t[1][2], t[2][1], t[2][2]}),
            (std::vector<double>{1, 3, 2, 4}));
  // This works in place: the diagonal 1 and 4 become 0 and 3, and the off-diagonal entries stay.
  qor_minus_identity_matrix(m.get(), 2);
  EXPECT_EQ(std::vector<double>({m[1][1], m[1][2], m[2][1], m[2][2]}),
            (std::vector<double>{0, 2, 3, 3}));
}

TEST(QorMatrixTest, ComparisonReportsDifferencesAbove1e10)
{
  // A difference of exactly 1e-10 counts as equal, and so does NaN, since no comparison with NaN
  // is true. 3e-10 is reported with ten decimals.
  struct Case {
    double a12, b12;
    const char *output;
  } cases[] = {
      {0.0, 1e-10, "a and b is equal\n"},
      {0.0, NAN, "a and b is equal\n"},
      {0.5, 0.5 + 3e-10,
       "[i=1, j = 2]: a = 0.5000000000, b = 0.5000000003, err=0.0000000003\n"
       "a and b is not equal\n"},
  };
  for (const Case &c : cases) {
    OneBased a(Matrix{{1, c.a12}, {3, 4}}), b(Matrix{{1, c.b12}, {3, 4}});
    EXPECT_EQ(stdout_of([&] { is_matrix_equal(a.get(), b.get(), 2); }), c.output);
  }
  OneBased a(Matrix{{1, 2}, {3, 4}}), b(Matrix{{2, 2}, {3, 3}});
  // Every differing element is printed in row order before the verdict.
  EXPECT_EQ(stdout_of([&] { is_matrix_equal(a.get(), b.get(), 2); }),
            "[i=1, j = 1]: a = 1.0000000000, b = 2.0000000000, err=1.0000000000\n"
            "[i=2, j = 2]: a = 4.0000000000, b = 3.0000000000, err=1.0000000000\n"
            "a and b is not equal\n");
}

}  // namespace
