/*
 * Thin wrappers over POSIX threads that report failures into a device
 * handle's error list (codes 539 to 543). The handle is only written when a
 * call fails, by the thread that made the call.
 */
#ifndef THREADING_INTERNAL_H
#define THREADING_INTERNAL_H

#include <pthread.h>
#include <stdbool.h>
#include <time.h>

#include "qor_device_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  THREAD_SUCCESS = 0,
  THREAD_FAIL = 1, /* timed out */
  THREAD_ERROR = 2
} thread_attempt_t;

/* Each returns true on success; on failure records "Failed to %s: %s" with
   the action and the system's text of the error number, and returns false. */
bool qor_jorl_thread_mutex_init(qor_device_handle_t *device, pthread_mutex_t *mutex,
                                const pthread_mutexattr_t *attr);
bool qor_jorl_thread_cond_init(qor_device_handle_t *device, pthread_cond_t *cond,
                               const pthread_condattr_t *attr);
bool qor_jorl_thread_create(qor_device_handle_t *device, pthread_t *thread,
                            const pthread_attr_t *attr, void *(*start)(void *),
                            void *arg);
bool qor_jorl_thread_join(qor_device_handle_t *device, pthread_t thread, void **value);
bool qor_jorl_thread_mutex_lock(qor_device_handle_t *device, pthread_mutex_t *mutex);
bool qor_jorl_thread_mutex_unlock(qor_device_handle_t *device, pthread_mutex_t *mutex);
/* THREAD_SUCCESS, THREAD_FAIL on time-out (nothing recorded), or
   THREAD_ERROR after recording error 543. */
thread_attempt_t qor_jorl_thread_cond_timedwait(qor_device_handle_t *device,
                                                pthread_cond_t *cond,
                                                pthread_mutex_t *mutex,
                                                const struct timespec *abstime);

#ifdef __cplusplus
}
#endif

#endif
