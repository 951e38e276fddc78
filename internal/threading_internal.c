/*
 * Wraps the POSIX thread calls so that a failure is recorded in the device handle's error list and
 * the caller only sees a bool. POSIX thread calls return their error number rather than setting
 * errno, so check passes that number straight to strerror. The timed wait keeps a time-out apart
 * from real failures and records nothing for it.
 */
#include "threading_internal.h"

#include <errno.h>
#include <string.h>

#include "error_handling_internal.h"

/* Reports a failed POSIX call; true when `result` is success. */
static bool check(qor_device_handle_t *device, int result, int code, const char *action)
{
  /* Zero is POSIX success; any other result is itself the error number. */
  if (result == 0)
    return true;
  /* __LINE__ is the line inside check, so every wrapper reports the same location and only the
     action text tells them apart. */
  qor_jorl_report_error(device, "threading_internal", __LINE__, code, "Failed to %s: %s",
                        action, strerror(result));
  return false;
}

bool qor_jorl_thread_mutex_init(qor_device_handle_t *device, pthread_mutex_t *mutex,
                                const pthread_mutexattr_t *attr)
{
  return check(device, pthread_mutex_init(mutex, attr), QOR_ERR_THREAD_INIT, "initialise mutex");
}

bool qor_jorl_thread_cond_init(qor_device_handle_t *device, pthread_cond_t *cond,
                               const pthread_condattr_t *attr)
{
  return check(device, pthread_cond_init(cond, attr), QOR_ERR_THREAD_INIT,
               "initialise condition variable");
}

bool qor_jorl_thread_create(qor_device_handle_t *device, pthread_t *thread,
                            const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
  return check(device, pthread_create(thread, attr, start, arg), QOR_ERR_THREAD_CREATE,
               "create thread");
}

bool qor_jorl_thread_join(qor_device_handle_t *device, pthread_t thread, void **value)
{
  return check(device, pthread_join(thread, value), QOR_ERR_THREAD_JOIN, "join thread");
}

bool qor_jorl_thread_mutex_lock(qor_device_handle_t *device, pthread_mutex_t *mutex)
{
  return check(device, pthread_mutex_lock(mutex), QOR_ERR_THREAD_LOCK, "lock mutex");
}

bool qor_jorl_thread_mutex_unlock(qor_device_handle_t *device, pthread_mutex_t *mutex)
{
  return check(device, pthread_mutex_unlock(mutex), QOR_ERR_THREAD_LOCK, "unlock mutex");
}

thread_attempt_t qor_jorl_thread_cond_timedwait(qor_device_handle_t *device,
                                                pthread_cond_t *cond,
                                                pthread_mutex_t *mutex,
                                                const struct timespec *abstime)
{
  /* On success and on time-out the mutex is held again on return, so the caller must unlock it in
     both cases. */
  int result = pthread_cond_timedwait(cond, mutex, abstime);
  if (result == 0)
    return THREAD_SUCCESS;
  /* ETIMEDOUT means abstime passed, measured against the condition variable's clock. */
  if (result == ETIMEDOUT)
    return THREAD_FAIL;
  qor_jorl_report_error(device, "threading_internal", __LINE__, QOR_ERR_THREAD_WAIT,
                        "Failed to wait on condition variable: %s", strerror(result));
  return THREAD_ERROR;
}
