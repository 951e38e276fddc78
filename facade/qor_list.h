/*
 * qor_list: the runtime's doubly linked list. One record type serves as the
 * list head and as its nodes; the head holds the first element itself, so a
 * head embedded in another record never moves. Elements are not owned.
 * Layout: empty list: head prev and next NULL; one element: head prev is the
 * head; more: head prev is the tail, the tail's next NULL.
 * Not thread-safe: one thread at a time per list.
 */
#ifndef KELVRA_QOR_LIST_H
#define KELVRA_QOR_LIST_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qor_list {
  struct qor_list *prev;
  struct qor_list *next;
  void *data;
} qor_list;

/* Clears prev, next and data; NULL is ignored. */
void qor_list_init(qor_list *list);
/* Appends `data`. Returns the node holding it (the head itself for an empty
   list), or NULL when a node cannot be allocated (list unchanged). */
qor_list *qor_list_add_tail(qor_list *list, void *data);
/* Same as qor_list_add_tail. */
qor_list *qor_list_add(qor_list *list, void *data);
/* Removes `node` from `list` (NULL list or node: nothing). Removing the head
   moves the second element into the head and frees the second node. The
   element is never freed. Requires: node belongs to list. */
void qor_list_remove(qor_list *list, qor_list *node);
/* 1 when the list holds no element. */
int qor_list_is_empty(const qor_list *list);
/* 1 when node is not NULL and has a next node. */
int qor_list_has_next(const qor_list *node);
/* Number of elements; 0 for NULL. */
int qor_list_size(const qor_list *list);
/* Removes every element, newest first, calling fn(element) before each
   removal when fn is given. The head record itself is not freed. */
void qor_list_destroy_cb(qor_list *list, void (*fn)(void *data));
void qor_list_destroy(qor_list *list);
/* Calls fn(element, arg) for each element, oldest first. fn may remove the
   element it is visiting; every other element is still visited once. */
void qor_list_visit_entries(qor_list *list, void (*fn)(void *data, void *arg),
                            void *arg);
/* Moves every element of src behind dest's elements and leaves src empty.
   Returns the node that took src's first element, dest itself when src is
   empty, or NULL when a node cannot be allocated (nothing moved). */
qor_list *qor_list_splice(qor_list *dest, qor_list *src);

#ifdef __cplusplus
}
#endif

#endif
