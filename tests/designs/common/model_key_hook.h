/* A hold on the exit of a thread, at the one point where the thread library
   has chosen the destructor of a thread-specific key that a simulation
   model made and has not yet called it. The test program defines
   pthread_key_create itself and exports it, so that the calls of a loaded
   model reach it: every key whose destructor lies in a model (an object the
   simulated device layer loads from "/proc/self/fd/<n>") gets a wrapper as
   its destructor, which holds the thread once armed. */
#ifndef TESTS_DESIGNS_MODEL_KEY_HOOK_H
#define TESTS_DESIGNS_MODEL_KEY_HOOK_H

#ifdef __cplusplus
extern "C" {
#endif

/* The first model destructor that runs from now on holds its thread until
   model_key_hook_release. */
void model_key_hook_arm(void);
/* Whether a thread is held. */
int model_key_hook_held(void);
/* Lets a held thread go on into the destructor, and disarms the hook. */
void model_key_hook_release(void);
/* The number of keys with a destructor in a model made so far. */
int model_key_hook_model_keys(void);

#ifdef __cplusplus
}
#endif

#endif
