#include "qor_list.h"

#include <stdlib.h>

void qor_list_init(qor_list *list)
{
  if (list == NULL)
    return;
  list->prev = NULL;
  list->next = NULL;
  list->data = NULL;
}

int qor_list_is_empty(const qor_list *list)
{
  return list->prev == NULL && list->next == NULL;
}

qor_list *qor_list_add_tail(qor_list *list, void *data)
{
  if (qor_list_is_empty(list)) {
    list->data = data;
    list->prev = list;
    return list;
  }
  qor_list *node = malloc(sizeof *node);
  if (node == NULL)
    return NULL;
  qor_list *tail = list->prev;
  node->prev = tail;
  node->next = NULL;
  node->data = data;
  tail->next = node;
  list->prev = node;
  return node;
}

qor_list *qor_list_add(qor_list *list, void *data)
{
  return qor_list_add_tail(list, data);
}

void qor_list_remove(qor_list *list, qor_list *node)
{
  if (list == NULL || node == NULL)
    return;
  if (node == list) {
    qor_list *second = list->next;
    if (second == NULL) {
      qor_list_init(list);
      return;
    }
    /* The head keeps its address: it takes the second element and the
       second node goes instead. */
    list->data = second->data;
    node = second;
  }
  if (list->prev == node)
    list->prev = node->prev;
  node->prev->next = node->next;
  if (node->next != NULL)
    node->next->prev = node->prev;
  /* A list reduced to its head keeps the one-element mark. */
  if (list->next == NULL)
    list->prev = list;
  node->prev = node->next = NULL;
  node->data = NULL;
  free(node);
}

int qor_list_has_next(const qor_list *node)
{
  return node != NULL && node->next != NULL;
}

int qor_list_size(const qor_list *list)
{
  if (list == NULL || qor_list_is_empty(list))
    return 0;
  int size = 0;
  for (const qor_list *node = list; node != NULL; node = node->next)
    size++;
  return size;
}

void qor_list_destroy_cb(qor_list *list, void (*fn)(void *data))
{
  if (list == NULL)
    return;
  while (!qor_list_is_empty(list)) {
    qor_list *tail = list->prev;
    if (fn != NULL)
      fn(tail->data);
    qor_list_remove(list, tail);
  }
}

void qor_list_destroy(qor_list *list)
{
  qor_list_destroy_cb(list, NULL);
}

void qor_list_visit_entries(qor_list *list, void (*fn)(void *data, void *arg), void *arg)
{
  if (list == NULL || qor_list_is_empty(list))
    return;
  qor_list *node = list;
  while (node != NULL) {
    qor_list *next = node->next;
    fn(node->data, arg);
    if (node != list) {
      /* A node removed by the visitor is already freed: never look at it
         again; the remembered next node is the one to visit either way. */
      node = next;
    } else if (node->next == next) {
      node = next;
    } else {
      /* The visitor removed the head's element: the head now holds the
         following one, or the list is empty. */
      node = qor_list_is_empty(list) ? NULL : list;
    }
  }
}

qor_list *qor_list_splice(qor_list *dest, qor_list *src)
{
  if (qor_list_is_empty(src))
    return dest;
  qor_list *first = qor_list_add_tail(dest, src->data);
  if (first == NULL)
    return NULL;
  if (src->next != NULL) {
    qor_list *src_tail = src->prev;
    first->next = src->next;
    src->next->prev = first;
    dest->prev = src_tail;
  }
  qor_list_init(src);
  return first;
}
