/* The program's own pthread_key_create (model_key_hook.h). */
#define _GNU_SOURCE

#include "model_key_hook.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <string.h>

typedef void (*destructor_fn)(void *);

/* Each wrapped destructor has a wrapper of its own, which knows its slot. */
enum { SLOTS = 8 };
/* Slot n holds the real destructor that wrapper_n calls. pthread_key_create fills each slot once,
   at the index its fetch_add returned. */
static destructor_fn model_destructors[SLOTS];
/* Counts every model key, including those past SLOTS that keep their own destructor, so it can
   exceed 8. */
static atomic_int slots_used;

/* Set by model_key_hook_arm and exchanged back to 0 by the first wrapper that runs, so one arming
   holds at most one thread. */
static atomic_int armed;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int held;
static int released;

static void hold_if_armed(void)
{
  /* The exchange claims the arming: of threads racing here, only the one that reads 1 goes on to
     hold. */
  if (!atomic_exchange(&armed, 0))
    return;
  pthread_mutex_lock(&lock);
  /* held is set and broadcast under the lock, so model_key_hook_held sees it and any waiter wakes. */
  held = 1;
  pthread_cond_broadcast(&changed);
  /* The loop rechecks released after each wakeup, since a wait can return without a release. */
  while (!released)
    pthread_cond_wait(&changed, &lock);
  pthread_mutex_unlock(&lock);
}

/* A destructor receives only its value, so each wrapper is a separate function with its slot
   number fixed in its body. */
#define WRAPPER(n) \
  static void wrapper_##n(void *value) \
  { \
    hold_if_armed(); \
    model_destructors[n](value); \
  }
WRAPPER(0)
WRAPPER(1)
WRAPPER(2)
WRAPPER(3)
WRAPPER(4)
WRAPPER(5)
WRAPPER(6)
WRAPPER(7)
static const destructor_fn wrappers[SLOTS] = {wrapper_0, wrapper_1, wrapper_2, wrapper_3,
                                             wrapper_4, wrapper_5, wrapper_6, wrapper_7};

/* Whether the code at `address` belongs to a loaded simulation model. */
static int in_model(void *address)
{
  Dl_info info;
  static const char prefix[] = "/proc/self/fd/";
  /* dladdr finds the loaded object that holds the address. Only an object whose file name begins
     with "/proc/self/fd/" counts as a model. */
  return dladdr(address, &info) != 0 && info.dli_fname != NULL
         && strncmp(info.dli_fname, prefix, sizeof prefix - 1) == 0;
}

/* glibc's other name of its own function, so that no lookup is needed. */
extern int __pthread_key_create(pthread_key_t *key, destructor_fn destructor);

int pthread_key_create(pthread_key_t *key, destructor_fn destructor)
{
  /* Null destructors and those outside model code go to glibc unchanged. */
  if (destructor != NULL && in_model((void *)destructor)) {
    int slot = atomic_fetch_add(&slots_used, 1);
    /* Past the eighth model key, the key keeps its own destructor and can never hold a thread. */
    if (slot < SLOTS) {
      model_destructors[slot] = destructor;
      destructor = wrappers[slot];
    }
  }
  /* Calling pthread_key_create here would reach this same function again. */
  return __pthread_key_create(key, destructor);
}

void model_key_hook_arm(void)
{
  /* held and released are reset before armed is stored. Otherwise a wrapper could claim the arming
     while released is still 1 from the last round and pass straight through. */
  pthread_mutex_lock(&lock);
  held = 0;
  released = 0;
  pthread_mutex_unlock(&lock);
  atomic_store(&armed, 1);
}

int model_key_hook_held(void)
{
  pthread_mutex_lock(&lock);
  int result = held;
  pthread_mutex_unlock(&lock);
  return result;
}

void model_key_hook_release(void)
{
  /* Disarming first means no destructor claims the hook after this. released stays 1 until the
     next arm, so a thread past the exchange does not wait. */
  atomic_store(&armed, 0);
  pthread_mutex_lock(&lock);
  released = 1;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
}

int model_key_hook_model_keys(void) { return atomic_load(&slots_used); }
