/*
 * Checks mapped memories on two storage paths: MEC items of 36 bits, addressed by chip, high byte,
 * id and index, and 32-bit register-space words. MemoryDevice sets NUM_IFPGA_LINKS and initialises
 * the memory table. Its add method registers a memory with a type and a depth, and its item and
 * word methods read the mock board back. The tests also count calls to named hardware functions,
 * which shows whether anything was read or written at all. take_errors collects the reported
 * (code, message) pairs, so the tests can check that a refused call reports its error and touches
 * no memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MockDevice.h"
#include "mapped_memories.h"

namespace {

const uint64_t kItemMask = (1ULL << 36) - 1;  // a MEC item holds 36 bits

// Builds mock options that choose the MEC path or the register-space path; the card defaults to
// Alder.
MockDevice::Options options(bool mec, orvane_card_type_t card = QOR_CARD_TYPE_ALDER)
{
  MockDevice::Options o;
  o.mec = mec;
  o.card_type = card;
  return o;
}

// A descriptor with memories added by the test and NUM_IFPGA_LINKS.
class MemoryDevice {
public:
  // The constant has to be present before any write, since a device without it reports error 136.
  // links decides whether FPGA_ALL writes also reach chip B.
  explicit MemoryDevice(MockDevice::Options o, int links = 1) : mock(o)
  {
    qor_add_constant(mock.qorfile, "NUM_IFPGA_LINKS", links);
    qor_init_memories(mock.qorfile);
  }
  // The legacy and modern adds read the address differently on the MEC path, as the packing test
  // shows. A memory added without a depth reports depth -1.
  void add(const char *name, int32_t address, HWType type, int depth, bool legacy = false)
  {
    if (legacy)
      qor_add_memory(mock.qorfile, name, address, type);
    else
      qor_add_memory_modern(mock.qorfile, name, address, type);
    qor_add_memory_depth(mock.qorfile, name, depth);
  }
  // Reads one raw MEC item from the mock board, selected by chip, high address byte, id and item
  // index.
  uint64_t item(int chip, uint8_t high, uint8_t id, uint32_t index)
  {
    return orvaneos_mock_get_memory_item(mock.board(), chip, high, id, index);
  }
  // Reads one register-space word; chip B's words sit at bit 23 and above, as the chip test shows.
  uint32_t word(uint32_t address) { return orvaneos_mock_get_space_word(mock.board(), address); }
  MockDevice mock;
};

// One packing case: the storage path, the entry width in bits, the memory address, whether it was
// added as legacy, the entry index and the value to write.
struct PackCase {
  const char *what;
  bool mec;
  int width;
  int32_t address;
  bool legacy;
  int idx;
  uint64_t value;
};

TEST(MappedMemoryPacking, EntriesLandWhereTheirPathPutsThem)
{
  const PackCase cases[] = {
      {"MEC narrow", true, 36, 0x02450000, false, 3, 0xFEDCBA987ULL},
      {"MEC wide (40 bits)", true, 40, 0x02450000, false, 3, 0x1234567890ULL},
      {"MEC legacy word", true, 32, 0x00C5C000, true, 2, 0x89ABCDEF},
      {"register space narrow", false, 32, 0x100, false, 5, 0x80000001},
      {"register space wide (36 bits)", false, 36, 0x100, false, 5, 0xABCDEF012ULL},
  };
  for (const PackCase &c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDevice dev(options(c.mec));
    // A depth of 8 leaves room for indices 3 and 5.
    dev.add("k.m", c.address, hwUInt(c.width), 8, c.legacy);
    qor_set_mapped_memory_value(dev.mock.device, "k.m", c.value, c.idx, FPGA_A);
    EXPECT_TRUE(dev.mock.take_errors().empty());
    uint32_t a = static_cast<uint32_t>(c.address);
    if (c.mec) {
      // Legacy words: id is bits 16-23 without bit 22, bits 14-15 join the
      // index; modern words: id bits 16-23, high byte bits 24-31.
      uint8_t id = static_cast<uint8_t>(a >> 16) & (c.legacy ? 0xBF : 0xFF);
      uint8_t high = c.legacy ? 0 : static_cast<uint8_t>(a >> 24);
      uint32_t extra = c.legacy ? (a & 0xC000) : 0;
      // An entry wider than 36 bits takes two items: item 2 * idx holds the low 36 bits and item 2
      // * idx + 1 the rest.
      if (c.width > 36) {
        EXPECT_EQ(dev.item(0, high, id, extra | (2 * c.idx)), c.value & kItemMask);
        EXPECT_EQ(dev.item(0, high, id, extra | (2 * c.idx + 1)), c.value >> 36);
      } else {
        EXPECT_EQ(dev.item(0, high, id, extra | c.idx), c.value & kItemMask);
      }
    } else if (c.width > 32) {
      // Wider than 32 bits takes two words. At 0x100, index 5 puts 0xBCDEF012 at 0x10A and the
      // upper 0xA at 0x10B.
      EXPECT_EQ(dev.word(a + 2 * c.idx), static_cast<uint32_t>(c.value));
      EXPECT_EQ(dev.word(a + 2 * c.idx + 1), static_cast<uint32_t>(c.value >> 32));
    } else {
      // A narrow entry is one word: 0x100 with index 5 is 0x105.
      EXPECT_EQ(dev.word(a + c.idx), static_cast<uint32_t>(c.value));
    }
  }
  // A 40-bit entry in 36-bit items: 0x1234567890 at index 3 goes to items 6
  // and 7, its low 36 bits 0x234567890 and the rest, 0x1.
  MemoryDevice dev(options(true));
  dev.add("k.m", 0x02450000, hwUInt(40), 8);
  qor_set_mapped_memory_value(dev.mock.device, "k.m", 0x1234567890ULL, 3, FPGA_A);
  EXPECT_EQ(dev.item(0, 0x02, 0x45, 6), 0x234567890ULL);
  EXPECT_EQ(dev.item(0, 0x02, 0x45, 7), 0x1ULL);
}

// Covers vector writes on the MEC path: each memory's vector goes out in one write call, packed
// into items the same way as a single-entry write.
TEST(MappedMemoryVectors, MecVectorsPackEveryEntryAsASingleWriteDoes)
{
  MemoryDevice dev(options(true));
  dev.add("k.wide", 0x00070000, hwUInt(40), 4);
  dev.add("k.narrow", 0x00080000, hwUInt(16), 4);
  uint32_t values[3] = {0xFFFFFFFF, 1, 0x80000000};
  orvaneos_mock_clear_calls();
  qor_set_mapped_memory(dev.mock.device, "k.wide", values, 3, FPGA_A);
  qor_set_mapped_memory(dev.mock.device, "k.narrow", values, 2, FPGA_A);
  EXPECT_TRUE(dev.mock.take_errors().empty());
  // The two memories produce exactly two MEC write calls, one per vector rather than one per
  // entry.
  ASSERT_EQ(orvaneos_mock_calls_named("qor_mec_mapped_memories_write_with_flags"), 2u);
  for (uint32_t k = 0; k < 3; k++) {
    // 32-bit inputs are zero-extended, so even 0xFFFFFFFF and 0x80000000 leave the high item at 0.
    EXPECT_EQ(dev.item(0, 0, 7, 2 * k), values[k]);  // 32-bit values fit in the low item
    EXPECT_EQ(dev.item(0, 0, 7, 2 * k + 1), 0u);
  }
  // k.narrow has id 8 and one item per entry, so entry 1 is item 1.
  EXPECT_EQ(dev.item(0, 0, 8, 1), 1u);

  uint64_t big[2] = {0x1234567890ULL, 0xFFFFFFFFFFFFFFFFULL};
  // The 64-bit vector fills entries 0 and 1. 0x1234567890 leaves 0x1 in item 1; all ones fills
  // item 2 with 36 bits and item 3 with the remaining 28.
  qor_set_mapped_memory_uint64(dev.mock.device, "k.wide", big, 2, FPGA_A);
  EXPECT_EQ(dev.item(0, 0, 7, 1), 0x1u);
  EXPECT_EQ(dev.item(0, 0, 7, 2), kItemMask);
  EXPECT_EQ(dev.item(0, 0, 7, 3), 0xFFFFFFFULL);  // bits 36 to 63
  // A read joins the two items back into the full 64-bit value.
  EXPECT_EQ(qor_get_mapped_memory_value(dev.mock.device, "k.wide", 1, FPGA_A), big[1]);
}

// Covers vector writes on the register-space path, which write entry by entry and stop at the
// first failure.
TEST(MappedMemoryVectors, WordPathWritesEntryByEntryAndStopsAtAFailure)
{
  MemoryDevice dev(options(false));
  dev.add("k.m", 0x40, hwUInt(32), 4);
  uint32_t values[3] = {7, 8, 9};
  // The mock makes the write of entry 1 fail, which the assertions below show.
  orvaneos_mock_fail("qor_register_write_lock", 1, 1);
  qor_set_mapped_memory(dev.mock.device, "k.m", values, 3, FPGA_A);
  EXPECT_EQ(dev.word(0x40), 7u);
  // Entry 2's word is 0x42. It is left untouched, so no entry after the failure is written.
  EXPECT_EQ(dev.word(0x42), 0u) << "stopped at the failing entry";
  std::vector<ReportedError> errors = dev.mock.take_errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), (ReportedError{114, "Failed to write 8 to mapped memory k.m index 1 on "
                                               "FPGA_A"}));
}

TEST(MappedMemoryChecks, DepthIndicesAndCounts)
{
  MemoryDevice dev(options(true));
  // Added without a depth, so its depth reads as -1 and every index is refused.
  qor_add_memory_modern(dev.mock.qorfile, "k.nodepth", 0x00010000, hwUInt(8));
  dev.add("k.m", 0x00020000, hwUInt(8), 2);
  uint32_t values[3] = {1, 2, 3};
  qor_device_handle_t *device = dev.mock.device;
  std::vector<ReportedError> seen;
  // Runs each call and appends its errors in order, so one comparison checks every message and its
  // position.
  auto run = [&](auto call) {
    call();
    for (const ReportedError &e : dev.mock.take_errors())
      seen.push_back(e);
  };
  run([&] { qor_set_mapped_memory_value(device, "k.nodepth", 1, 0, FPGA_A); });
  run([&] { qor_set_mapped_memory_value(device, "k.m", 1, 2, FPGA_A); });
  run([&] { qor_set_mapped_memory_value(device, "k.m", 1, -1, FPGA_A); });
  run([&] { qor_set_mapped_memory(device, "k.m", values, 3, FPGA_A); });
  run([&] { qor_set_mapped_memory(device, "k.m", values, -2, FPGA_A); });
  run([&] { qor_get_mapped_memory_value(device, "k.m", -1, FPGA_A); });
  // A read must name one chip; FPGA_ALL is refused with error 261.
  run([&] { qor_get_mapped_memory_value(device, "k.m", 0, FPGA_ALL); });
  run([&] { qor_get_mapped_memory_value(device, "k.none", 0, FPGA_A); });
  EXPECT_EQ(seen, (std::vector<ReportedError>{
                      {237, "attempt to set value at index 0 in mapped memory k.nodepth but "
                            "depth only -1"},
                      {237, "attempt to set value at index 2 in mapped memory k.m but depth "
                            "only 2"},
                      {237, "attempt to set value at negative index -1 in mapped memory k.m"},
                      {237, "attempt to set 3 values in mapped memory k.m but depth only 2"},
                      {237, "attempt to set -2 values in mapped memory k.m"},
                      {261, "Cannot read mapped memory 'k.m' at negative index -1"},
                      {261, "Cannot read mapped memory 'k.m' from multiple FPGAs at the same "
                            "time"},
                      {113, "There is no mapped memory called k.none"},
                  }));
  // Every bad call is refused before any MEC write is issued.
  EXPECT_EQ(orvaneos_mock_calls_named("qor_mec_mapped_memories_write_with_flags"), 0u);
}

// One case for a duplicated memory whose two copies differ in depth: the depths of the two copies,
// then either a single entry (idx) or a vector of count values.
struct DuplicatedWriteCase {
  const char *what;
  bool mec;
  int first_depth, second_depth;
  int idx;    // entry of a single write, or -1 for a vector of `count`
  int count;
};

TEST(MappedMemoryChecks, ADuplicatedMemoryWritesNoCopyThatAnotherRefuses)
{
  // Copies of one table must never differ: when one copy refuses the write,
  // no copy is written, whichever of them comes first.
  const DuplicatedWriteCase cases[] = {
      {"register space, entry 5, shallow copy first", false, 4, 8, 5, 0},
      {"register space, entry 5, shallow copy last", false, 8, 4, 5, 0},
      {"MEC, entry 5, shallow copy first", true, 4, 8, 5, 0},
      {"MEC, 5 values, shallow copy last", true, 8, 4, -1, 5},
      {"register space, 5 values, shallow copy first", false, 4, 8, -1, 5},
  };
  for (const DuplicatedWriteCase &c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDevice dev(options(c.mec));
    dev.add("k.a", c.mec ? 0x00020000 : 0x100, hwUInt(32), c.first_depth);
    dev.add("k.b", c.mec ? 0x00030000 : 0x200, hwUInt(32), c.second_depth);
    qor_add_duplicated_memory(dev.mock.qorfile, "both", "k.a");
    qor_add_duplicated_memory(dev.mock.qorfile, "both", "k.b");
    // The copy of depth 4 is the one that refuses, and the error message names it.
    const char *shallow = c.first_depth < c.second_depth ? "k.a" : "k.b";
    orvaneos_mock_clear_calls();
    uint32_t values[5] = {0x5555, 0x5555, 0x5555, 0x5555, 0x5555};
    std::string refusal;
    if (c.idx >= 0) {
      qor_set_mapped_memory_value(dev.mock.device, "both", 0x5555, c.idx, FPGA_A);
      refusal = "attempt to set value at index " + std::to_string(c.idx) + " in mapped memory "
                + shallow + " but depth only 4";
    } else {
      qor_set_mapped_memory(dev.mock.device, "both", values, c.count, FPGA_A);
      refusal = "attempt to set " + std::to_string(c.count) + " values in mapped memory "
                + shallow + " but depth only 4";
    }
    EXPECT_EQ(dev.mock.take_errors(), (std::vector<ReportedError>{{237, refusal}}));
    // The write calls of both paths are counted, so this check holds on the MEC path and on the
    // register-space path alike.
    EXPECT_EQ(orvaneos_mock_calls_named("qor_mec_mapped_memories_write_with_flags")
                  + orvaneos_mock_calls_named("qor_register_write_lock"),
              0u)
        << "no copy written";
    // An entry both copies hold is still written to both.
    qor_set_mapped_memory_value(dev.mock.device, "both", 9, 3, FPGA_A);
    EXPECT_TRUE(dev.mock.take_errors().empty());
    // Each copy is read through its own name to confirm that both received the value.
    EXPECT_EQ(qor_get_mapped_memory_value(dev.mock.device, "k.a", 3, FPGA_A), 9u);
    EXPECT_EQ(qor_get_mapped_memory_value(dev.mock.device, "k.b", 3, FPGA_A), 9u);
  }
}

struct DepthReadCase {
  const char *what;
  bool mec;
  int width;
  int depth;
  int idx;
  bool read;  // the entry lies within the depth
};

TEST(MappedMemoryChecks, ReadsStopAtTheDepth)
{
  // Entries 0 .. depth - 1 exist; a wide entry's second item or word is
  // still its own, so only the index decides.
  const DepthReadCase cases[] = {
      {"MEC narrow, last entry", true, 32, 4, 3, true},
      {"MEC narrow, one past", true, 32, 4, 4, false},
      {"MEC wide, one past", true, 40, 4, 4, false},
      {"register space narrow, last entry", false, 32, 4, 3, true},
      {"register space narrow, far past", false, 32, 4, 5, false},
      {"register space wide, one past", false, 36, 4, 4, false},
      {"depth never set", false, 32, -1, 0, false},
  };
  for (const DepthReadCase &c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDevice dev(options(c.mec));
    int32_t address = c.mec ? 0x00020000 : 0x100;
    // The last case registers the memory without a depth, which the message then reports as -1.
    if (c.depth > 0)
      dev.add("k.m", address, hwUInt(c.width), c.depth);
    else
      qor_add_memory_modern(dev.mock.qorfile, "k.m", address, hwUInt(c.width));
    orvaneos_mock_clear_calls();
    qor_get_mapped_memory_value(dev.mock.device, "k.m", c.idx, FPGA_A);
    // The read calls of both paths are added, so a refused read shows 0 on either path.
    size_t reads = orvaneos_mock_calls_named("qor_mec_mapped_memories_read_with_flags")
                   + orvaneos_mock_calls_named("qor_register_read_check_lock");
    std::vector<ReportedError> errors = dev.mock.take_errors();
    if (c.read) {
      EXPECT_TRUE(errors.empty());
      EXPECT_GT(reads, 0u);
      continue;
    }
    EXPECT_EQ(reads, 0u) << "nothing read";
    EXPECT_EQ(errors, (std::vector<ReportedError>{
                          {261, "Cannot read mapped memory 'k.m' at index " + std::to_string(c.idx)
                                    + " but depth only " + std::to_string(c.depth)}}));
  }
}

TEST(MappedMemoryPairs, OlderInterfaceWritesNothingPastEitherDepth)
{
  // Two depth-4 memories side by side: k.lo's words are 0x100-0x103 and
  // k.hi's 0x104-0x107, so k.lo's entry 5 (0x100 | 5) is k.hi's entry 1.
  for (bool mec : {false, true}) {
    SCOPED_TRACE(mec ? "MEC" : "register space");
    MemoryDevice dev(options(mec));
    dev.add("k.lo", 0x100, hwUInt(32), 4);
    dev.add("k.hi", 0x104, hwUInt(32), 4);
    dev.add("k.long", 0x200, hwUInt(32), 8);
    qor_device_handle_t *device = dev.mock.device;
    // Puts a known value into k.hi entry 1 first, so an overwrite from the refused calls below
    // would show.
    qor_set_mapped_memory_value(device, "k.hi", 43690, 1, FPGA_A);
    uint64_t values[8];
    for (int i = 0; i < 8; i++)
      values[i] = static_cast<uint64_t>(i + 1);
    orvaneos_mock_clear_calls();
    // Eight values overrun k.lo at index 4, and the next call's five values overrun k.hi at index
    // 4. Each call is refused whole.
    qor_set_mapped_memory64(device, "k.lo", "k.hi", values, 8, FPGA_A);
    qor_set_mapped_memory64(device, "k.long", "k.hi", values, 5, FPGA_A);
    EXPECT_EQ(dev.mock.take_errors(),
              (std::vector<ReportedError>{
                  {237, "attempt to set value at index 4 in mapped memory k.lo but depth only 4"},
                  {237, "attempt to set value at index 4 in mapped memory k.hi but depth only 4"},
              }));
    EXPECT_EQ(orvaneos_mock_calls_named("qor_register_write_lock")
                  + orvaneos_mock_calls_named("qor_mec_mapped_memories_write_legacy"),
              0u)
        << "nothing written";
    EXPECT_EQ(qor_get_mapped_memory_value(device, "k.hi", 1, FPGA_A), 43690u);
    // A count that fits both is written whole.
    qor_set_mapped_memory64(device, "k.long", "k.lo", values, 4, FPGA_A);
    EXPECT_TRUE(dev.mock.take_errors().empty());
    // Four entries in each of two memories give 8 write calls in total, counted across both paths.
    EXPECT_EQ(orvaneos_mock_calls_named("qor_register_write_lock")
                  + orvaneos_mock_calls_named("qor_mec_mapped_memories_write_legacy"),
              8u);
  }
}

TEST(MappedMemoryChips, WritesFanOutByLinkAndReadsOneChip)
{
  // With 0 links, an FPGA_ALL write reaches chip A only; with 1 link, it also reaches chip B.
  for (int links : {0, 1}) {
    MemoryDevice dev(options(false), links);
    dev.add("k.m", 0x10, hwUInt(32), 4);
    qor_set_mapped_memory_value(dev.mock.device, "k.m", 5, 1, FPGA_ALL);
    EXPECT_EQ(dev.word(0x11), 5u);
    EXPECT_EQ(dev.word(1u << 23 | 0x11), links > 0 ? 5u : 0u);  // chip B's words
    // Writes chip B's entry 2 word directly with its top bit set, so the read below shows sign
    // extension.
    orvaneos_mock_set_space_word(dev.mock.board(), 1u << 23 | 0x12, 0x80000000);
    EXPECT_EQ(qor_get_mapped_memory_value(dev.mock.device, "k.m", 2, FPGA_B),
              0xFFFFFFFF80000000ULL);  // narrow words widen with their sign
    EXPECT_TRUE(dev.mock.take_errors().empty());
  }
  // On a Rowan card, an FPGA_B access uses chip 0's items, as the Rowan mux test also shows.
  MemoryDevice rowan(options(true, QOR_CARD_TYPE_ROWAN));
  rowan.add("k.m", 0x00030000, hwUInt(32), 4);
  qor_set_mapped_memory_value(rowan.mock.device, "k.m", 9, 0, FPGA_B);
  EXPECT_EQ(rowan.item(0, 0, 3, 0), 9u);
  EXPECT_EQ(qor_get_mapped_memory_value(rowan.mock.device, "k.m", 0, FPGA_B), 9u);
  EXPECT_TRUE(rowan.mock.take_errors().empty());

  MockDevice bare;  // no NUM_IFPGA_LINKS
  qor_init_memories(bare.qorfile);
  // The memory also has no depth, yet the missing constant is the only error reported.
  qor_add_memory(bare.qorfile, "k.m", 0, hwUInt(8));
  qor_set_mapped_memory_value(bare.device, "k.m", 1, 0, FPGA_A);
  EXPECT_EQ(bare.take_errors(),
            (std::vector<ReportedError>{{136, "Missing required QorFile constant"}}));
}

// Covers name resolution: a legacy name is the part after the dot, and a duplicated name writes
// each of its copies.
TEST(MappedMemoryNames, LegacyNamesAndDuplicatedMemories)
{
  MemoryDevice dev(options(false));
  dev.add("k.c", 0x100, hwUInt(32), 2);
  dev.add("j.d", 0x200, hwUInt(32), 2);
  dev.add("i.d", 0x300, hwUInt(32), 2);
  qor_add_duplicated_memory(dev.mock.qorfile, "both", "k.c");
  qor_add_duplicated_memory(dev.mock.qorfile, "both", "j.d");
  qor_add_duplicated_memory(dev.mock.qorfile, "loop", "k.c");
  qor_add_duplicated_memory(dev.mock.qorfile, "loop", "both");
  qor_add_duplicated_memory(dev.mock.qorfile, "lost", "x.y");
  qor_device_handle_t *device = dev.mock.device;
  qor_set_mapped_memory_value(device, "c", 4, 1, FPGA_A);  // legacy name of k.c
  EXPECT_EQ(dev.word(0x101), 4u);
  qor_set_mapped_memory_value(device, "both", 6, 0, FPGA_A);
  EXPECT_EQ(dev.word(0x100), 6u);
  EXPECT_EQ(dev.word(0x200), 6u);
  // The duplicated name reports the type of its copies.
  EXPECT_EQ(qor_get_mapped_memory_type(device, "both").type.hwuint.bits, 32);
  EXPECT_TRUE(dev.mock.take_errors().empty());
  std::vector<ReportedError> seen;
  auto run = [&](auto call) {
    call();
    for (const ReportedError &e : dev.mock.take_errors())
      seen.push_back(e);
  };
  // "d" matches both j.d and i.d, so it is refused as ambiguous.
  run([&] { qor_set_mapped_memory_value(device, "d", 1, 0, FPGA_A); });
  // "loop" lists k.c before "both"; k.c's entry 1 is written before the nested duplicate is
  // refused.
  run([&] { qor_set_mapped_memory_value(device, "loop", 7, 1, FPGA_A); });
  run([&] { qor_set_mapped_memory_value(device, "lost", 7, 1, FPGA_A); });
  run([&] { qor_get_mapped_memory_type(device, "none"); });
  EXPECT_EQ(dev.word(0x101), 7u) << "the real memory before the bad one was written";
  EXPECT_EQ(seen, (std::vector<ReportedError>{
                      {113, "Several mapped memories with legacy name d. Use fully qualified "
                            "name."},
                      {168, "Duplicated mapped memory loop nominates both as real mapped memory"},
                      {113, "Duplicated mapped memory lost has missing real mapped memory x.y"},
                      {117, "There is no mapped memory called none"},
                  }));
}

TEST(MappedMemoryFloats, ValuesConvertToTheEntryType)
{
  MemoryDevice dev(options(true));
  dev.add("k.f", 0x00050000, hwFloat(8, 24), 4);
  // The vector below then writes entries 0 and 1, so the 1.0 written here is replaced by -2.5.
  qor_set_mapped_memory_value_f(dev.mock.device, "k.f", 1.0, 0, FPGA_A);
  double values[2] = {-2.5, 0.1};
  qor_set_mapped_memory_f(dev.mock.device, "k.f", values, 2, FPGA_A);
  // IEEE single patterns of -2.5 and 0.1 (rounded to nearest).
  EXPECT_EQ(dev.item(0, 0, 5, 0), 0xC0200000u);
  EXPECT_EQ(dev.item(0, 0, 5, 1), 0x3DCCCCCDu);
  EXPECT_TRUE(dev.mock.take_errors().empty());
}

// Covers the older pair interface: each 64-bit value has its low 32 bits written to the first
// memory and its high 32 bits to the second.
TEST(MappedMemoryPairs, OlderInterfaceSplitsValuesAcrossTwoMemories)
{
  MemoryDevice dev(options(false));
  dev.add("k.lo", 0x100, hwUInt(32), 4);
  dev.add("k.hi", 0x200, hwUInt(32), 4);
  uint64_t values[2] = {0x1111111122222222ULL, 0x3333333344444444ULL};
  qor_set_mapped_memory64(dev.mock.device, "k.lo", "k.hi", values, 2, FPGA_A);
  // The entry's word address is the memory's address ORed with its index.
  EXPECT_EQ(dev.word(0x100), 0x22222222u);
  // Entry 1's high half 0x33333333 goes to k.hi at 0x200 | 1.
  EXPECT_EQ(dev.word(0x201), 0x33333333u);
  EXPECT_TRUE(dev.mock.take_errors().empty());
  qor_add_duplicated_memory(dev.mock.qorfile, "dup", "k.lo");
  // The pair interface refuses a duplicated memory outright with error 169.
  qor_set_mapped_memory64(dev.mock.device, "dup", "k.hi", values, 2, FPGA_A);
  EXPECT_EQ(dev.mock.take_errors(),
            (std::vector<ReportedError>{{169, "Deprecated function qor_jorl_set_mapped_memory64() "
                                              "unsupported for duplicated mapped memory dup"}}));
}

}  // namespace
