/*
 * Exercises qor_list, whose head node is embedded in the caller and holds the first element
 * itself. The head's prev points to the tail, or back to the head when there is one element, and
 * the tail's next is nullptr. The tests check these links after appends, removals, splices and
 * destruction. They also check that a visitor may remove the node it is visiting.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qor_list.h"

namespace {

// Only the addresses matter: they are the distinct data pointers stored in the lists.
int A = 1, B = 2, C = 3, D = 4;

std::vector<void *> elements(qor_list *list)
{
  std::vector<void *> out;
  // The empty check comes first because the head node exists even when the list is empty, and
  // walking it would push the head's data as an element.
  if (qor_list_is_empty(list))
    return out;
  for (qor_list *n = list; n != nullptr; n = n->next)
    out.push_back(n->data);
  return out;
}

class ListTest : public ::testing::Test {
protected:
  void SetUp() override { qor_list_init(&list); }
  void TearDown() override { qor_list_destroy(&list); }
  void fill(std::vector<int *> items)
  {
    for (int *p : items)
      ASSERT_NE(qor_list_add_tail(&list, p), nullptr);
  }
  qor_list list;
};

TEST_F(ListTest, AppendKeepsHeadAndTailLinks)
{
  EXPECT_TRUE(qor_list_is_empty(&list));
  EXPECT_EQ(qor_list_size(&list), 0);
  // The first element lives in the head itself, marked by prev == head.
  EXPECT_EQ(qor_list_add_tail(&list, &A), &list);
  EXPECT_EQ(list.prev, &list);
  // qor_list_add also appends: the new node becomes the tail that list.prev points to.
  qor_list *second = qor_list_add(&list, &B);
  ASSERT_NE(second, &list);
  EXPECT_EQ(list.prev, second);
  EXPECT_EQ(second->next, nullptr);
  EXPECT_EQ(qor_list_size(&list), 2);
  EXPECT_TRUE(qor_list_has_next(&list));
  EXPECT_FALSE(qor_list_has_next(second));
}

TEST_F(ListTest, RemovingHeadMovesSecondElementIn)
{
  fill({&A, &B, &C});
  qor_list *tail = list.prev;
  // Removing the head node moves the second element's data into the head, so the list keeps its
  // address and the tail node stays the same.
  qor_list_remove(&list, &list);
  EXPECT_EQ(elements(&list), (std::vector<void *>{&B, &C}));
  EXPECT_EQ(list.prev, tail);
  qor_list_remove(&list, tail);
  // Down to one element: the head carries the one-element mark again.
  EXPECT_EQ(list.prev, &list);
  qor_list_remove(&list, &list);
  EXPECT_TRUE(qor_list_is_empty(&list));
  // A null node or a null list is ignored.
  qor_list_remove(&list, nullptr);
  qor_list_remove(nullptr, &list);
}

TEST_F(ListTest, RemovingMiddleAndTailRelinks)
{
  fill({&A, &B, &C, &D});
  qor_list_remove(&list, list.next);  // B
  EXPECT_EQ(elements(&list), (std::vector<void *>{&A, &C, &D}));
  qor_list_remove(&list, list.prev);  // D, the tail
  EXPECT_EQ(elements(&list), (std::vector<void *>{&A, &C}));
  EXPECT_EQ(list.prev->data, &C);
}

std::vector<void *> destroyed;
void record_destroyed(void *data) { destroyed.push_back(data); }

TEST_F(ListTest, DestroyVisitsNewestFirst)
{
  fill({&A, &B, &C});
  destroyed.clear();
  // Callbacks run from the tail back to the head, and the list is empty afterwards.
  qor_list_destroy_cb(&list, record_destroyed);
  EXPECT_EQ(destroyed, (std::vector<void *>{&C, &B, &A}));
  EXPECT_TRUE(qor_list_is_empty(&list));
}

struct Visit {
  qor_list *list;
  void *remove;  // element to remove when seen
  std::vector<void *> seen;
};

void visit_and_remove(void *data, void *arg)
{
  Visit *v = static_cast<Visit *>(arg);
  v->seen.push_back(data);
  if (data == v->remove) {
    // The node is found by its data because, after a removal, the head node may carry any element.
    for (qor_list *n = v->list; n != nullptr; n = n->next)
      if (n->data == data) {
        qor_list_remove(v->list, n);
        return;
      }
  }
}

TEST_F(ListTest, VisitorMayRemoveTheElementItVisits)
{
  // Table of removals: the head, an inner node, the tail, nothing.
  struct Case {
    int *remove;
    std::vector<void *> left;
  } cases[] = {
      {&A, {&B, &C, &D}},
      {&B, {&A, &C, &D}},
      {&D, {&A, &B, &C}},
      {nullptr, {&A, &B, &C, &D}},
  };
  for (const Case &c : cases) {
    qor_list_destroy(&list);
    fill({&A, &B, &C, &D});
    Visit v{&list, c.remove, {}};
    // Every case must still see all four elements in order, including when the head's data is
    // replaced mid-walk.
    qor_list_visit_entries(&list, visit_and_remove, &v);
    EXPECT_EQ(v.seen, (std::vector<void *>{&A, &B, &C, &D}));
    EXPECT_EQ(elements(&list), c.left);
  }
}

TEST_F(ListTest, SpliceMovesAllElementsAndEmptiesSource)
{
  qor_list src;
  qor_list_init(&src);
  // With an empty source the destination's head is returned.
  EXPECT_EQ(qor_list_splice(&list, &src), &list);  // empty source
  fill({&A});
  ASSERT_NE(qor_list_add_tail(&src, &B), nullptr);
  ASSERT_NE(qor_list_add_tail(&src, &C), nullptr);
  ASSERT_NE(qor_list_add_tail(&src, &D), nullptr);
  // The return value is the node now holding the first moved element.
  qor_list *first = qor_list_splice(&list, &src);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->data, &B);
  EXPECT_TRUE(qor_list_is_empty(&src));
  EXPECT_EQ(elements(&list), (std::vector<void *>{&A, &B, &C, &D}));
  EXPECT_EQ(list.prev->data, &D);
  EXPECT_EQ(list.prev->next, nullptr);
}

}  // namespace
