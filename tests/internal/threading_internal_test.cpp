/*
 * Checks the qor_jorl_thread_* wrappers around pthreads. Each returns success or failure and, on a
 * real error, appends an entry to the device's error list. The entry's message is "Orvane Error
 * #<code> on device <name> - <text>: " followed by strerror of the pthread result. The fixture
 * makes a handle named dev0 per test, and last_code and last_message read the entry at the list's
 * prev, the newest one.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "device_handle_internal.h"
#include "error_handling.h"
#include "threading_internal.h"

namespace {

class ThreadingTest : public ::testing::Test {
protected:
  void SetUp() override { device = qor_jorl_new_device_handle(nullptr, "dev0", nullptr); }
  void TearDown() override { qor_jorl_free_device_handle(device); }
  // Both helpers assume at least one error was reported; they are called only after a failing
  // wrapper.
  int last_code() { return static_cast<orvane_error_t *>(device->error_list.prev->data)->code; }
  std::string last_message()
  {
    return static_cast<orvane_error_t *>(device->error_list.prev->data)->message;
  }
  qor_device_handle_t *device;
};

TEST_F(ThreadingTest, TimedWaitTellsTimeoutFromFailure)
{
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  ASSERT_TRUE(qor_jorl_thread_mutex_init(device, &mutex, nullptr));
  ASSERT_TRUE(qor_jorl_thread_cond_init(device, &cond, nullptr));
  ASSERT_TRUE(qor_jorl_thread_mutex_lock(device, &mutex));
  struct timespec past = {0, 0};  // long gone: times out at once
  // A timeout is THREAD_FAIL and records no error, so callers can tell it from THREAD_ERROR.
  EXPECT_EQ(qor_jorl_thread_cond_timedwait(device, &cond, &mutex, &past), THREAD_FAIL);
  EXPECT_FALSE(qor_check_for_errors(device));
  struct timespec bad = {0, 2000000000L};  // nanoseconds out of range: EINVAL
  EXPECT_EQ(qor_jorl_thread_cond_timedwait(device, &cond, &mutex, &bad), THREAD_ERROR);
  ASSERT_TRUE(qor_check_for_errors(device));
  EXPECT_EQ(last_code(), 543);
  EXPECT_EQ(last_message(), std::string("Orvane Error #543 on device dev0 - Failed to wait on "
                                        "condition variable: ") + strerror(EINVAL));
  // Unlocked before destruction, since POSIX leaves destroying a locked mutex undefined.
  ASSERT_TRUE(qor_jorl_thread_mutex_unlock(device, &mutex));
  pthread_cond_destroy(&cond);
  pthread_mutex_destroy(&mutex);
}

void *return_arg(void *arg) { return arg; }

TEST_F(ThreadingTest, CreateJoinAndFailedJoin)
{
  pthread_t thread;
  int token = 0;
  // return_arg hands back its argument, so the joined result must be &token.
  ASSERT_TRUE(qor_jorl_thread_create(device, &thread, nullptr, return_arg, &token));
  void *result = nullptr;
  ASSERT_TRUE(qor_jorl_thread_join(device, thread, &result));
  EXPECT_EQ(result, &token);
  // Joining oneself is refused with EDEADLK.
  EXPECT_FALSE(qor_jorl_thread_join(device, pthread_self(), nullptr));
  // Join failures report 541, timed waits 543.
  EXPECT_EQ(last_code(), 541);
  EXPECT_EQ(last_message(), std::string("Orvane Error #541 on device dev0 - Failed to join "
                                        "thread: ") + strerror(EDEADLK));
}

// An error-checking mutex, released at the end of the scope.
class ErrorCheckingMutex {
public:
  ErrorCheckingMutex()
  {
    pthread_mutexattr_init(&m_attr);
    pthread_mutexattr_settype(&m_attr, PTHREAD_MUTEX_ERRORCHECK);
    // The attribute object is kept as a member and destroyed only after the mutex.
    pthread_mutex_init(&m_mutex, &m_attr);
  }
  ~ErrorCheckingMutex()
  {
    pthread_mutex_destroy(&m_mutex);
    pthread_mutexattr_destroy(&m_attr);
  }
  ErrorCheckingMutex(const ErrorCheckingMutex &) = delete;
  ErrorCheckingMutex &operator=(const ErrorCheckingMutex &) = delete;
  pthread_mutex_t *get() { return &m_mutex; }

private:
  pthread_mutexattr_t m_attr;
  pthread_mutex_t m_mutex;
};

TEST_F(ThreadingTest, FailedLockReports542)
{
  // Locking an error-checking mutex the thread already holds is refused
  // with EDEADLK before anything changes, which ThreadSanitizer accepts.
  ErrorCheckingMutex mutex;
  ASSERT_TRUE(qor_jorl_thread_mutex_lock(device, mutex.get()));
  EXPECT_FALSE(qor_jorl_thread_mutex_lock(device, mutex.get()));
  // Lock and unlock failures share code 542 and differ only in the text and the errno.
  EXPECT_EQ(last_code(), 542);
  EXPECT_EQ(last_message(), std::string("Orvane Error #542 on device dev0 - Failed to lock "
                                        "mutex: ") + strerror(EDEADLK));
  EXPECT_TRUE(qor_jorl_thread_mutex_unlock(device, mutex.get()));
}

TEST_F(ThreadingTest, FailedUnlockReports542)
{
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "unlocks a mutex it does not hold, which ThreadSanitizer reports as a bug; "
                  "FailedLockReports542 covers the report";
#endif
  // An error-checking mutex refuses an unlock by a thread that does not hold it.
  ErrorCheckingMutex mutex;
  EXPECT_FALSE(qor_jorl_thread_mutex_unlock(device, mutex.get()));
  EXPECT_EQ(last_code(), 542);
  EXPECT_EQ(last_message(), std::string("Orvane Error #542 on device dev0 - Failed to unlock "
                                        "mutex: ") + strerror(EPERM));
}

}  // namespace
