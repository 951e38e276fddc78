/* The program's own pthread_key_create (thread_exit_hook.h). */
#define _GNU_SOURCE

#include "thread_exit_hook.h"

#include <pthread.h>
#include <stdatomic.h>

typedef void (*destructor_fn)(void *);

/* Each wrapped destructor has a wrapper of its own, which knows its slot. */
enum { SLOTS = 32 };
static destructor_fn destructors[SLOTS];
static atomic_int slots_used;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int armed;
static pthread_t armed_thread;
static int held;
static int released;

static void hold_if_armed(void)
{
  pthread_mutex_lock(&lock);
  if (armed && pthread_equal(armed_thread, pthread_self())) {
    armed = 0;
    held = 1;
    pthread_cond_broadcast(&changed);
    while (!released)
      pthread_cond_wait(&changed, &lock);
  }
  pthread_mutex_unlock(&lock);
}

#define WRAPPER(n) \
  static void wrapper_##n(void *value) \
  { \
    hold_if_armed(); \
    destructors[n](value); \
  }
#define WRAPPERS_8(a, b, c, d, e, f, g, h) \
  WRAPPER(a) WRAPPER(b) WRAPPER(c) WRAPPER(d) WRAPPER(e) WRAPPER(f) WRAPPER(g) WRAPPER(h)
WRAPPERS_8(0, 1, 2, 3, 4, 5, 6, 7)
WRAPPERS_8(8, 9, 10, 11, 12, 13, 14, 15)
WRAPPERS_8(16, 17, 18, 19, 20, 21, 22, 23)
WRAPPERS_8(24, 25, 26, 27, 28, 29, 30, 31)
#define NAMES_8(a, b, c, d, e, f, g, h) \
  wrapper_##a, wrapper_##b, wrapper_##c, wrapper_##d, wrapper_##e, wrapper_##f, wrapper_##g, \
      wrapper_##h
static const destructor_fn wrappers[SLOTS] = {
    NAMES_8(0, 1, 2, 3, 4, 5, 6, 7), NAMES_8(8, 9, 10, 11, 12, 13, 14, 15),
    NAMES_8(16, 17, 18, 19, 20, 21, 22, 23), NAMES_8(24, 25, 26, 27, 28, 29, 30, 31)};

/* glibc's other name of its own function, so that no lookup is needed. */
extern int __pthread_key_create(pthread_key_t *key, destructor_fn destructor);

/* Keys made before the program's own constructors run (by the C library,
   a sanitizer's run-time or the libraries linked at start, whose code
   stays loaded) keep their destructors. This file is built without a
   sanitizer's instrumentation, as a run-time makes its keys before it is
   ready to record anything. */
static atomic_int started;
__attribute__((constructor)) static void start(void) { atomic_store(&started, 1); }

int pthread_key_create(pthread_key_t *key, destructor_fn destructor)
{
  if (destructor != NULL && atomic_load(&started)) {
    int slot = atomic_fetch_add(&slots_used, 1);
    if (slot < SLOTS) {
      destructors[slot] = destructor;
      destructor = wrappers[slot];
    }
  }
  return __pthread_key_create(key, destructor);
}

void thread_exit_hook_arm(void)
{
  pthread_mutex_lock(&lock);
  armed = 1;
  armed_thread = pthread_self();
  held = 0;
  released = 0;
  pthread_mutex_unlock(&lock);
}

int thread_exit_hook_held(void)
{
  pthread_mutex_lock(&lock);
  int result = held;
  pthread_mutex_unlock(&lock);
  return result;
}

void thread_exit_hook_release(void)
{
  pthread_mutex_lock(&lock);
  armed = 0;
  released = 1;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
}

int thread_exit_hook_complete(void) { return atomic_load(&slots_used) <= SLOTS; }
