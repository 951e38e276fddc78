/*
 * Tests the qor_utils helpers: matrix allocation and release, printing formats, random probability
 * and correlation values, the fixed copula input, the self-test's output, and the exit on a null
 * buffer. The random tests share rand()'s global state. Each one seeds it, records the draws, then
 * reseeds so the function under test consumes exactly that sequence and its results can be
 * replayed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "DenseReference.h"
#include "qor_utils.h"

namespace {

using dense_reference::Matrix;
using dense_reference::OneBased;
using dense_reference::stdout_of;

TEST(QorUtilsTest, AllocationAndRelease)
{
  double **m = nullptr;
  // Both bounds are inclusive, so (0, 0) still yields one usable element, m[0][0].
  ASSERT_EQ(qor_alloc_double_matrix(&m, 0, 0), 0);
  ASSERT_NE(m, nullptr);
  m[0][0] = 1.0;
  // Release takes the row count and sets the caller's pointer to null, which is why a second
  // release is harmless.
  qor_free_double_matrix(&m, 0);
  EXPECT_EQ(m, nullptr);
  // Releasing what is already released does nothing.
  qor_free_double_matrix(&m, 0);
  EXPECT_EQ(m, nullptr);
  ASSERT_EQ(qor_alloc_double_matrix(&m, 3, 4), 0);
  // The loops use <= because (3, 4) allocates rows 0..3 and columns 0..4; the last cell holds 3 *
  // 10 + 4 = 34.
  for (int i = 0; i <= 3; i++)
    for (int j = 0; j <= 4; j++)
      m[i][j] = i * 10 + j;
  EXPECT_EQ(m[3][4], 34);
  qor_free_double_matrix(&m, 3);
  EXPECT_EQ(m, nullptr);
}

TEST(QorUtilsTest, PrintingLayouts)
{
  OneBased m(Matrix{{1, 2.5, -3}, {4e-7, 5, 6}});
  EXPECT_EQ(stdout_of([&] { print_matrix(m.get(), 2, 3, "M"); }),
            "***M:\n1,  2.5,  -3;\n4e-07,  5,  6;\n");
  // Zero columns still print a ";" line for each row, while zero rows print only the title.
  EXPECT_EQ(stdout_of([&] { print_matrix(m.get(), 2, 0, "Empty rows"); }),
            "***Empty rows:\n;\n;\n");
  EXPECT_EQ(stdout_of([&] { print_matrix(m.get(), 0, 3, "None"); }), "***None:\n");
  EXPECT_EQ(stdout_of([] { print_value(0.866025403784, "det squre root value"); }),
            "***det squre root value: 0.866025\n");
  std::vector<double> v = {99, 0.25, 12345.5, 1};
  // Only indices 1..n are printed, so v[0] (99) never appears.
  EXPECT_EQ(stdout_of([&] { print_vector(v.data(), 3, "Probablity values"); }),
            "***Probablity values: \n0.25,  12345.5,     1\n");
  EXPECT_EQ(stdout_of([&] { print_vector(v.data(), 0, "none"); }), "***none: \n\n");
}

TEST(QorUtilsTest, RandomProbabilities)
{
  // (rand() % 1000000 + 1) / 1000001 per element, from the same sequence.
  srand(7);
  std::vector<int> draws;
  for (int i = 0; i < 6; i++)
    draws.push_back(rand());
  srand(7);
  std::vector<double> buffer(6, -1.0);
  gen_rand_probability(buffer.data(), 5);
  // Index 0 is never written; only indices 1..n receive draws.
  EXPECT_EQ(buffer[0], -1.0);
  for (int i = 1; i <= 5; i++) {
    // A draw of 0 gives 1/1000001 and a draw of 999999 gives 1000000/1000001, so every value lies
    // strictly between 0 and 1.
    EXPECT_DOUBLE_EQ(buffer[i], (draws[i - 1] % 1000000 + 1) / 1000001.0);
    EXPECT_GT(buffer[i], 0.0);
    EXPECT_LT(buffer[i], 1.0);
  }
  EXPECT_EQ(rand(), draws[5]);  // one draw per element
  // No element, no draw.
  srand(7);
  gen_rand_probability(buffer.data(), 0);
  gen_rand_probability(buffer.data(), -4);
  EXPECT_EQ(rand(), draws[0]);
}

TEST(QorUtilsTest, RandomCorrelationValuesAreSymmetric)
{
  srand(11);
  std::vector<int> draws;
  for (int i = 0; i < 17; i++)
    draws.push_back(rand());
  srand(11);
  OneBased m(4, 4);
  gen_correlation_maxtrix_value(m.get(), 4);
  for (int i = 1; i <= 4; i++)
    for (int j = 1; j <= 4; j++) {
      EXPECT_EQ(m[i][j], m[j][i]);
      EXPECT_GE(m[i][j], 1);
      EXPECT_LE(m[i][j], 5);
      // Row-major visits; a pair keeps the draw of its second visit, made
      // when the outer index is the larger one.
      int i_outer = std::max(i, j), j_inner = std::min(i, j);
      // For example, m[1][2] keeps draw (2 - 1) * 4 + (1 - 1) = 4, the one made when the outer
      // index was 2 and the inner was 1.
      EXPECT_EQ(m[i][j], draws[(i_outer - 1) * 4 + (j_inner - 1)] % 5 + 1);
    }
  // A 4 x 4 matrix uses 16 draws, so the next rand() call returns the 17th.
  EXPECT_EQ(rand(), draws[16]);
}

TEST(QorUtilsTest, FixedInput)
{
  OneBased m(3, 3);
  std::vector<double> u(4, -1);
  init_copula_input(m.get(), u.data());
  EXPECT_EQ(std::vector<double>({m[1][1], m[1][2], m[1][3], m[2][1], m[2][2], m[2][3], m[3][1],
                                 m[3][2], m[3][3]}),
            (std::vector<double>{1, 0, 1, 2, 1, 0, -3, 2, -5}));
  EXPECT_EQ(u, (std::vector<double>{0, 0.25, 0.36, 0.47}));
}

TEST(QorUtilsTest, SelfTestPrintsElevenRows)
{
  std::string out = stdout_of([] { EXPECT_EQ(main_utils(0, nullptr), 0); });
  int rows = 0;
  // Splits the output at each '\n'; any text after the last newline is not counted as a row.
  for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = out.substr(start, end - start);
    EXPECT_EQ(line.size(), 21u * 4) << line;  // 21 values of "%3g "
    rows++;
  }
  EXPECT_EQ(rows, 11);
}

TEST(QorUtilsDeathTest, NullBuffersEndTheProcess)
{
  EXPECT_EXIT(gen_rand_probability(nullptr, 3), testing::ExitedWithCode(1),
              "^\\[([^]]*/)?qor_utils\\.c:107\\]: gen_rand_probability: buffer is NULL\n$");
  EXPECT_EXIT(gen_correlation_maxtrix_value(nullptr, 3), testing::ExitedWithCode(1),
              "^\\[([^]]*/)?qor_utils\\.c:127\\]: gen_rand_probability: buffer is NULL\n$");
}

}  // namespace
