/*
 * Builds, from a DesignFacts record, the values a design's descriptor must hold, written as text
 * in the call log's notation. chain_by_rule lays the registers end to end in a fixed order.
 * expected_nodes expands fixed per-topology tables whose placeholder words words() replaces with
 * the design's own names and width. expected_calls then writes out every builder call in the order
 * the init function makes them. It uses expected_nodes and the port and edge tables, and takes the
 * register chain, the announced image size and the checksum from the caller so that the tests can
 * compare against the same values.
 */
#include "DesignFacts.h"

#include <sstream>

// For example, offset_fix_unsigned(48) gives "fix(48, 0, UNSIGNED)", the text expected for the
// 6-byte cycle counters; the spacing must match type_text() exactly because the log is compared as
// strings.
std::string offset_fix_unsigned(int bits)
{
  // hwOffsetFix(b, 0, UNSIGNED): b integer bits, none below the point.
  return "fix(" + std::to_string(bits) + ", 0, UNSIGNED)";
}

// For example, float_type(8, 24) gives "float(8, 24)", in the same comma-and-space notation as the
// other type texts.
std::string float_type(int exponent, int mantissa)
{
  return "float(" + std::to_string(exponent) + ", " + std::to_string(mantissa) + ")";
}

std::string bits_type(int bits) { return "bits(" + std::to_string(bits) + ")"; }

// Registers are named with the kernel name and a dot, except the last two, which carry their own
// fixed prefixes. Because each address is the running sum of the sizes before it, the order of the
// pushes is the layout. With no scalars and L of 8 or less: the flags are at 0 and 1, the counters
// at 2 and 8, and the 16 one-byte debug registers at 14 through 29. That puts ifpga at 30 and the
// 4-byte forwarding register at 31, ending at 35.
std::vector<ChainEntry> chain_by_rule(const DesignFacts &d)
{
  std::vector<std::pair<std::string, std::pair<int, std::string>>> regs;
  const std::string k = d.kernel + ".";
  regs.push_back({k + "io_" + d.input + "_force_disabled", {1, offset_fix_unsigned(1)}});
  for (const ScalarInput &s : d.scalars)
    regs.push_back({k + s.name, {s.size, s.type}});
  regs.push_back({k + "io_" + d.output + "_force_disabled", {1, offset_fix_unsigned(1)}});
  regs.push_back({k + "run_cycle_count", {6, offset_fix_unsigned(48)}});
  regs.push_back({k + "current_run_cycle_count", {6, offset_fix_unsigned(48)}});
  // Level registers take two bytes when L > 8.
  int level = d.level_width > 8 ? 2 : 1;
  const std::pair<const char *, std::pair<int, std::string>> debug[] = {
      {"ctld_almost_empty", {1, bits_type(1)}}, {"ctld_done", {1, bits_type(1)}},
      {"ctld_empty", {1, bits_type(1)}},        {"ctld_read", {1, bits_type(1)}},
      {"ctld_read_pipe_dbg", {1, bits_type(3)}}, {"ctld_request", {1, bits_type(1)}},
      {"done_out", {1, bits_type(1)}},          {"fill_level", {level, bits_type(d.level_width)}},
      {"flush_level", {level, bits_type(d.level_width)}},
      {"flush_start", {1, bits_type(1)}},
      {"flush_start_level", {level, bits_type(d.level_width)}},
      {"flushing", {1, bits_type(1)}},          {"full_level", {level, bits_type(d.level_width)}},
      {"out_stall", {1, bits_type(1)}},         {"out_valid", {1, bits_type(1)}},
      {"stall_vector", {1, bits_type(1)}}};
  for (const auto &entry : debug)
    regs.push_back({k + d.kernel + "_dbg_" + entry.first, entry.second});
  regs.push_back({"ifpga.ifpga_ctrl", {1, bits_type(8)}});
  regs.push_back({"SignalForwardingAdapter.SFA_FORWARD_EN", {4, bits_type(32)}});

  std::vector<ChainEntry> chain;
  unsigned address = 0;
  // Each entry starts where the previous one ended, beginning at address 0, so the last entry's
  // address plus size is the chain's length.
  for (const auto &reg : regs) {
    chain.push_back({reg.first, address, reg.second.first, reg.second.second});
    address += static_cast<unsigned>(reg.second.first);
  }
  return chain;
}

namespace {

// The topology lists as the design tables give them: K the kernel, I and O
// the input and output streams, W the kernel width.
const char *const kNodesA[] = {"K Kernel", "I PCIe_From_Host_fwd", "O PCIe_To_Host_fwd",
                               "Stream_1 DualAspectMux", "Stream_6 DualAspectReg",
                               "Stream_14 StreamPullPushAdapter", "Stream_10 Fifo",
                               "Stream_12 Fifo"};
// Each port line reads node, port, direction, width, flow control; W becomes the kernel width,
// while 128 and 64 are fixed widths. Topology A has 14 lines, the total port count the
// manager-graph test expects for it.
const char *const kPortsA[] = {
    "K I IN W PULL",           "K O OUT W PUSH",          "I I OUT 128 PULL",
    "O O IN 128 PUSH",         "Stream_1 input IN 128 PULL", "Stream_1 output OUT W PUSH",
    "Stream_6 input IN W PULL", "Stream_6 output OUT 128 PULL",
    "Stream_14 input IN 128 PULL", "Stream_14 output OUT 128 PUSH",
    "Stream_10 input IN W PUSH", "Stream_10 output OUT W PULL",
    "Stream_12 input IN W PUSH", "Stream_12 output OUT W PULL"};
// Each edge line reads source node, source port, destination node, destination port, width. In
// every line, that width matches both joined ports' widths in kPortsA.
const char *const kEdgesA[] = {
    "I I Stream_1 input 128",        "K O Stream_12 input W",
    "Stream_1 output Stream_10 input W", "Stream_6 output Stream_14 input 128",
    "Stream_14 output O O 128",      "Stream_10 output K I W",
    "Stream_12 output Stream_6 input W"};

const char *const kNodesB[] = {
    "K Kernel", "I PCIe_From_Host_fwd", "O PCIe_To_Host_fwd",
    "node8_ln111_WrapperNode DualAspectReg", "node14_ln111_WrapperNode DualAspectMux",
    "Stream_12 DualAspectMux", "Stream_15 DualAspectReg", "Stream_9 Fifo", "Stream_19 Fifo",
    "Stream_21 Fifo", "Stream_23 Fifo", "Stream_25 Fifo"};
// The 22 lines here are topology B's total port count, as the manager-graph test expects.
const char *const kPortsB[] = {
    "K I IN W PULL", "K O OUT W PUSH", "I I OUT 64 PUSH", "O O IN 64 PUSH",
    "node8_ln111_WrapperNode input IN 64 PULL", "node8_ln111_WrapperNode output OUT 128 PULL",
    "node14_ln111_WrapperNode input IN 128 PULL", "node14_ln111_WrapperNode output OUT 64 PUSH",
    "Stream_12 input IN 128 PULL", "Stream_12 output OUT W PUSH",
    "Stream_15 input IN W PULL", "Stream_15 output OUT 128 PULL",
    "Stream_9 input IN 64 PUSH", "Stream_9 output OUT 64 PULL",
    "Stream_19 input IN 128 PULL", "Stream_19 output OUT 128 PULL",
    "Stream_21 input IN W PUSH", "Stream_21 output OUT W PULL",
    "Stream_23 input IN W PUSH", "Stream_23 output OUT W PULL",
    "Stream_25 input IN 128 PULL", "Stream_25 output OUT 128 PULL"};
// Eleven edges, matching the edge count the manager-graph test expects for topology B.
const char *const kEdgesB[] = {
    "K O Stream_23 input W", "I I Stream_9 input 64",
    "node8_ln111_WrapperNode output Stream_19 input 128",
    "node14_ln111_WrapperNode output O O 64", "Stream_12 output Stream_21 input W",
    "Stream_15 output Stream_25 input 128", "Stream_9 output node8_ln111_WrapperNode input 64",
    "Stream_19 output Stream_12 input 128", "Stream_21 output K I W",
    "Stream_23 output Stream_15 input W",
    "Stream_25 output node14_ln111_WrapperNode input 128"};

// Splits on whitespace and replaces only words that are exactly K, I, O or W, so names such as
// Stream_1 pass through unchanged. For example, with input x, "I I OUT 128 PULL" becomes {x, x,
// OUT, 128, PULL}, since both the stream node and its port carry the input's name.
std::vector<std::string> words(const char *line, const DesignFacts &d)
{
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string word;
  while (in >> word) {
    if (word == "K")
      word = d.kernel;
    else if (word == "I")
      word = d.input;
    else if (word == "O")
      word = d.output;
    else if (word == "W")
      word = std::to_string(d.width);
    out.push_back(word);
  }
  return out;
}

// Arrays of different lengths have different types, so the conditionals below cannot choose
// between two tables directly; turning each into a vector gives both branches one type.
template <size_t N> std::vector<const char *> list(const char *const (&lines)[N])
{
  return std::vector<const char *>(lines, lines + N);
}

} // namespace

// Only the first two words of each line are used, the node name and its type text, kept in the
// table's order.
std::vector<std::pair<std::string, std::string>> expected_nodes(const DesignFacts &d)
{
  std::vector<std::pair<std::string, std::string>> nodes;
  for (const char *line : d.topology == 'A' ? list(kNodesA) : list(kNodesB)) {
    std::vector<std::string> w = words(line, d);
    nodes.push_back({w[0], w[1]});
  }
  return nodes;
}

// The order is fixed. The table initialisers come first, then the constants, the kernel, the
// graph's nodes, ports, edges and property, then the debug records and registers, and then the
// checksum, capabilities, image, callbacks and versions. A newer design adds the receive-decoder
// initialiser after qor_init_tcp and the BOARD_MODEL string constant.
std::vector<std::string> expected_calls(const DesignFacts &d, const std::vector<ChainEntry> &chain,
                                        int bitstream_size, const std::string &checksum)
{
  std::vector<std::string> calls = {"qor_allocate_qorfile()"};
  std::vector<std::string> tables = {
      "qor_init_memories",     "qor_init_memory_controller", "qor_init_numeric_ex",
      "qor_init_constants",    "qor_init_registers",         "qor_init_capabilities",
      "qor_init_scalable_clocks", "qor_init_network",        "qor_init_arp_clients",
      "qor_init_tcp"};
  if (d.newer)
    tables.push_back("qor_init_rxdecoder_sized");
  for (const char *t : {"qor_manager_init_muxes", "qor_manager_init_demuxes",
                        "qor_manager_init_fanouts", "qor_manager_init_memctls", "qor_init_kernels",
                        "qor_init_stream_vars", "qor_init_stream_offset_vars",
                        "qor_init_dump_debug", "qor_init_manager_graph"})
    tables.push_back(t);
  for (const std::string &t : tables)
    calls.push_back(t + "()");

  // Six constants are added here and two more, TIMING_SCORE and BITSTREAM_SIZE, after the
  // capabilities, which is the eight the constants test counts.
  calls.push_back("qor_add_constant(APP_ID, 0)");
  calls.push_back("qor_add_constant(REV_ID, 0)");
  calls.push_back("qor_add_constant(CHAIN_LENGTH, " + std::to_string(d.chain_length) + ")");
  calls.push_back("qor_add_constant(IS_SIMULATION, 1)");
  calls.push_back("qor_add_constant(MEC_SUPPORTED, 1)");
  calls.push_back("qor_add_constant(NUM_IFPGA_LINKS, 0)");
  if (d.newer)
    calls.push_back("qor_add_string_constant(BOARD_MODEL, ROWANQA)");

  // The kernel is added twice, first with its own name as the register prefix and then with NULL.
  calls.push_back("qor_add_kernel(" + d.kernel + ", " + d.kernel + ")");
  calls.push_back("qor_add_kernel(" + d.kernel + ", NULL)");

  for (const auto &node : expected_nodes(d))
    calls.push_back("qor_add_manager_graph_node(" + node.first + ", " + node.second + ")");
  for (const char *line : d.topology == 'A' ? list(kPortsA) : list(kPortsB)) {
    std::vector<std::string> w = words(line, d); // node port direction width flow
    // STREAM is inserted as a fixed word between the direction and the width for every port.
    calls.push_back("qor_add_manager_graph_node_io(" + w[0] + ", " + w[1] + ", " + w[2] +
                    ", STREAM, " + w[3] + ", " + w[4] + ")");
  }
  for (const char *line : d.topology == 'A' ? list(kEdgesA) : list(kEdgesB)) {
    std::vector<std::string> w = words(line, d);
    calls.push_back("qor_add_manager_graph_stream(" + w[0] + ", " + w[1] + ", " + w[2] + ", " +
                    w[3] + ", " + w[4] + ")");
  }
  calls.push_back("qor_add_manager_graph_node_property(" + d.kernel +
                  ", control_pipelining_depth, 2)");

  // The trailing arguments match what the debug-record test checks: stream id 0, with is_input 1
  // for the input and 0 for the output.
  calls.push_back("qor_add_dump_debug(" + d.kernel + ", " + d.input + ", 0, 1)");
  calls.push_back("qor_add_dump_debug(" + d.kernel + ", " + d.output + ", 0, 0)");

  // The addresses and sizes come from the caller's chain, so a layout error shows in both the
  // register calls and the register-table test.
  for (const ChainEntry &e : chain)
    calls.push_back("qor_add_register(" + e.name + ", " + std::to_string(e.address) + ", " +
                    std::to_string(e.size) + ", " + e.type + ")");

  calls.push_back("qor_set_bitstream_checksum(" + checksum + ")");
  calls.push_back("qor_add_capability(ROWANREV, ROWANREVA)");
  calls.push_back("qor_add_capability(ROWANRAM, DDR3_24GB)");
  calls.push_back("qor_add_capability(ROWANFPGA, SXT475_2ES)");
  calls.push_back("qor_add_constant(TIMING_SCORE, 0)");
  calls.push_back("qor_add_constant(BITSTREAM_SIZE, " + std::to_string(bitstream_size) + ")");
  // The image and both callbacks are logged as the fixed words image and callback, not as their
  // addresses.
  calls.push_back("qor_set_bitstream(image)");
  calls.push_back("qor_set_runtime_params_upload_function(callback)");
  calls.push_back("qor_set_init_pcie_streams_function(callback)");
  calls.push_back("qor_qorfile_set_kelvra_version_year(2011)");
  calls.push_back("qor_qorfile_set_kelvra_version_num(3)");
  calls.push_back("qor_qorfile_set_kelvra_version_point(1)");
  calls.push_back("qor_qorfile_set_kelvra_version_patch(\"\")");
  // The four compiler-version queries are logged by name only, with no result in the text.
  calls.push_back("qor_compiler_version_year()");
  calls.push_back("qor_compiler_version_num()");
  calls.push_back("qor_compiler_version_point()");
  calls.push_back("qor_compiler_version_patch()");
  calls.push_back("qor_set_maximum_runnable_timing_score(0)");
  return calls;
}
