/*
 * Tests the record of a loaded QorFile and the builders that fill its tables. Each fixture test
 * gets a fresh record and a device handle named dev0 that keeps errors in its error list. The test
 * drives builders for constants, capabilities, clocks and the other tables, then checks the
 * getters and the codes and texts of the recorded errors. The program links its allocators through
 * --wrap, and the wrappers count blocks while armed, so the destroy tests can prove that
 * qor_destroy releases everything the builders made. Death tests check that a builder called
 * before its init call, or given a NULL argument, prints a fixed text and aborts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "arp_client.h"
#include "bitstream.h"
#include "capabilities.h"
#include "capabilities_internal.h"
#include "constants.h"
#include "constants_internal.h"
#include "device_handle_internal.h"
#include "dump_debug.h"
#include "error_handling.h"
#include "kelvra_version.h"
#include "kernels.h"
#include "manager.h"
#include "manager_graph.h"
#include "manager_memory.h"
#include "mapped_memories.h"
#include "mapped_registers.h"
#include "memory_controller.h"
#include "network.h"
#include "numeric_exceptions.h"
#include "pcie_streams.h"
#include "qorfile.h"
#include "qorfile_internal.h"
#include "runtime_parameters.h"
#include "scalable_clocks.h"
#include "scalable_clocks_internal.h"
#include "tcp.h"

// The program links with --wrap for malloc, calloc, realloc, strdup and free
// (tests/facade/CMakeLists.txt), so every such call of the runtime's objects
// comes through these wrappers; while armed they count the blocks made and
// those not yet released.
struct AllocationCount {
  // Non-null blocks returned while armed: by malloc, calloc and strdup, and by realloc only when
  // it was given a null block.
  long allocated = 0;
  // Counted blocks minus frees made while armed; a free of a block made before arming also lowers
  // it, so a balanced piece of work ends at exactly 0.
  long live = 0;
};

namespace {
// True only inside count_allocations, so blocks made by the fixture, gtest or the loops outside
// the counted lambda are left out.
bool counting_armed = false;
AllocationCount counted;

// A null result is a failed allocation and is not counted.
void count_block(const void *block)
{
  if (counting_armed && block != nullptr) {
    counted.allocated++;
    counted.live++;
  }
}
}  // namespace

extern "C" {
// Under --wrap, the linker sends the __real_ names to the libc functions themselves, so each
// wrapper allocates normally and only adds the count.
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
char *__real_strdup(const char *text);
void __real_free(void *block);

void *__wrap_malloc(size_t size)
{
  void *block = __real_malloc(size);
  count_block(block);
  return block;
}
void *__wrap_calloc(size_t count, size_t size)
{
  void *block = __real_calloc(count, size);
  count_block(block);
  return block;
}
void *__wrap_realloc(void *block, size_t size)
{
  void *moved = __real_realloc(block, size);
  // realloc of a null block is a fresh allocation, so it counts once; resizing an existing block
  // moves it without changing the number of live blocks.
  if (block == nullptr)
    count_block(moved);
  return moved;
}
char *__wrap_strdup(const char *text)
{
  char *copy = __real_strdup(text);
  count_block(copy);
  return copy;
}
void __wrap_free(void *block)
{
  // Decrements even for a block allocated before arming; see the live field.
  if (counting_armed && block != nullptr)
    counted.live--;
  __real_free(block);
}
}

namespace {

// The blocks that `work` made, and how many of them it left allocated.
template <typename Work> AllocationCount count_allocations(Work work)
{
  // The counts are reset before arming, so a case in a loop never inherits the numbers of the case
  // before it.
  counted = AllocationCount{};
  counting_armed = true;
  work();
  // Disarmed before returning, so gtest's own allocations while checking the result are not
  // counted.
  counting_armed = false;
  return counted;
}

class QorFileTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Removed before each test, so the environment does not change how errors are reported while
    // the tests read them.
    unsetenv("KELVRART_ERROR_VERBOSE");
    qorfile = qor_allocate_qorfile();
    // The name dev0 is the one that appears in every recorded error text, e.g. "Orvane Error #90
    // on device dev0".
    device = qor_jorl_new_device_handle(qorfile, "dev0", nullptr);
    // The tests call getters that fail, then read the errors from device->error_list and carry on.
    qor_set_ignore_errors(device);
  }
  void TearDown() override
  {
    // The handle is freed before the record it points to through device->qorfile.
    qor_jorl_free_device_handle(device);
    qor_destroy(qorfile);
  }
  // Code and text of the oldest recorded error.
  std::pair<int, std::string> first_error()
  {
    // Reads the data of the list's first node, so call it only after at least one error has been
    // recorded.
    orvane_error_t *e = static_cast<orvane_error_t *>(device->error_list.data);
    return {e->code, e->message};
  }
  qor_qorfile_t *qorfile;
  qor_device_handle_t *device;
};

TEST_F(QorFileTest, NewRecordIsEmpty)
{
  // A freshly allocated record has no tables: lookups give 0, NULL or -1, and without an
  // IS_SIMULATION constant the record is not a simulation.
  EXPECT_EQ(qor_qorfile_get_kelvra_version_year(qorfile), 0);
  EXPECT_EQ(qorfile->constants, nullptr);
  EXPECT_EQ(qorfile->bitstream, nullptr);
  EXPECT_EQ(qorfile->init_pcie_streams, nullptr);
  EXPECT_EQ(qor_build_capabilities_string(qorfile), nullptr);
  EXPECT_EQ(qor_get_constant_from_qorfile(qorfile, "TIMING_SCORE"), -1);
  EXPECT_FALSE(qor_jorl_is_simulation_qorfile(qorfile));
}

TEST_F(QorFileTest, VersionsAndImage)
{
  qor_qorfile_set_kelvra_version_year(qorfile, 2012);
  qor_qorfile_set_kelvra_version_num(qorfile, 1);
  qor_qorfile_set_kelvra_version_point(qorfile, 4);
  const char *patch = "p3";
  qor_qorfile_set_kelvra_version_patch(qorfile, patch);
  EXPECT_EQ(qor_qorfile_get_kelvra_version_year(qorfile), 2012);
  EXPECT_EQ(qor_qorfile_get_kelvra_version_num(qorfile), 1);
  EXPECT_EQ(qor_qorfile_get_kelvra_version_point(qorfile), 4);
  EXPECT_EQ(qor_qorfile_get_kelvra_version_patch(qorfile), patch);  // kept, not copied
  // The runtime's own release is fixed: 2011.3.1, patch 0.
  EXPECT_EQ(qor_compiler_version_year(), 2011);
  EXPECT_EQ(qor_compiler_version_num(), 3);
  EXPECT_EQ(qor_compiler_version_point(), 1);
  EXPECT_EQ(qor_compiler_version_patch(), 0);
  // Static arrays, so the pointers the record keeps stay valid. The getters return the same
  // addresses that were set.
  static char image[] = "image", checksum[] = "0123abcd";
  qor_set_bitstream(qorfile, image);
  qor_set_bitstream_checksum(qorfile, checksum);
  EXPECT_EQ(qor_get_bitstream(qorfile), image);
  EXPECT_EQ(qor_get_qorfile_bitstream_checksum(qorfile), checksum);
  qor_set_maximum_runnable_timing_score(qorfile, 7);
  EXPECT_EQ(qorfile->maximum_runnable_timing_score, 7);
}

TEST_F(QorFileTest, ConstantsAreCopiedAndReplacedInPlace)
{
  qor_init_constants(qorfile);
  // Both constant tables are made together by the one init call, each starting with size 30.
  EXPECT_EQ(qorfile->constants->size, 30);
  EXPECT_EQ(qorfile->string_constants->size, 30);
  qor_add_constant(qorfile, "IS_SIMULATION", 0);
  qor_add_constant(qorfile, "CHAIN_LENGTH", 12);
  EXPECT_FALSE(qor_jorl_is_simulation_qorfile(qorfile));
  // Adding IS_SIMULATION again changes its value, so the record becomes a simulation. The first
  // valid key is still IS_SIMULATION, which shows that the key kept its first place and was not
  // added again.
  qor_add_constant(qorfile, "IS_SIMULATION", 1);
  EXPECT_TRUE(qor_jorl_is_simulation_qorfile(qorfile));
  EXPECT_EQ(std::string(static_cast<char *>(qorfile->constants->valid_keys_head.data)),
            "IS_SIMULATION");
  char text[] = "ROWAN";
  qor_add_string_constant(qorfile, "BOARD_MODEL", text);
  // Changing the caller's buffer after the add leaves the stored constant "ROWAN", so string
  // constants are copied.
  text[0] = 'X';
  EXPECT_STREQ(qor_get_string_constant_from_qorfile(qorfile, "BOARD_MODEL"), "ROWAN");
  EXPECT_EQ(qor_get_constant(device, "CHAIN_LENGTH"), 12);
  EXPECT_STREQ(qor_get_string_constant(device, "BOARD_MODEL"), "ROWAN");
  EXPECT_TRUE(qor_jorl_constant_present(device, "CHAIN_LENGTH"));
  // A null device gives false here rather than aborting.
  EXPECT_FALSE(qor_jorl_constant_present(nullptr, "CHAIN_LENGTH"));
  EXPECT_TRUE(qor_jorl_string_constant_present(device, "BOARD_MODEL"));
  // CHAIN_LENGTH is an integer constant, and the string table does not see it: the two kinds are
  // looked up in separate tables.
  EXPECT_FALSE(qor_jorl_string_constant_present_in_qorfile(qorfile, "CHAIN_LENGTH"));
}

TEST_F(QorFileTest, DeviceLevelGettersReportTheirErrors)
{
  // The texts of codes 89, 90, 91, 154 and 155 as the runtime defines them.
  EXPECT_EQ(qor_jorl_get_constant(device, "X"), -1);
  // Getting a constant before qor_init_constants returns -1 and records error 90.
  EXPECT_EQ(first_error(),
            std::make_pair(90, std::string("Orvane Error #90 on device dev0 - You cannot get a "
                                           "constant before initialisation. You need to call "
                                           "qor_init_constants() first.")));
  // Cleared, so that first_error below reads the next error and not this one.
  qor_clear_error_trace(device);
  qor_init_constants(qorfile);
  EXPECT_EQ(qor_jorl_get_string_constant(device, "X"), nullptr);
  EXPECT_EQ(first_error(), std::make_pair(91, std::string("Orvane Error #91 on device dev0 - "
                                                          "There is no QorFile string "
                                                          "constant called X")));
  // Pending errors: nothing is looked up, nothing more recorded.
  qor_add_constant(qorfile, "X", 3);
  EXPECT_EQ(qor_jorl_get_constant(device, "X"), -1);
  EXPECT_EQ(qor_list_size(&device->error_list), 1);
  qor_clear_error_trace(device);

  // Getting a capability before qor_init_capabilities records error 154.
  EXPECT_EQ(qor_jorl_get_capability(device, "ROWANREV"), nullptr);
  EXPECT_EQ(first_error().first, 154);
  qor_clear_error_trace(device);
  qor_init_capabilities(qorfile);
  EXPECT_EQ(qor_jorl_get_capability(device, "ROWANREV"), nullptr);
  EXPECT_EQ(first_error(), std::make_pair(155, std::string("Orvane Error #155 on device dev0 "
                                                           "- There is no QorFile capability "
                                                           "called ROWANREV")));
  qor_clear_error_trace(device);

  // With no record on the handle, each getter fails with error 89.
  device->qorfile = nullptr;
  EXPECT_EQ(qor_get_constant(device, "X"), -1);  // public form: handler cleared the list
  // qor_get_constant leaves no pending error behind, unlike the qor_jorl_ form below.
  EXPECT_FALSE(qor_check_for_errors(device));
  EXPECT_EQ(qor_jorl_get_capability(device, "X"), nullptr);
  EXPECT_EQ(first_error(), std::make_pair(89, std::string("Orvane Error #89 on device dev0 - "
                                                          "Your device handle's "
                                                          "qor_qorfile_t* pointer is NULL.")));
  // With no record, the capabilities count as empty.
  EXPECT_TRUE(qor_jorl_capabilities_empty(device));
  // Puts the record back on the handle before TearDown frees it.
  device->qorfile = qorfile;
}

TEST_F(QorFileTest, CapabilityStringKeepsInsertionOrder)
{
  qor_init_capabilities(qorfile);
  // The init call makes the table with size 10 and no entries yet.
  EXPECT_EQ(qorfile->capabilities->size, 10);
  EXPECT_EQ(qor_build_capabilities_string(qorfile), nullptr);  // empty: NULL, not ""
  EXPECT_TRUE(qor_jorl_capabilities_empty(device));
  qor_add_capability(qorfile, "ROWANREV", "ROWANREVB");
  qor_add_capability(qorfile, "ROWANRAM", "DDR3_24GB");
  qor_add_capability(qorfile, "ROWANFPGA", "SXT475_2ES");
  // Re-adding ROWANRAM replaces its value in place. The built string keeps ROWANRAM second, with
  // DDR3_48GB, and still has three pairs.
  qor_add_capability(qorfile, "ROWANRAM", "DDR3_48GB");
  char *text = qor_build_capabilities_string(qorfile);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "ROWANREV=ROWANREVB,ROWANRAM=DDR3_48GB,ROWANFPGA=SXT475_2ES");
  // The string is a new allocation that the caller frees.
  free(text);
  EXPECT_STREQ(qor_jorl_get_capability(device, "ROWANFPGA"), "SXT475_2ES");
  EXPECT_FALSE(qor_jorl_capabilities_empty(device));
}

TEST_F(QorFileTest, ScalableClocks)
{
  qor_init_scalable_clocks(qorfile);
  EXPECT_EQ(qorfile->scalable_clocks->size, 5);
  qor_add_scalable_clock(qorfile, "core", "clk_core", "core.rst", "core.lock", 150);
  // Adding "core" again replaces all four of its fields. Every getter below returns the second
  // call's values, e.g. 200 and not 150.
  qor_add_scalable_clock(qorfile, "core", "clk_core2", "core.rst2", "core.lock2", 200);
  EXPECT_STREQ(qor_get_scalable_clock_internal_name(device, "core"), "clk_core2");
  EXPECT_STREQ(qor_get_scalable_clock_reset_reg(device, "core"), "core.rst2");
  EXPECT_STREQ(qor_get_scalable_clock_locked_reg(device, "core"), "core.lock2");
  EXPECT_EQ(qor_get_scalable_clock_build_freq(device, "core"), 200);
  // An unknown clock gives -1 or NULL.
  EXPECT_EQ(qor_get_scalable_clock_build_freq(device, "none"), -1);
  EXPECT_EQ(qor_get_scalable_clock_reset_reg(device, "none"), nullptr);
  EXPECT_TRUE(qor_jorl_scalable_clock_present(device, "core"));
  EXPECT_FALSE(qor_jorl_scalable_clock_present(device, "none"));
  EXPECT_FALSE(qor_check_for_errors(device));  // absent clocks record nothing
}

TEST_F(QorFileTest, DestroyFreesWhateverTablesExist)
{
  // Only some tables exist (no receive decoders, no registers): every block
  // their builders allocated goes with the record.
  AllocationCount count = count_allocations([] {
    // Made inside the counted lambda, so the record's own blocks are counted too.
    qor_qorfile_t *q = qor_allocate_qorfile();
    qor_init_constants(q);
    qor_add_constant(q, "A", 1);
    qor_init_capabilities(q);
    qor_add_capability(q, "ROWANREV", "ROWANREVA");
    qor_init_manager_graph(q);
    qor_add_manager_graph_stream(q, "a", "out", "b", "in", 32);
    // The kernels table is made directly rather than by its init call; qor_destroy must free it
    // all the same.
    q->kernels = qor_jorl_new_table(30, "kernels");
    qor_destroy(q);
  });
  // Ensures the hook saw the builders' blocks, so a live count of 0 is not met trivially.
  EXPECT_GT(count.allocated, 0) << "the builders' blocks went through the hook";
  EXPECT_EQ(count.live, 0) << "blocks left behind by qor_destroy";
  // Destroying a null record must return without touching memory.
  qor_destroy(nullptr);
}

// Each table kind, made by its init builder and given entries of every
// nested kind its builders make (bit fields, ports, properties, streams,
// groups, offsets), is freed with the record: nothing its builders
// allocated outlives qor_destroy.
TEST_F(QorFileTest, DestroyFreesEveryTableKindWithItsEntries)
{
  // tables names the case for SCOPED_TRACE; build fills a fresh record.
  struct Case {
    const char *tables;
    void (*build)(qor_qorfile_t *q);
  };
  const Case cases[] = {
      {"constants",
       [](qor_qorfile_t *q) {
         qor_init_constants(q);
         qor_add_constant(q, "A", 1);
         // Each duplicate key goes through the replace path, so the replaced value must be freed
         // as well for live to reach 0.
         qor_add_constant(q, "A", 2);
         qor_add_string_constant(q, "S", "text");
         // The second value replaces the first.
         qor_add_string_constant(q, "S", "other");
       }},
      {"capabilities and clocks",
       [](qor_qorfile_t *q) {
         qor_init_capabilities(q);
         qor_add_capability(q, "ROWANREV", "ROWANREVA");
         qor_init_scalable_clocks(q);
         qor_add_scalable_clock(q, "core", "clk", "core.rst", "core.lock", 150);
       }},
      {"registers",
       [](qor_qorfile_t *q) {
         qor_init_registers(q);
         qor_add_register(q, "k.r", 0, 4, hwUInt(32));
         qor_add_register_bitfield(q, "k.r", "low", 0, 4);
         qor_add_register_bitfield(q, "k.r", "high", 4, 4);
       }},
      {"memories",
       [](qor_qorfile_t *q) {
         qor_init_memories(q);
         qor_add_memory(q, "k.m", 0x100, hwUInt(32));
         qor_add_memory_modern(q, "k.n", 0x200, hwUInt(64));
         qor_add_memory_depth(q, "k.n", 16);
         // The duplicated memory refers to k.n, which exists by then.
         qor_add_duplicated_memory(q, "k.v", "k.n");
       }},
      {"memory controller",
       [](qor_qorfile_t *q) {
         qor_init_memory_controller(q);
         qor_add_memory_controller_stream(q, "s", 3, READ_FROM_MEMORY);
         qor_add_memory_controller_addrgen_2dstrided(q, "g");
         // A 3D address generator is added to the same generator g after its 2D form.
         qor_add_memory_controller_addrgen_3dblocking(q, "g", 3);
       }},
      {"numeric exceptions",
       [](qor_qorfile_t *q) {
         qor_init_numeric_ex(q);
         qor_add_numeric_ex(q, "K", 7, "FLOATINGPOINT_EXCEPTIONS", 0, 4);
         qor_add_numeric_ex(q, "K", 12, "OVERFLOW_ONLY", 4, 2);
       }},
      {"network, offload, decoders and ARP clients",
       [](qor_qorfile_t *q) {
         qor_init_network(q);
         qor_add_network(q, "CH2_SFP1", "V6TenGigEthernetPlugin", "MappedMIF.m");
         qor_init_tcp(q);
         qor_add_tcp(q, "toe0", "CH2_SFP1", "host_if", 64, 64);
         qor_init_rxdecoder_sized(q);
         qor_add_rxdecoder_sized(q, "toe0.out", "toe0.rx_decode", 1);
         qor_init_arp_clients(q);
         qor_add_arp_client(q, "toe0", "CH2_SFP1", "sfh", "sth", "toe0.frame");
       }},
      {"switches",
       [](qor_qorfile_t *q) {
         qor_manager_init_muxes(q);
         qor_manager_add_mux(q, "mx", "mx.sel");
         qor_manager_add_mux_ip(q, "mx", "a", 0);
         qor_manager_add_mux_ip(q, "mx", "b", 1);
         qor_manager_init_demuxes(q);
         qor_manager_add_demux(q, "dm", "dm.sel");
         qor_manager_add_demux_op(q, "dm", "a", 0);
         qor_manager_init_fanouts(q);
         qor_manager_add_fanout(q, "fo", "fo.en");
         qor_manager_add_fanout_op(q, "fo", "a", 1);
       }},
      {"memory controllers with groups",
       [](qor_qorfile_t *q) {
         // A controller needs its two interrupt registers.
         qor_init_registers(q);
         qor_add_register(q, "mc_Int_Enable_AND", 0, 4, hwUInt(32));
         qor_add_register(q, "mc_Int_Disable_OR", 4, 4, hwUInt(32));
         qor_manager_init_memctls(q);
         // The register names above follow the controller name mc.
         qor_manager_add_memctl(q, "mc", "mc", 8);
         qor_manager_add_memctl_group(q, "mc", "g2", "ag2", STRIDE_2D);
         qor_manager_add_memctl_data_stream(q, "mc", "g2", "s0", 0, 0, READ);
         qor_manager_add_memctl_group(q, "mc", "g3", "ag3", BLOCKING_3D);
         qor_manager_add_memctl_data_stream(q, "mc", "g3", "s1", 0, 1, WRITE);
       }},
      {"kernels and runtime parameters",
       [](qor_qorfile_t *q) {
         qor_init_kernels(q);
         qor_add_kernel(q, "K", "K");
         qor_init_stream_vars(q);
         qor_add_stream_var(q, "v");
         qor_init_stream_offset_vars(q);
         // A null second argument is accepted.
         qor_add_stream_offset_var(q, "o", nullptr);
       }},
      {"manager graph and debug entries",
       [](qor_qorfile_t *q) {
         qor_init_manager_graph(q);
         qor_add_manager_graph_node(q, "K", "Kernel");
         qor_add_manager_graph_node_property(q, "K", "control_pipelining_depth", "2");
         qor_add_manager_graph_node_io(q, "K", "x", "IN", "STREAM", "64", "PULL");
         qor_add_manager_graph_node_io(q, "K", "y", "OUT", "STREAM", "64", "PUSH");
         // Marks output y as watched after its io entry exists.
         qor_set_manager_graph_node_io_watch_output(q, "K", "y");
         qor_add_manager_graph_stream(q, "K", "y", "F", "input", 64);
         qor_init_dump_debug(q);
         qor_add_dump_debug(q, "K", "x", 0, 1);
         qor_add_dump_debug(q, "K", "y", 0, 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tables);
    // Each case is counted on its own, from allocation to destroy.
    AllocationCount count = count_allocations([&c] {
      qor_qorfile_t *q = qor_allocate_qorfile();
      c.build(q);
      qor_destroy(q);
    });
    // At least two blocks, so the builders' entries, and not only the record, passed through the
    // hook.
    EXPECT_GT(count.allocated, 1) << "the builders' blocks went through the hook";
    EXPECT_EQ(count.live, 0) << "blocks left behind by qor_destroy";
  }
}

using QorFileDeathTest = QorFileTest;

TEST_F(QorFileDeathTest, BuilderMisuseAborts)
{
  // The death-test pattern is a regular expression, so the parentheses are escaped.
  EXPECT_DEATH(qor_add_constant(qorfile, "A", 1),
               "You cannot add a constant before initialisation. You need to call "
               "qor_init_constants\\(\\) first.");
  EXPECT_DEATH(qor_add_string_constant(qorfile, "A", "x"),
               "You cannot add a string constant before initialisation.");
  EXPECT_DEATH(qor_add_capability(qorfile, "A", "x"),
               "You cannot add a capability before initialisation. You need to call "
               "qor_init_capabilities\\(\\) first.");
  EXPECT_DEATH(qor_add_scalable_clock(qorfile, "A", "a", "b", "c", 1),
               "You cannot add a scalable clock before initialisation.");
  // A null device handle aborts even though the fixture set ignore-errors on its own handle.
  EXPECT_DEATH(qor_get_constant(nullptr, "A"), "Device handle is a NULL pointer.");
}

// Every builder refuses to add to a table that its init call has not made,
// printing its own text (the descriptor builders' refusal texts, with the
// object named where one text serves several tables) and aborting.
TEST_F(QorFileDeathTest, EveryBuilderRefusesATableThatDoesNotExist)
{
  struct Case {
    const char *builder;
    // The adder takes the record, so each case runs on the fixture's record, where no init call
    // has made any table.
    std::function<void(qor_qorfile_t *)> add;
    const char *refusal;
  };
  const Case cases[] = {
      {"kernel", [](qor_qorfile_t *q) { qor_add_kernel(q, "k", "k"); },
       "You cannot add a kernel before initialisation. You need to call "
       "qor_manager_init_kernels"},
      {"mux", [](qor_qorfile_t *q) { qor_manager_add_mux(q, "m", "r"); },
       "You cannot add a mux before initialisation. You need to call "
       "qor_manager_init_muxes"},
      {"fanout port", [](qor_qorfile_t *q) { qor_manager_add_fanout_op(q, "f", "p", 1); },
       "You cannot add a fanout input before initialisation. You need to call "
       "qor_manager_init_fanouts"},
      {"memctl", [](qor_qorfile_t *q) { qor_manager_add_memctl(q, "c", "p", 8); },
       "You cannot add a memctl before initialisation."},
      {"memctl group",
       [](qor_qorfile_t *q) { qor_manager_add_memctl_group(q, "c", "g", "p", STRIDE_2D); },
       "You cannot add a memctl group before initialisation."},
      {"network", [](qor_qorfile_t *q) { qor_add_network(q, "CH2_SFP1", "p", "m"); },
       "You cannot add a network before initialisation."},
      {"toe", [](qor_qorfile_t *q) { qor_add_tcp(q, "t", "c", "m", 1, 1); },
       "You cannot add a toe before initialisation."},
      {"rxdecoder", [](qor_qorfile_t *q) { qor_add_rxdecoder_sized(q, "s", "m", 0); },
       "You cannot add an rxdecoder sized before initialisation."},
      {"arp client", [](qor_qorfile_t *q) { qor_add_arp_client(q, "t", "p", "a", "b", "r"); },
       "You cannot add an arp client before initialisation."},
      {"stream var", [](qor_qorfile_t *q) { qor_add_stream_var(q, "v"); },
       "You cannot add a stream var before initialisation."},
      {"memory controller stream",
       [](qor_qorfile_t *q) { qor_add_memory_controller_stream(q, "s", 0, READ_FROM_MEMORY); },
       "You cannot add a memory controller stream before initialisation."},
      {"address generator",
       [](qor_qorfile_t *q) { qor_add_memory_controller_addrgen_2dstrided(q, "a"); },
       "You cannot add an address generator before initialisation."},
      {"register", [](qor_qorfile_t *q) { qor_add_register(q, "r", 0, 1, hwUInt(8)); },
       "Scalar input info must be initialised before a register can be added."},
      {"memory", [](qor_qorfile_t *q) { qor_add_memory(q, "m", 0, hwUInt(8)); },
       "Mapped memory info must be initialised before a memory can be added."},
      {"dump debug", [](qor_qorfile_t *q) { qor_add_dump_debug(q, "k", "n", 0, 1); },
       "Dump debug info must be initialised before adding to it."},
      {"graph node", [](qor_qorfile_t *q) { qor_add_manager_graph_node(q, "n", "t"); },
       "Manager stream info must be initialised before a node can be added."},
      {"graph stream",
       [](qor_qorfile_t *q) { qor_add_manager_graph_stream(q, "a", "o", "b", "i", 8); },
       "Manager stream info must be initialised before a stream can be added."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.builder);
    // Each refusal is matched as a fragment of what the dying process printed, so a longer text
    // still passes.
    EXPECT_DEATH(c.add(qorfile), c.refusal);
  }
}

TEST_F(QorFileDeathTest, NullDescriptorsAndTextsAreMisuse)
{
  // A NULL descriptor anywhere, and the texts the runtime later reads as
  // texts (a string constant, a capability's name and value). NULL names of
  // the other tables are a valid key of the table.
  qor_init_constants(qorfile);
  qor_init_capabilities(qorfile);
  struct Case {
    std::function<void()> call;
    const char *message;
  } cases[] = {
      {[] { qor_init_constants(nullptr); }, "qor_init_constants(): qorfile"},
      {[] { qor_init_capabilities(nullptr); }, "qor_init_capabilities(): qorfile"},
      {[] { qor_init_scalable_clocks(nullptr); }, "qor_init_scalable_clocks(): qorfile"},
      {[] { qor_init_registers(nullptr); }, "qor_init_registers(): qorfile"},
      {[] { qor_add_constant(nullptr, "A", 1); }, "qor_add_constant(): qorfile"},
      {[] { qor_add_string_constant(nullptr, "A", "x"); }, "qor_add_string_constant(): qorfile"},
      {[this] { qor_add_string_constant(qorfile, "A", nullptr); },
       "qor_add_string_constant(): text"},
      {[] { qor_add_capability(nullptr, "A", "x"); }, "qor_add_capability(): qorfile"},
      {[this] { qor_add_capability(qorfile, nullptr, "x"); }, "qor_add_capability(): name"},
      {[this] { qor_add_capability(qorfile, "A", nullptr); }, "qor_add_capability(): value"},
      {[] { qor_add_scalable_clock(nullptr, "A", "a", "b", "c", 1); },
       "qor_add_scalable_clock(): qorfile"},
      {[] { qor_add_register(nullptr, "k.r", 0, 4, hwUInt(32)); }, "qor_add_register(): qorfile"},
      {[] { qor_add_register_bitfield(nullptr, "k.r", "f", 0, 1); },
       "qor_add_register_bitfield(): qorfile"},
      {[] { qor_set_init_pcie_streams_function(nullptr, nullptr); },
       "qor_set_init_pcie_streams_function(): qorfile"},
      {[] { qor_init_kernels(nullptr); }, "qor_init_kernels(): qorfile"},
      {[] { qor_add_kernel(nullptr, "k", "k"); }, "qor_add_kernel(): qorfile"},
      {[] { qor_init_tcp(nullptr); }, "qor_init_tcp(): qorfile"},
      {[] { qor_add_tcp(nullptr, "toe0", "CH2_SFP1", "host_if", 64, 64); },
       "qor_add_tcp(): qorfile"},
      {[] { qor_init_rxdecoder_sized(nullptr); }, "qor_init_rxdecoder_sized(): qorfile"},
      {[] { qor_add_rxdecoder_sized(nullptr, "toe0.out", "toe0.rx", 1); },
       "qor_add_rxdecoder_sized(): qorfile"},
      {[] { qor_init_arp_clients(nullptr); }, "qor_init_arp_clients(): qorfile"},
      {[] { qor_add_arp_client(nullptr, "toe0", "CH2_SFP1", "sfh", "sth", "k.r"); },
       "qor_add_arp_client(): qorfile"},
  };
  for (const Case &c : cases) {
    // "name(): argument" with the parentheses quoted for the pattern.
    std::string quoted = c.message;
    // Every message holds "()"; if one did not, find would return npos and replace would throw
    // std::out_of_range.
    quoted.replace(quoted.find("()"), 2, "\\(\\)");
    // Anchored at both ends, so that single line must be the whole of the output. For example,
    // "qor_add_capability(): name" must print exactly "qor_add_capability(): name is a NULL
    // pointer." and a newline.
    EXPECT_DEATH(c.call(), "^" + quoted + " is a NULL pointer\\.\n$") << c.message;
  }
}

}  // namespace
