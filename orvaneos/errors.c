/* Error list of a board context, common to every edition. */

/* strdup is POSIX; the build is strict C11. */
#define _POSIX_C_SOURCE 200809L

#include "context.h"

#include <stdlib.h>
#include <string.h>

int orvaneos_context_init(orvane_context_t *context)
{
  return pthread_mutex_init(&context->errors_lock, NULL) == 0 ? 0 : -1;
}

void orvaneos_context_destroy(orvane_context_t *context)
{
  qorrt_clear_all_errors(context);
  pthread_mutex_destroy(&context->errors_lock);
}

int orvaneos_push_error(orvane_context_t *context, int code, const char *text)
{
  if (context == NULL)
    return -1;
  orvaneos_error *error = malloc(sizeof *error);
  if (error == NULL)
    return -1;
  error->text = strdup(text != NULL ? text : "");
  if (error->text == NULL) {
    free(error);
    return -1;
  }
  error->code = code;
  error->next = NULL;
  pthread_mutex_lock(&context->errors_lock);
  if (context->errors_tail != NULL)
    context->errors_tail->next = error;
  else
    context->errors_head = error;
  context->errors_tail = error;
  pthread_mutex_unlock(&context->errors_lock);
  return 0;
}

int qorrt_copy_error_list(orvane_context_t *context, void *list,
                          qorrt_error_receiver_t receive)
{
  if (context == NULL)
    return 0;
  int handed = 0;
  /* Detach first: a receiver that triggers further device calls on this
     context then sees only errors raised after the hand-over, and no lock
     is held while it runs. */
  pthread_mutex_lock(&context->errors_lock);
  orvaneos_error *error = context->errors_head;
  context->errors_head = context->errors_tail = NULL;
  pthread_mutex_unlock(&context->errors_lock);
  while (error != NULL) {
    orvaneos_error *next = error->next;
    if (receive != NULL)
      receive(list, error->code, error->text);
    free(error->text);
    free(error);
    error = next;
    handed++;
  }
  return handed;
}

void qorrt_clear_all_errors(orvane_context_t *context)
{
  qorrt_copy_error_list(context, NULL, NULL);
}

int qorrt_check_for_error(orvane_context_t *context)
{
  if (context == NULL)
    return 0;
  pthread_mutex_lock(&context->errors_lock);
  int pending = context->errors_head != NULL;
  pthread_mutex_unlock(&context->errors_lock);
  return pending;
}
