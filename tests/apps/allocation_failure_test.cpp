// Allocation failures of the copula mathematics, made by failing the n-th
// malloc of the units (the program links with --wrap=malloc,--wrap=free).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "qor_gauss_copula.h"
#include "qor_utils.h"

extern "C" void *__real_malloc(size_t size);
extern "C" void __real_free(void *pointer);

namespace {

// While armed: the malloc numbered fail_at fails, and live counts the
// blocks allocated and not yet released.
struct FailingMalloc {
  bool armed = false;
  int calls = 0;
  int fail_at = 0;
  long live = 0;
} failing;

void arm(int fail_at) { failing = FailingMalloc{true, 0, fail_at, 0}; }

}  // namespace

extern "C" void *__wrap_malloc(size_t size)
{
  if (!failing.armed)
    return __real_malloc(size);
  if (++failing.calls == failing.fail_at)
    return nullptr;
  void *pointer = __real_malloc(size);
  if (pointer != nullptr)
    failing.live++;
  return pointer;
}

extern "C" void __wrap_free(void *pointer)
{
  if (failing.armed && pointer != nullptr)
    failing.live--;
  __real_free(pointer);
}

namespace {

TEST(AllocationFailureTest, MatrixAllocationReleasesWhatItHadAllocated)
{
  // Call 1 is the row table (message line 25), calls 2 to 5 the rows 0 to 3
  // (line 34).
  for (int k = 1; k <= 5; k++) {
    SCOPED_TRACE(k);
    double **m = reinterpret_cast<double **>(&failing);  // anything but NULL
    testing::internal::CaptureStderr();
    arm(k);
    int result = qor_alloc_double_matrix(&m, 3, 2);
    failing.armed = false;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(failing.live, 0);
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        err, std::string("\\[([^]]*/)?qor_utils\\.c:") + (k == 1 ? "25" : "34") +
                 "\\]: Memory allocation failed\\.\n"))
        << err;
  }
}

// The outcome of one density evaluation in a child process whose malloc
// number k fails: 0 when it returned NaN with nothing left allocated, 1 when
// it ended the process with status 1, 2 when it returned a density.
int density_outcome(int k)
{
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    double **r;
    if (qor_alloc_double_matrix(&r, 2, 2) != 0)
      _exit(9);
    r[1][1] = r[2][2] = 1.0;
    r[1][2] = r[2][1] = 0.3;
    double u[] = {0, 0.2, 0.7};
    arm(k);
    double value = qor_gauss_copula(r, u, 2, 2);
    failing.armed = false;
    fflush(nullptr);
    if (!std::isnan(value))
      _exit(2);
    _exit(failing.live == 0 ? 0 : 8);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(AllocationFailureTest, DensityFailsCleanlyAtEveryAllocation)
{
  // Its own work space (six matrices and the permutation) comes first: a
  // failure there returns NaN with everything released. Then come the work
  // vectors of the decomposition and of the inverse, whose failure ends the
  // process with status 1; after them the density is computed.
  std::vector<int> outcomes;
  for (int k = 1; k < 200; k++) {
    outcomes.push_back(density_outcome(k));
    if (outcomes.back() == 2)
      break;
  }
  std::vector<int> expected(outcomes.size() >= 3 ? outcomes.size() - 3 : 0, 0);
  expected.insert(expected.end(), {1, 1, 2});
  EXPECT_EQ(outcomes, expected);
  EXPECT_GE(outcomes.size(), 20u);
}

}  // namespace
