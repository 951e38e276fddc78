/* A hold on the exit of a thread, at the point where the thread library
   calls the destructors of the thread's keys: the test program defines
   pthread_key_create itself and exports it, so that every key made once
   the program has started, those of a loaded model and of the libraries
   it brings with it too, gets a wrapper as its destructor. Once a thread has armed the hook,
   the first destructor that runs at its exit holds it there until
   released; the destructors it runs after that are the real ones, so code
   that is gone by then shows. */
#ifndef TESTS_DESIGNS_THREAD_EXIT_HOOK_H
#define TESTS_DESIGNS_THREAD_EXIT_HOOK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Arms the hook for the calling thread. */
void thread_exit_hook_arm(void);
/* Whether the armed thread is held in its exit. */
int thread_exit_hook_held(void);
/* Lets the held thread go on, and disarms the hook. */
void thread_exit_hook_release(void);
/* Whether every key made so far got its wrapper. */
int thread_exit_hook_complete(void);

#ifdef __cplusplus
}
#endif

#endif
