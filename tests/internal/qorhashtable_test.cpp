/*
 * Tests qorhashtable's hash function against hand-worked values and an independent reference. It
 * then tests a table whose buckets are chains indexed by hash modulo bucket count, plus a
 * valid_keys_head list that records each key once, in first-insertion order. Keys are copied into
 * the table while values are only pointed to. destroy_cb hands each value to a callback and leaves
 * the table empty with no buckets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qorhashtable.h"

namespace {

// Reference hash written independently of the unit: 64-bit arithmetic
// reduced mod 2^32 at every step.
uint32_t reference_hash(const std::string &key)
{
  // Each char is sign-extended before the XOR, so byte 0xE9 counts as -23: 31 XOR 0xFFFFFFE9 is
  // 0xFFFFFFF6, the 4294967286 expected below.
  unsigned long long h = 1;
  for (char c : key)
    h = ((h * 31) ^ (unsigned long long)(long long)(signed char)c) & 0xFFFFFFFFull;
  return (uint32_t)h;
}

TEST(HashTest, KnownValues)
{
  // Values worked by hand: "abc" = ((1*31^97)*31^98)*31^99.
  struct Case {
    const char *key;
    uint32_t hash;
  } cases[] = {
      {"abc", 119939u}, {"ab", 3872u}, {"ba", 3906u}, {"", 1u}, {"\xE9", 4294967286u},
  };
  // The empty key keeps the seed 1, while "ab" and "ba" give 3872 and 3906, so character order
  // matters.
  for (const Case &c : cases) {
    EXPECT_EQ(qor_hashtable_hash(c.key), c.hash) << c.key;
    EXPECT_EQ(reference_hash(c.key), c.hash) << c.key;
  }
  // 119939 is 3997*30 + 29, so with 30 buckets "abc" falls in bucket 29.
  EXPECT_EQ(qor_hashtable_hash("abc") % 30, 29u);
  // The trailing high bytes check sign extension on a longer key too.
  const std::string long_key = "SignalForwardingAdapter.SFA_FORWARD_EN\x80\xff";
  EXPECT_EQ(qor_hashtable_hash(long_key.c_str()), reference_hash(long_key));
}

class TableTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(qor_hashtable_init(&table, 30), 0); }
  void TearDown() override { qor_hashtable_destroy(&table); }
  std::vector<std::string> keys()
  {
    std::vector<std::string> out;
    if (qor_list_is_empty(&table.valid_keys_head))
      return out;
    for (qor_list *n = &table.valid_keys_head; n != nullptr; n = n->next)
      out.push_back(static_cast<char *>(n->data));
    return out;
  }
  qor_hash_table table;
};

TEST_F(TableTest, KeysAreCopiedAndKeepFirstPosition)
{
  int one = 1, two = 2, three = 3;
  char key[] = "alpha";
  EXPECT_EQ(qor_hashtable_put(&table, key, &one), &one);
  key[0] = 'X';  // the table holds its own copy
  EXPECT_EQ(qor_hashtable_get(&table, "alpha"), &one);
  EXPECT_EQ(qor_hashtable_get(&table, "Xlpha"), nullptr);
  qor_hashtable_put(&table, "beta", &two);
  // Putting an existing key replaces the value but keeps the key's place in the key list.
  qor_hashtable_put(&table, "alpha", &three);
  EXPECT_EQ(qor_hashtable_get(&table, "alpha"), &three);
  EXPECT_EQ(keys(), (std::vector<std::string>{"alpha", "beta"}));
  // The key list holds the entries' own key pointers.
  EXPECT_EQ(table.valid_keys_head.data, qor_hashtable_get_entry(&table, "alpha")->key);
  EXPECT_EQ(qor_hashtable_get(&table, "ALPHA"), nullptr);  // case-sensitive
}

TEST_F(TableTest, KeyLandsInItsBucket)
{
  int v = 0;
  qor_hashtable_put(&table, "abc", &v);
  ASSERT_NE(table.list[29], nullptr);  // 119939 mod 30
  EXPECT_EQ(static_cast<qor_hash_entry *>(table.list[29]->data)->value, &v);
  for (int i = 0; i < 29; i++)
    EXPECT_EQ(table.list[i], nullptr) << i;
  qor_hashtable_put(&table, nullptr, &v);  // a NULL key uses bucket 0
  ASSERT_NE(table.list[0], nullptr);
  EXPECT_EQ(qor_hashtable_get(&table, nullptr), &v);
}

TEST_F(TableTest, RemoveFreesEntryAndKeyButNotValue)
{
  int a = 1, b = 2, c = 3;
  // "ab" and "ba" collide in a 2-bucket table? Use one bucket to force chains.
  qor_hashtable_destroy(&table);
  // A single bucket puts every key in one chain, so removal must relink a shared chain.
  ASSERT_EQ(qor_hashtable_init(&table, 1), 0);
  qor_hashtable_put(&table, "a", &a);
  qor_hashtable_put(&table, "b", &b);
  qor_hashtable_put(&table, "c", &c);
  qor_hashtable_remove(&table, "a");
  // Removing an absent key changes nothing.
  qor_hashtable_remove(&table, "missing");
  EXPECT_EQ(qor_hashtable_get(&table, "a"), nullptr);
  EXPECT_EQ(qor_hashtable_get(&table, "b"), &b);
  EXPECT_EQ(qor_hashtable_get(&table, "c"), &c);
  EXPECT_EQ(keys(), (std::vector<std::string>{"b", "c"}));
  // Remove does not write through the value pointer.
  EXPECT_EQ(a, 1);
  qor_hashtable_remove(&table, "b");
  qor_hashtable_remove(&table, "c");
  EXPECT_TRUE(qor_hashtable_empty(&table));
}

std::vector<int> freed_values;
void record_value(void *value) { freed_values.push_back(*static_cast<int *>(value)); }

TEST_F(TableTest, DestroyCallsBackEveryValueAndClears)
{
  int values[] = {10, 20, 30, 40};
  const char *names[] = {"k0", "k1", "k2", "k3"};
  for (int i = 0; i < 4; i++)
    qor_hashtable_put(&table, names[i], &values[i]);
  freed_values.clear();
  qor_hashtable_destroy_cb(&table, record_value);
  // Sorted so the check does not depend on callback order.
  std::sort(freed_values.begin(), freed_values.end());
  EXPECT_EQ(freed_values, (std::vector<int>{10, 20, 30, 40}));
  // After destroy_cb the table has no buckets and no keys.
  EXPECT_EQ(table.size, 0);
  EXPECT_EQ(table.list, nullptr);
  EXPECT_TRUE(qor_list_is_empty(&table.valid_keys_head));
  EXPECT_TRUE(qor_hashtable_empty(&table));
}

TEST(TableWithoutBuckets, FindsNothingAndRefusesPuts)
{
  qor_hash_table table;
  // Zero buckets is refused with -1. Put, get, remove and destroy on that table, and get on a null
  // table, must all return nothing.
  EXPECT_EQ(qor_hashtable_init(&table, 0), -1);
  int v = 0;
  EXPECT_EQ(qor_hashtable_put(&table, "k", &v), nullptr);
  EXPECT_EQ(qor_hashtable_get(&table, "k"), nullptr);
  EXPECT_EQ(qor_hashtable_get(nullptr, "k"), nullptr);
  EXPECT_TRUE(qor_hashtable_empty(&table));
  qor_hashtable_remove(&table, "k");
  qor_hashtable_destroy(&table);
}

}  // namespace
