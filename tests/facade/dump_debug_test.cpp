#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MockDevice.h"
#include "dump_debug.h"
#include "dump_debug_internal.h"
#include "kernels.h"
#include "manager_graph.h"
#include "manager_graph_internal.h"
#include "mapped_registers.h"

namespace {

// The golden texts beside this file were written by hand from the report
// formats for the register values preloaded below.
std::string golden(const char *name)
{
  std::ifstream in(std::string(DUMP_DEBUG_FIXTURES) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string report(qor_device_handle_t *device, const char *kname, bool detailed)
{
  FILE *out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  if (detailed)
    qor_dump_debug_values_advanced(device, FPGA_A, kname, out);
  else
    qor_dump_debug_values(device, FPGA_A, kname, out);
  const std::string text = text_written_to(out);
  std::fclose(out);
  return text;
}

void add_byte_register(qor_qorfile_t *qorfile, const std::string &name, uint32_t address)
{
  qor_add_register(qorfile, name.c_str(), address, 1, hwUInt(8));
}

// Kernel "kern" (register prefix "kp", in the kernel table, depth text
// `depth`) with one fill/flush state machine: inputs a (id 0), inB (id 1),
// output out (id 0). Read pipe 0x0023: with depth 2, a holds 0b011 and inB
// 0b100.
struct SingleKernel : MockDevice {
  explicit SingleKernel(const char *depth = "2")
  {
    qor_init_registers(qorfile);
    qor_init_kernels(qorfile);
    qor_add_kernel(qorfile, "kern", "kp");
    qor_init_manager_graph(qorfile);
    qor_add_manager_graph_node(qorfile, "kern", "Kernel");
    qor_add_manager_graph_node_property(qorfile, "kern", "control_pipelining_depth", depth);
    qor_add_manager_graph_node_io(qorfile, "kern", "a", "IN", "clk", "32", "PUSH");
    qor_add_manager_graph_node_io(qorfile, "kern", "out", "OUT", "clk", "32", "PUSH");
    const char *fields[] = {"ctld_empty",  "ctld_almost_empty", "ctld_done", "ctld_read",
                            "ctld_request", "flush_start",     "full_level", "flush_start_level",
                            "out_stall",   "out_valid",         "stall_vector", "done_out",
                            "flushing",    "fill_level",        "flush_level"};
    const uint8_t values[] = {0x02, 0x03, 0, 0x01, 0x01, 0, 16, 12, 1, 1, 1, 0, 1, 5, 3};
    for (uint32_t i = 0; i < 15; i++) {
      add_byte_register(qorfile, std::string("kp.kp_dbg_") + fields[i], i);
      preload(0, i, {values[i]});
    }
    qor_add_register(qorfile, "kp.kp_dbg_ctld_read_pipe_dbg", 16, 2, hwBits(16));
    preload(0, 16, {0x23, 0x00});
    qor_add_register(qorfile, "kp.run_cycle_count", 20, 4, hwUInt(32));
    preload(0, 20, {0xE8, 0x03, 0, 0});  // 1000
    qor_add_register(qorfile, "kp.current_run_cycle_count", 24, 4, hwUInt(32));
    preload(0, 24, {0xFA, 0, 0, 0});  // 250
    qor_init_dump_debug(qorfile);
    qor_add_dump_debug(qorfile, "kern", "a", 0, 1);
    qor_add_dump_debug(qorfile, "kern", "inB", 1, 1);
    qor_add_dump_debug(qorfile, "kern", "out", 0, 0);
  }
};

// Kernel "m", not in the kernel table (prefix "m"), depth 3, two numbered
// state machines: slot 0 reports (last_dbg_0 = 1) and its read pipe is 17
// bytes wide; slot 1 has a 1-byte read pipe 0x05. No out_* registers.
struct NumberedKernel : MockDevice {
  NumberedKernel()
  {
    qor_init_registers(qorfile);
    qor_init_manager_graph(qorfile);
    qor_add_manager_graph_node(qorfile, "m", "Kernel");
    qor_add_manager_graph_node_property(qorfile, "m", "control_pipelining_depth", "3");
    const char *fields[] = {"ctld_empty",   "ctld_almost_empty", "ctld_done",  "ctld_read",
                            "ctld_request", "flush_start",       "full_level", "flush_start_level",
                            "done_out_0",   "fill_level_0",      "flush_level_0", "active_0",
                            "first_dbg_0",  "last_dbg_0",        "done_out_1",  "fill_level_1",
                            "flush_level_1", "active_1",         "first_dbg_1", "last_dbg_1",
                            "ctld_read_pipe_dbg_1"};
    const uint8_t values[] = {0, 0, 0, 0, 0, 0, 8, 6, 1, 2, 1, 1, 1, 1, 0, 4, 0, 0, 0, 0, 0x05};
    for (uint32_t i = 0; i < 21; i++) {
      add_byte_register(qorfile, std::string("m.m_dbg_") + fields[i], i);
      preload(0, i, {values[i]});
    }
    qor_add_register(qorfile, "m.m_dbg_ctld_read_pipe_dbg_0", 32, 17, hwBits(136));
    qor_init_dump_debug(qorfile);
    qor_add_dump_debug(qorfile, "m", "x", 0, 1);
    qor_add_dump_debug(qorfile, "m", "y", 0, 0);
  }
};

TEST(KernelDebugReport, MatchesGoldenTexts)
{
  struct Case {
    bool numbered;
    const char *kname;
    bool detailed;
    const char *fixture;
  };
  const Case cases[] = {
      {false, "kern", false, "single_short.txt"},
      {false, nullptr, true, "single_detailed.txt"},
      {true, "m", true, "numbered_detailed.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    testing::internal::CaptureStderr();
    std::string text;
    std::vector<ReportedError> errors;
    if (c.numbered) {
      NumberedKernel mock;
      text = report(mock.device, c.kname, c.detailed);
      errors = mock.take_errors();
    } else {
      SingleKernel mock;
      text = report(mock.device, c.kname, c.detailed);
      errors = mock.take_errors();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, golden(c.fixture));
    EXPECT_TRUE(errors.empty());
  }
}

TEST(KernelDebugReport, UnknownKernelPrintsOnlyNotFound)
{
  SingleKernel mock;
  testing::internal::CaptureStdout();
  std::string text = report(mock.device, "nope", true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nError: kernel \"nope\" not found within qorfile.\n\n");
  EXPECT_EQ(text, "");
}

TEST(KernelDebugReport, StatusTexts)
{
  EXPECT_STREQ(qor_get_derived_status_string(STATUS_NOT_READING_DATA),
               "not reading / data available");
  EXPECT_STREQ(qor_get_derived_status_string(static_cast<DerivedStatus>(42)), "unknown");
}

// A depth text giving no depth of at least 1 counts as a missing property:
// the default depth 3 (read-pipe width 4) applies, so inB (id 1) holds bits
// 4 to 7 of 0x0023, i.e. 0b0010. With depth 2 it holds bits 3 to 5 (0b100);
// with depth 1000 the capacity 128 / 1001 is 0 and id 1 is beyond it.
TEST(KernelDebugDepth, NonPositiveDepthCountsAsMissing)
{
  struct Case {
    const char *depth;
    bool warns;
    uint64_t in_b_bits;
  };
  const Case cases[] = {
      {"-1", true, 2}, {"0", true, 2}, {"-9999999999", true, 2}, {"abc", true, 2},
      {"2", false, 4}, {"1000", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.depth);
    testing::internal::CaptureStderr();
    SingleKernel mock(c.depth);
    report(mock.device, "kern", true);
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings.find("warning: could not find property control_pipelining_depth for "
                            "kernel kern\n") != std::string::npos,
              c.warns);
    const qor_debug_bits_t *bits = qor_jorl_find_debug_bits(mock.qorfile, "kern");
    ASSERT_NE(bits, nullptr);
    const auto *in_b = static_cast<const qor_debug_stream_t *>(bits->streams_in.next->data);
    EXPECT_EQ(in_b->ctld_read_pipe_dbg, c.in_b_bits);
    EXPECT_TRUE(mock.take_errors().empty());
  }
}

TEST(KernelDebugBuilders, SixtyFifthStreamRefused)
{
  MockDevice mock;
  qor_init_dump_debug(mock.qorfile);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 65; i++) {
    qor_add_dump_debug(mock.qorfile, "k", "s", static_cast<uint8_t>(i), 1);
    qor_add_dump_debug(mock.qorfile, "k", "t", static_cast<uint8_t>(i), 0);
  }
  std::string warnings = testing::internal::GetCapturedStderr();
  const qor_debug_bits_t *bits = qor_jorl_find_debug_bits(mock.qorfile, "k");
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(bits->num_streams_in, 64);
  EXPECT_EQ(bits->num_streams_out, 64);
  EXPECT_NE(warnings.find("Error: Number of input streams has exceeded maximum (64); this "
                          "stream (s) will not be included in the debug reports.\n"),
            std::string::npos);
  EXPECT_NE(warnings.find("Error: Number of output streams has exceeded maximum (64); this "
                          "stream (t) will not be included in the debug reports\n"),
            std::string::npos);
  // No graph node: capacity 32, so the 33rd input is warned about and kept.
  EXPECT_NE(warnings.find("Warning: Number of input streams has exceeded maximum contained in "
                          "read-pipe parameter (32); debug reports will be incomplete for "
                          "this stream (s).\n"),
            std::string::npos);
}

// One expected atom: the long value (or the flag), its reference, or a text.
struct Atom {
  const char *name;
  qor_manager_graph_status_atom_type type;
  int64_t value;
  int64_t ref;
  const char *text;
};

void expect_atoms(qor_list *status, const std::vector<Atom> &expected)
{
  ASSERT_NE(status, nullptr);
  size_t i = 0;
  for (const qor_list *item = status; item != nullptr && item->data != nullptr;
       item = item->next, i++) {
    const auto *atom = static_cast<const qor_manager_graph_status_atom *>(item->data);
    ASSERT_LT(i, expected.size());
    const Atom &e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(atom->name, e.name);
    ASSERT_EQ(atom->type, e.type);
    switch (e.type) {
    case type_string:
      EXPECT_STREQ(atom->value.str, e.text);
      break;
    case type_bool:
      EXPECT_EQ(atom->value.b, e.value);
      break;
    case type_long_with_ref:
      EXPECT_EQ(atom->value.lwr.l, e.value);
      EXPECT_EQ(atom->value.lwr.ref, e.ref);
      break;
    default:
      EXPECT_EQ(atom->value.l, e.value);
      break;
    }
  }
  EXPECT_EQ(i, expected.size());
  qor_jorl_free_manager_graph_status(status);
}

// The graph's kernel statuses read the last capture of the preloaded
// registers described at SingleKernel.
TEST(KernelDebugGraph, NodeAndPortStatus)
{
  SingleKernel mock;
  report(mock.device, "kern", false);
  expect_atoms(qor_jorl_create_node_runtime_status("kern", mock.device, FPGA_A),
               {{"kernel status", type_string, 0, 0, "Halted on input and output"},
                {"fill level", type_long_with_ref, 5, 16, nullptr},
                {"flush level", type_long_with_ref, 3, 16, nullptr},
                {"full level", type_long, 16, 0, nullptr},
                {"flushing", type_bool, 1, 0, nullptr},
                {"current run cycle count", type_long_with_ref, 250, 1000, nullptr},
                {"run cycle count", type_long, 1000, 0, nullptr},
                {"done out", type_bool, 0, 0, nullptr},
                {"host controlled", type_bool, 1, 0, nullptr}});
  expect_atoms(qor_jorl_create_node_io_runtime_status("kern", "a", mock.device, FPGA_A),
               {{"almost empty", type_bool, 1, 0, nullptr},
                {"empty", type_bool, 0, 0, nullptr},
                {"read", type_bool, 1, 0, nullptr},
                {"request", type_bool, 1, 0, nullptr},
                {"done", type_bool, 0, 0, nullptr},
                {"outstanding reads", type_long, 2, 0, nullptr},
                {"status", type_string, 0, 0, "reading / data available"}});
  expect_atoms(qor_jorl_create_node_io_runtime_status("kern", "out", mock.device, FPGA_A),
               {{"valid", type_bool, 1, 0, nullptr},
                {"stall", type_bool, 1, 0, nullptr},
                {"status", type_string, 0, 0, "stalled"}});
  EXPECT_TRUE(mock.take_errors().empty());
}

// Kernel "mk" (not in the kernel table) with `n` numbered state machines
// and one output; slot i holds fill level 10 + i, flush level 30 + i and
// done_out i % 2, and only slot 1 is the last one (last_dbg), so the kernel
// counts as finished. Full level 20.
struct ManyStateMachines : MockDevice {
  static MockDevice::Options options()
  {
    MockDevice::Options o;
    o.chain_length = 256;
    return o;
  }
  explicit ManyStateMachines(int n) : MockDevice(options())
  {
    names.reserve(8 + 4 * n);  // register records keep pointers to the names
    qor_init_registers(qorfile);
    qor_init_manager_graph(qorfile);
    qor_add_manager_graph_node(qorfile, "mk", "Kernel");
    qor_add_manager_graph_node_property(qorfile, "mk", "control_pipelining_depth", "2");
    const char *fields[] = {"ctld_empty",   "ctld_almost_empty", "ctld_done",  "ctld_read",
                            "ctld_request", "flush_start",       "full_level", "flush_start_level"};
    for (const char *field : fields)
      add(std::string("mk.mk_dbg_") + field, field == std::string("full_level") ? 20 : 0);
    for (int i = 0; i < n; i++) {
      const std::string slot = "_" + std::to_string(i);
      add("mk.mk_dbg_done_out" + slot, static_cast<uint8_t>(i % 2));
      add("mk.mk_dbg_fill_level" + slot, static_cast<uint8_t>(10 + i));
      add("mk.mk_dbg_flush_level" + slot, static_cast<uint8_t>(30 + i));
      add("mk.mk_dbg_last_dbg" + slot, i == 1);
    }
    qor_init_dump_debug(qorfile);
    qor_add_dump_debug(qorfile, "mk", "y", 0, 0);
  }
  void add(const std::string &name, uint8_t value)
  {
    names.push_back(name);
    add_byte_register(qorfile, names.back(), next);
    preload(0, next, {value});
    next++;
  }
  std::vector<std::string> names;
  uint32_t next = 0;
};

// The node status of a kernel with several state machines lists each of
// the first eight slots by number, in the order fill, flush of each slot,
// then the flushing flags, then the done flags; more than eight are cut to
// eight with one message on standard output.
TEST(KernelDebugGraph, NumberedStateMachinesUpToEightAreShown)
{
  for (int n : {2, 8, 9, 10, 16}) {
    SCOPED_TRACE(n);
    ManyStateMachines mock(n);
    testing::internal::CaptureStderr();
    report(mock.device, "mk", false);
    testing::internal::GetCapturedStderr();
    const int shown = n < 8 ? n : 8;
    // The values preloaded by ManyStateMachines, slot by slot.
    std::vector<Atom> expected = {{"kernel status", type_string, 0, 0, "Finished"}};
    std::vector<std::string> labels;  // keeps the atoms' names alive
    labels.reserve(4 * shown);
    for (int i = 0; i < shown; i++) {
      labels.push_back("fill level " + std::to_string(i));
      expected.push_back({labels.back().c_str(), type_long_with_ref, 10 + i, 20, nullptr});
      labels.push_back("flush level " + std::to_string(i));
      expected.push_back({labels.back().c_str(), type_long_with_ref, 30 + i, 20, nullptr});
    }
    expected.push_back({"full level", type_long, 20, 0, nullptr});
    for (int i = 0; i < shown; i++) {
      labels.push_back("flushing " + std::to_string(i));
      expected.push_back({labels.back().c_str(), type_bool, 0, 0, nullptr});
    }
    expected.push_back({"current run cycle count", type_long_with_ref, 0, 0, nullptr});
    expected.push_back({"run cycle count", type_long, 0, 0, nullptr});
    for (int i = 0; i < shown; i++) {
      labels.push_back("done out " + std::to_string(i));
      expected.push_back({labels.back().c_str(), type_bool, i % 2, 0, nullptr});
    }
    expected.push_back({"host controlled", type_bool, 0, 0, nullptr});
    testing::internal::CaptureStdout();
    qor_list *status = qor_jorl_create_node_runtime_status("mk", mock.device, FPGA_A);
    const std::string message = testing::internal::GetCapturedStdout();
    expect_atoms(status, expected);
    EXPECT_EQ(message, n > 8 ? "There are " + std::to_string(n) +
                                   " PDC state machines present in kernel mk, but the status of "
                                   "only 8 of these will be shown on the debug graph"
                             : "");
    EXPECT_TRUE(mock.take_errors().empty());
  }
}

}  // namespace
