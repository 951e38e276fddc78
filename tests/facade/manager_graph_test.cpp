/*
 * Tests the manager graph in three ways: how a descriptor's nodes, ports, streams and properties
 * become a graph; how misusing the builder aborts with a message; and how register values read
 * from a mock card become runtime status lists. GraphDevice sets up a mux, a demux and a fifo,
 * with their select and flag registers preloaded on the card, and add_monitor can add a stream
 * monitor. Each status list is flattened by atoms() or searched by fraction_of(), compared with
 * the expected atoms, and then freed with qor_jorl_free_manager_graph_status(). The mock's
 * recorded errors are then checked to be empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MockDevice.h"
#include "manager.h"
#include "manager_graph.h"
#include "manager_graph_internal.h"
#include "mapped_registers.h"

namespace {

// An atom as (name, type, value); fractions and references are checked
// apart.
struct Atom {
  std::string name;
  int type;
  // Holds the integer part that atoms() picks for the atom's type: the bool for type_bool, the
  // long of the fraction or reference pair for those types, and the plain long otherwise.
  long long value;
  // All three fields must match, so EXPECT_EQ on vectors of atoms fails on a wrong name or type as
  // well as on a wrong value.
  bool operator==(const Atom &other) const
  {
    return name == other.name && type == other.type && value == other.value;
  }
};

// Lets gtest print the differing atoms when a vector comparison fails.
std::ostream &operator<<(std::ostream &out, const Atom &atom)
{
  return out << "{" << atom.name << ", " << atom.type << ", " << atom.value << "}";
}

// Stops at a null node or at a node whose data is null, so both a null status and a list made only
// of an empty head give an empty vector. Fractions and references are dropped.
std::vector<Atom> atoms(const qor_list *status)
{
  std::vector<Atom> list;
  for (const qor_list *node = status; node != nullptr && node->data != nullptr;
       node = node->next) {
    const auto *atom = static_cast<const qor_manager_graph_status_atom *>(node->data);
    // The union member read depends on the atom's type; reading the wrong member would compare an
    // unrelated value.
    long long value = atom->type == type_bool              ? atom->value.b
                      : atom->type == type_long_with_frac ? atom->value.lwf.l
                      : atom->type == type_long_with_ref  ? atom->value.lwr.l
                                                           : atom->value.l;
    list.push_back({atom->name, static_cast<int>(atom->type), value});
  }
  return list;
}

// Returns the fraction of the first atom with this name, reading the fraction member whatever the
// type, so it is only meaningful for type_long_with_frac atoms. A missing name records a test
// failure and returns -1.
float fraction_of(const qor_list *status, const std::string &name)
{
  for (const qor_list *node = status; node != nullptr && node->data != nullptr;
       node = node->next) {
    const auto *atom = static_cast<const qor_manager_graph_status_atom *>(node->data);
    if (name == atom->name)
      return atom->value.lwf.frac;
  }
  ADD_FAILURE() << name;
  return -1;
}

// mx chooses between in0 (id 0) and in1 (id 1) through mx.select at 0x10. dx routes to out0 (id 0)
// through dx.select at 0x14. ff reports underflow (bit 0) and overflow (bit 1) in ff.ff_flags at
// 0x18.
struct GraphDevice : MockDevice {
  GraphDevice()
  {
    // The register table and the graph must be initialised before nodes are added;
    // BuilderMisuseAborts shows that adding a node without graph init aborts.
    qor_init_registers(qorfile);
    qor_init_manager_graph(qorfile);
    qor_add_manager_graph_node(qorfile, "mx", "Mux");
    qor_add_manager_graph_node_io(qorfile, "mx", "in0", "IN", "clk", "32", "PUSH");
    qor_add_manager_graph_node_io(qorfile, "mx", "in1", "IN", "clk", "32", "PUSH");
    qor_add_manager_graph_node_io(qorfile, "mx", "out", "OUT", "clk", "32", "PUSH");
    qor_add_manager_graph_node(qorfile, "dx", "Demux");
    qor_add_manager_graph_node_io(qorfile, "dx", "in", "IN", "clk", "32", "PUSH");
    qor_add_manager_graph_node_io(qorfile, "dx", "out0", "OUT", "clk", "32", "PUSH");
    qor_add_manager_graph_node(qorfile, "ff", "Fifo");
    qor_add_manager_graph_node_io(qorfile, "ff", "input", "IN", "clk", "8", "PULL");
    // The only stream, 32 bits wide, from the mux output into the fifo input.
    qor_add_manager_graph_stream(qorfile, "mx", "out", "ff", "input", 32);
    // Mux and demux tables are initialised before their entries are added, like the graph above.
    qor_manager_init_muxes(qorfile);
    qor_manager_add_mux(qorfile, "mx", "mx.select");
    qor_manager_add_mux_ip(qorfile, "mx", "in0", 0);
    qor_manager_add_mux_ip(qorfile, "mx", "in1", 1);
    qor_manager_init_demuxes(qorfile);
    qor_manager_add_demux(qorfile, "dx", "dx.select");
    qor_manager_add_demux_op(qorfile, "dx", "out0", 0);
    qor_add_register(qorfile, "mx.select", 0x10, 1, hwUInt(8));
    qor_add_register(qorfile, "dx.select", 0x14, 1, hwUInt(8));
    qor_add_register(qorfile, "ff.ff_flags", 0x18, 1, hwBits(8));
    qor_add_register_bitfield(qorfile, "ff.ff_flags", "error_fifo_underflow", 0, 1);
    qor_add_register_bitfield(qorfile, "ff.ff_flags", "error_fifo_overflow", 1, 1);
    // Writes the given bytes at each register address on the mock card, so status reads see these
    // values without any run.
    preload(0, 0x10, {1});
    preload(0, 0x14, {0});
    // 0x2 sets bit 1 only: overflow reads 1 and underflow 0, as SwitchesAndFifos expects.
    preload(0, 0x18, {0x2});
  }

  // A stream monitor "sm" with `width` bits on its output and `checksums`
  // checksum registers; working 40 cycles over 2 chunks (20 words),
  // waiting 30, active 99 (total 100, so 50 idle); a push interface that
  // is waiting.
  void add_monitor(const char *width, int checksums)
  {
    // The chunks property divides the working cycles into words; StreamMonitorNeedsChunks shows it
    // must exist and be above 0.
    qor_add_manager_graph_node(qorfile, "sm", "StreamStatus");
    qor_add_manager_graph_node_property(qorfile, "sm", "chunks", "2");
    qor_add_manager_graph_node_io(qorfile, "sm", "output", "OUT", "clk", width, "PUSH");
    const char *counters[] = {"sm.StreamStatus_OUT_working_cycles",
                              "sm.StreamStatus_OUT_waiting_cycles",
                              "sm.StreamStatus_OUT_active_cycles"};
    // Each value fits in the first byte, and the other seven bytes of its 64-bit counter are
    // preloaded as zero.
    const uint8_t values[] = {40, 30, 99};
    for (int i = 0; i < 3; i++) {
      // Three 8-byte counters at 0x100, 0x108 and 0x110, so they don't overlap the flags at 0x120.
      qor_add_register(qorfile, counters[i], 0x100 + 8 * i, 8, hwUInt(64));
      preload(0, 0x100 + 8 * i, {values[i], 0, 0, 0, 0, 0, 0, 0});
    }
    qor_add_register(qorfile, "sm.StreamStatus_OUT_flags", 0x120, 1, hwBits(8));
    const char *flags[] = {"error_working_and_waiting", "error_working_after_done",
                           "is_push_interface", "is_waiting", "is_done"};
    for (int bit = 0; bit < 5; bit++)
      qor_add_register_bitfield(qorfile, "sm.StreamStatus_OUT_flags", flags[bit], bit, 1);
    preload(0, 0x120, {0x0C});  // is_push_interface and is_waiting
    for (int i = 0; i < checksums; i++) {
      // The name is built inside names and its c_str is taken from there, not from a temporary
      // that would be gone after this statement.
      names.push_back("sm.StreamStatus_OUT_checksum" + std::to_string(i));
      qor_add_register(qorfile, names.back().c_str(), 0x200 + 4 * i, 4, hwUInt(32));
      // Checksum register i reads 0xA0 + i, which lets the test tell the checksum atoms apart.
      preload(0, 0x200 + 4 * i, {static_cast<uint8_t>(0xA0 + i), 0, 0, 0});
    }
  }
  std::vector<std::string> names;  // register names the descriptor keeps
};

TEST(ManagerGraph, NodeTypesAndPortWidths)
{
  // Names must match exactly: a trailing space, or a type not in the table, gives
  // node_type_unknown_node.
  EXPECT_EQ(qor_jorl_manager_node_type("Kernel"), node_type_kernel);
  EXPECT_EQ(qor_jorl_manager_node_type("WatchBlock"), node_type_watch);
  EXPECT_EQ(qor_jorl_manager_node_type("AddrGen3DBlocking"), node_type_addr_gen_3d_blocking);
  EXPECT_EQ(qor_jorl_manager_node_type("Kernel "), node_type_unknown_node);
  EXPECT_EQ(qor_jorl_manager_node_type("PCIe_From_Host_fwd"), node_type_unknown_node);

  qor_qorfile_t *qorfile = qor_allocate_qorfile();
  qor_init_manager_graph(qorfile);
  qor_add_manager_graph_node(qorfile, "k", "Kernel");
  // The width string "64bits" parses to 64, while "x64" on the next port gives 0, as the checks
  // below expect.
  qor_add_manager_graph_node_io(qorfile, "k", "a", "IN", "clk", "64bits", "PUSH");
  qor_add_manager_graph_node_io(qorfile, "k", "b", "OUT", "clk", "x64", "PUSH");
  qor_set_manager_graph_node_io_watch_output(qorfile, "k", "b");
  // A stream from k's own output back to its input is accepted and counted as one stream.
  qor_add_manager_graph_stream(qorfile, "k", "b", "k", "a", 64);
  // The graph is built from the descriptor's current tables; the lookup after the second "k" node
  // goes through this same graph and expects to see the replacement.
  qor_manager_graph *graph = qor_jorl_create_manager_graph(qorfile);
  ASSERT_NE(graph, nullptr);
  auto *node = static_cast<qor_manager_graph_node_value *>(qor_hashtable_get(graph->nodes, "k"));
  ASSERT_NE(node, nullptr);
  auto *a = static_cast<qor_manager_graph_node_io_value *>(qor_hashtable_get(node->in, "a"));
  auto *b = static_cast<qor_manager_graph_node_io_value *>(qor_hashtable_get(node->out, "b"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->width, 64);
  EXPECT_EQ(a->in_not_out, 1);
  EXPECT_EQ(b->width, 0);
  EXPECT_EQ(b->is_watch_output, 1);
  EXPECT_EQ(qor_list_size(graph->streams), 1);
  // A later node of the same name replaces the first with its ports.
  qor_add_manager_graph_node(qorfile, "k", "Fifo");
  node = static_cast<qor_manager_graph_node_value *>(qor_hashtable_get(graph->nodes, "k"));
  EXPECT_EQ(node->type, node_type_fifo);
  EXPECT_EQ(qor_hashtable_get(node->in, "a"), nullptr);
  // The graph is freed before the descriptor it was built from is destroyed.
  qor_jorl_free_manager_graph(graph);
  qor_destroy(qorfile);
}

TEST(ManagerGraphDeathTest, BuilderMisuseAborts)
{
  // Builds a descriptor with node k and input port a, then runs the misuse, so each death comes
  // only from the misuse call.
  auto with_node = [](void (*misuse)(qor_qorfile_t *)) {
    qor_qorfile_t *qorfile = qor_allocate_qorfile();
    qor_init_manager_graph(qorfile);
    qor_add_manager_graph_node(qorfile, "k", "Kernel");
    qor_add_manager_graph_node_io(qorfile, "k", "a", "IN", "clk", "8", "PUSH");
    misuse(qorfile);
  };
  EXPECT_DEATH(with_node([](qor_qorfile_t *q) {
                 // Direction is case-sensitive: "in" and "INPUT" both abort.
                 qor_add_manager_graph_node_io(q, "k", "x", "in", "clk", "8", "PUSH");
               }),
               "Direction of node IO must be IN or OUT.");
  EXPECT_DEATH(with_node([](qor_qorfile_t *q) {
                 qor_add_manager_graph_node_io(q, "k", "x", "INPUT", "clk", "8", "PUSH");
               }),
               "Direction of node IO must be IN or OUT.");
  EXPECT_DEATH(with_node([](qor_qorfile_t *q) {
                 // "a" exists only as an input port, so setting it as watch output dies with the
                 // port-must-be-added message.
                 qor_set_manager_graph_node_io_watch_output(q, "k", "a");
               }),
               "IO port must be added before setting to watch output.");
  EXPECT_DEATH(with_node([](qor_qorfile_t *q) {
                 qor_add_manager_graph_node_property(q, "nope", "p", "v");
               }),
               "Manager node must be added before adding a node property.");
  // No qor_init_manager_graph() call here, so the very first node addition aborts.
  EXPECT_DEATH(qor_add_manager_graph_node(qor_allocate_qorfile(), "k", "Kernel"),
               "Manager stream info must be initialised before a node can be added.");
}

TEST(ManagerGraphStatus, SwitchesAndFifos)
{
  GraphDevice mock;
  qor_device_handle_t *device = mock.device;
  // A mux node's own status is one atom: the raw value of its select register.
  qor_list *status = qor_jorl_create_node_runtime_status("mx", device, FPGA_A);
  EXPECT_EQ(atoms(status), (std::vector<Atom>{{"select", type_long, 1}}));
  qor_jorl_free_manager_graph_status(status);

  // mx.select holds 1: in1 is selected, in0 not; dx.select holds 0.
  const struct {
    const char *node, *port;
    bool has_status;
    std::vector<Atom> expected;
  } ports[] = {
      {"mx", "in1", true, {{"selected", type_bool, 1}}},
      {"mx", "in0", true, {{"selected", type_bool, 0}}},
      {"mx", "out", false, {}},  // outputs of a mux have no status
      {"dx", "in", false, {}},   // nor inputs of a demux
      {"dx", "out0", true, {{"selected", type_bool, 1}}},
      {"ff", "input", true, {}},  // an empty list
      {"ff", "nope", false, {}},
  };
  // Ports without status return nullptr, while ff.input returns a non-null list with no atoms.
  for (const auto &p : ports) {
    SCOPED_TRACE(std::string(p.node) + "." + p.port);
    status = qor_jorl_create_node_io_runtime_status(p.node, p.port, device, FPGA_A);
    EXPECT_EQ(status != nullptr, p.has_status);
    EXPECT_EQ(atoms(status), p.expected);
    qor_jorl_free_manager_graph_status(status);
  }

  // Each flag bitfield becomes a bool atom; the preloaded 0x2 gives underflow 0 and overflow 1.
  status = qor_jorl_create_node_runtime_status("ff", device, FPGA_A);
  EXPECT_EQ(atoms(status), (std::vector<Atom>{{"error underflow", type_bool, 0},
                                              {"error overflow", type_bool, 1}}));
  qor_jorl_free_manager_graph_status(status);
  // An unknown node name and a null name both give nullptr without recording an error, as the
  // check of take_errors() shows.
  EXPECT_EQ(qor_jorl_create_node_runtime_status("nope", device, FPGA_A), nullptr);
  EXPECT_EQ(qor_jorl_create_node_runtime_status(nullptr, device, FPGA_A), nullptr);
  EXPECT_TRUE(mock.take_errors().empty());
}

TEST(ManagerGraphStatus, StreamMonitorCountsAndChecksums)
{
  struct Case {
    const char *width;
    int registers;
    // Width "0" still shows one checksum, so at least one register is read when it exists.
    int shown;  // ceil(width / 32), stopping at the first missing register
  };
  // 64 bits with four registers shows 2; 65 bits shows 3; 65 bits with one register shows only 1.
  const Case cases[] = {{"64", 4, 2}, {"65", 4, 3}, {"65", 1, 1}, {"0", 4, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    GraphDevice mock;
    mock.add_monitor(c.width, c.registers);
    qor_list *status = qor_jorl_create_node_runtime_status("sm", mock.device, FPGA_A);
    std::vector<Atom> expected;
    for (int i = 0; i < c.shown; i++)
      expected.push_back({"checksum" + std::to_string(i), type_long, 0xA0 + i});
    // With the values from add_monitor: total 100 is the 99 active cycles plus 1; 20 words is 40
    // working cycles over 2 chunks; stalled is the 30 waiting cycles; throttling is 100 - 20 - 30
    // = 50.
    const std::vector<Atom> counters = {
        {"total cycles", type_long_with_frac, 100},
        {"words transferred", type_long_with_frac, 20},
        {"stalled cycles", type_long_with_frac, 30},
        {"source throttling", type_long_with_frac, 50},
        {"stalling now", type_bool, 1},
        {"done now", type_bool, 0},
        {"error valid and stalled", type_bool, 0},
        {"error valid after done", type_bool, 0},
    };
    expected.insert(expected.end(), counters.begin(), counters.end());
    EXPECT_EQ(atoms(status), expected);
    // Fractions are relative to the total of 100: 100/100 = 1.0, 20/100 = 0.2 and 50/100 = 0.5.
    EXPECT_FLOAT_EQ(fraction_of(status, "total cycles"), 1.0f);
    EXPECT_FLOAT_EQ(fraction_of(status, "words transferred"), 0.2f);
    EXPECT_FLOAT_EQ(fraction_of(status, "source throttling"), 0.5f);
    qor_jorl_free_manager_graph_status(status);
    EXPECT_TRUE(mock.take_errors().empty());
  }
}

TEST(ManagerGraphStatusDeathTest, StreamMonitorNeedsChunks)
{
  // A StreamStatus node with no chunks property aborts as soon as its status is requested.
  EXPECT_DEATH(
      {
        GraphDevice mock;
        qor_add_manager_graph_node(mock.qorfile, "sm", "StreamStatus");
        qor_jorl_create_node_runtime_status("sm", mock.device, FPGA_A);
      },
      "Could not find MANAGER_NODE_PROPERTY 'chunks' for sm");
  // A chunks value of 0 is rejected as well, since it would divide the working cycles by zero.
  EXPECT_DEATH(
      {
        GraphDevice mock;
        qor_add_manager_graph_node(mock.qorfile, "sm", "StreamStatus");
        qor_add_manager_graph_node_property(mock.qorfile, "sm", "chunks", "0");
        qor_jorl_create_node_runtime_status("sm", mock.device, FPGA_A);
      },
      "MANAGER_NODE_PROPERTY 'chunks' must be > 0 for sm");
}

}  // namespace
