/*
 * Records, as text lines, the calls a descriptor initialiser makes into the qorfile library, and
 * lets a test fake the compiler release it sees. Calls reach the __wrap_ functions through the
 * linker's --wrap renaming. Each wrapper logs its name and arguments, then forwards to the
 * matching __real_ function. start_recording clears the list and turns logging on, and
 * stop_recording turns it off and hands the list back. The compiler version wrappers return the
 * fields set by fake_release until restore_release puts back the default, which passes through
 * again.
 */
#include "DescriptorCalls.h"

#include <sstream>

#include "arp_client.h"
#include "bitstream.h"
#include "capabilities.h"
#include "constants.h"
#include "dump_debug.h"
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
#include "runtime_parameters.h"
#include "scalable_clocks.h"
#include "tcp.h"

namespace {

// Gates log: calls made before start_recording or after stop_recording leave no line.
bool recording = false;
// One line per logged call, in the order the calls were made.
std::vector<std::string> calls;

// The faked compiler release. While fake is false, each version wrapper returns the real
// function's value, and the default-constructed value is that pass-through state.
struct Release {
  bool fake = false;
  int year = 0, num = 0, point = 0;
  char patch = 0;
} release;

// Builds "function(a, b)" with a fold over the arguments, putting the separator before every
// argument but the first. For example, log("qor_add_constant", "N", 3) stores "qor_add_constant(N,
// 3)", and a call with no arguments stores "qor_add_constant()". The separator is marked
// maybe_unused because an empty pack never reads it.
template <typename... Args> void log(const char *function, const Args &...args)
{
  if (!recording)
    return;
  std::ostringstream text;
  text << function << "(";
  [[maybe_unused]] const char *separator = "";
  ((text << separator << args, separator = ", "), ...);
  text << ")";
  calls.push_back(text.str());
}

// Streaming a null const char* into an ostream is undefined, so a null argument is logged as the
// word NULL instead.
std::string shown(const char *text) { return text != nullptr ? text : "NULL"; }

} // namespace

// Clears before enabling, so lines from an earlier recording, or whatever a previous move left
// behind, never appear in the new one.
void start_recording()
{
  calls.clear();
  recording = true;
}

// Hands the lines over by move; the vector is left valid but unspecified, and the next
// start_recording clears it.
std::vector<std::string> stop_recording()
{
  recording = false;
  return std::move(calls);
}

// Renders a register type in the form the spot-value checks expect. For example, HWFIX with 32
// integer bits, 0 fraction bits and UNSIGNED gives "fix(32, 0, UNSIGNED)", and HWBITS of 6 gives
// "bits(6)".
std::string type_text(const HWType &type)
{
  std::ostringstream text;
  switch (type.id) {
  case HWBITS:
    text << "bits(" << type.type.hwbits.bits << ")";
    break;
  case HWUINT:
    text << "uint(" << type.type.hwuint.bits << ")";
    break;
  case HWINT:
    text << "int(" << type.type.hwint.bits << ")";
    break;
  case HWFIX:
    // Any sign mode other than UNSIGNED is printed as TWOSCOMPLEMENT.
    text << "fix(" << type.type.hwfix.integer_bits << ", " << type.type.hwfix.fraction_bits
         << ", " << (type.type.hwfix.signmode == UNSIGNED ? "UNSIGNED" : "TWOSCOMPLEMENT") << ")";
    break;
  case HWFLOAT:
    text << "float(" << type.type.hwfloat.exponent_bits << ", "
         << type.type.hwfloat.mantissa_bits << ")";
    break;
  // An id outside the five cases is printed as a number, so the text still shows which id was
  // given.
  default:
    text << "unknown(" << static_cast<int>(type.id) << ")";
  }
  return text.str();
}

// From here on the four compiler version wrappers return these values instead of the real ones.
// They are still logged, so a recording shows the descriptor asked for them.
void fake_release(int year, int num, int point, char patch)
{
  release = {true, year, num, point, patch};
}

// Assigning a default Release clears fake, so the version wrappers pass through again.
void restore_release() { release = Release(); }

// A wrapper for a table initialiser: logs the call by name.
#define WRAP_INIT(function)                                                   \
  extern "C" void __real_##function(qor_qorfile_t *qorfile);                 \
  extern "C" void __wrap_##function(qor_qorfile_t *qorfile)                  \
  {                                                                           \
    log(#function);                                                           \
    __real_##function(qorfile);                                               \
  }

// Each table initialiser is logged by name alone, with no arguments, so a recording shows the
// order in which the descriptor's sections are filled.
WRAP_INIT(qor_init_memories)
WRAP_INIT(qor_init_memory_controller)
WRAP_INIT(qor_init_numeric_ex)
WRAP_INIT(qor_init_constants)
WRAP_INIT(qor_init_registers)
WRAP_INIT(qor_init_capabilities)
WRAP_INIT(qor_init_scalable_clocks)
WRAP_INIT(qor_init_network)
WRAP_INIT(qor_init_arp_clients)
WRAP_INIT(qor_init_tcp)
WRAP_INIT(qor_init_rxdecoder_sized)
WRAP_INIT(qor_manager_init_muxes)
WRAP_INIT(qor_manager_init_demuxes)
WRAP_INIT(qor_manager_init_fanouts)
WRAP_INIT(qor_manager_init_memctls)
WRAP_INIT(qor_init_kernels)
WRAP_INIT(qor_init_stream_vars)
WRAP_INIT(qor_init_stream_offset_vars)
WRAP_INIT(qor_init_dump_debug)
WRAP_INIT(qor_init_manager_graph)

extern "C" {

// Logged with no arguments; the returned qorfile is passed back without being logged.
qor_qorfile_t *__real_qor_allocate_qorfile(void);
qor_qorfile_t *__wrap_qor_allocate_qorfile(void)
{
  log("qor_allocate_qorfile");
  return __real_qor_allocate_qorfile();
}

void __real_qor_add_constant(qor_qorfile_t *qorfile, const char *name, int value);
void __wrap_qor_add_constant(qor_qorfile_t *qorfile, const char *name, int value)
{
  // The value is an int and is logged as a decimal number after the name.
  log("qor_add_constant", shown(name), value);
  __real_qor_add_constant(qorfile, name, value);
}

void __real_qor_add_string_constant(qor_qorfile_t *qorfile, const char *name, const char *text);
void __wrap_qor_add_string_constant(qor_qorfile_t *qorfile, const char *name, const char *text)
{
  log("qor_add_string_constant", shown(name), shown(text));
  __real_qor_add_string_constant(qorfile, name, text);
}

void __real_qor_add_kernel(qor_qorfile_t *qorfile, const char *kernel, const char *prefix);
void __wrap_qor_add_kernel(qor_qorfile_t *qorfile, const char *kernel, const char *prefix)
{
  log("qor_add_kernel", shown(kernel), shown(prefix));
  __real_qor_add_kernel(qorfile, kernel, prefix);
}

void __real_qor_add_manager_graph_node(qor_qorfile_t *qorfile, const char *name,
                                       const char *type);
void __wrap_qor_add_manager_graph_node(qor_qorfile_t *qorfile, const char *name,
                                       const char *type)
{
  log("qor_add_manager_graph_node", shown(name), shown(type));
  __real_qor_add_manager_graph_node(qorfile, name, type);
}

void __real_qor_add_manager_graph_node_io(qor_qorfile_t *qorfile, const char *name,
                                          const char *io_name, const char *direction,
                                          const char *clk, const char *width,
                                          const char *flow_ctrl);
void __wrap_qor_add_manager_graph_node_io(qor_qorfile_t *qorfile, const char *name,
                                          const char *io_name, const char *direction,
                                          const char *clk, const char *width,
                                          const char *flow_ctrl)
{
  log("qor_add_manager_graph_node_io", shown(name), shown(io_name), shown(direction), shown(clk),
      shown(width), shown(flow_ctrl));
  __real_qor_add_manager_graph_node_io(qorfile, name, io_name, direction, clk, width, flow_ctrl);
}

void __real_qor_add_manager_graph_stream(qor_qorfile_t *qorfile, const char *src_name,
                                         const char *src_io, const char *dest_name,
                                         const char *dest_io, int width);
void __wrap_qor_add_manager_graph_stream(qor_qorfile_t *qorfile, const char *src_name,
                                         const char *src_io, const char *dest_name,
                                         const char *dest_io, int width)
{
  log("qor_add_manager_graph_stream", shown(src_name), shown(src_io), shown(dest_name),
      shown(dest_io), width);
  __real_qor_add_manager_graph_stream(qorfile, src_name, src_io, dest_name, dest_io, width);
}

void __real_qor_add_manager_graph_node_property(qor_qorfile_t *qorfile, const char *name,
                                                const char *property, const char *value);
void __wrap_qor_add_manager_graph_node_property(qor_qorfile_t *qorfile, const char *name,
                                                const char *property, const char *value)
{
  log("qor_add_manager_graph_node_property", shown(name), shown(property), shown(value));
  __real_qor_add_manager_graph_node_property(qorfile, name, property, value);
}

void __real_qor_add_dump_debug(qor_qorfile_t *qorfile, const char *kernel, const char *name,
                               uint8_t idx, uint8_t is_input);
void __wrap_qor_add_dump_debug(qor_qorfile_t *qorfile, const char *kernel, const char *name,
                               uint8_t idx, uint8_t is_input)
{
  // uint8_t streams as a character, so idx and is_input are cast to int to log them as numbers.
  log("qor_add_dump_debug", shown(kernel), shown(name), static_cast<int>(idx),
      static_cast<int>(is_input));
  __real_qor_add_dump_debug(qorfile, kernel, name, idx, is_input);
}

void __real_qor_add_register(qor_qorfile_t *qorfile, const char *name, uint32_t address,
                             int size, HWType type);
void __wrap_qor_add_register(qor_qorfile_t *qorfile, const char *name, uint32_t address,
                             int size, HWType type)
{
  // Logs the address and size as numbers and the type through type_text. For example, a register
  // named ScaleSolutionKernel.width at address 1 with size 4 and an unsigned fix(32, 0) type logs
  // "qor_add_register(ScaleSolutionKernel.width, 1, 4, fix(32, 0, UNSIGNED))".
  log("qor_add_register", shown(name), address, size, type_text(type));
  __real_qor_add_register(qorfile, name, address, size, type);
}

void __real_qor_set_bitstream_checksum(qor_qorfile_t *qorfile, char *checksum);
void __wrap_qor_set_bitstream_checksum(qor_qorfile_t *qorfile, char *checksum)
{
  // The checksum is logged as its text, with NULL standing in for a null pointer.
  log("qor_set_bitstream_checksum", shown(checksum));
  __real_qor_set_bitstream_checksum(qorfile, checksum);
}

void __real_qor_add_capability(qor_qorfile_t *qorfile, const char *name, const char *value);
void __wrap_qor_add_capability(qor_qorfile_t *qorfile, const char *name, const char *value)
{
  log("qor_add_capability", shown(name), shown(value));
  __real_qor_add_capability(qorfile, name, value);
}

void __real_qor_set_bitstream(qor_qorfile_t *qorfile, char *bitstream);
void __wrap_qor_set_bitstream(qor_qorfile_t *qorfile, char *bitstream)
{
  // Only whether a bitstream was given is logged, never its bytes, so the line stays the same
  // whatever image is built in.
  log("qor_set_bitstream", bitstream != nullptr ? "image" : "NULL");
  __real_qor_set_bitstream(qorfile, bitstream);
}

void __real_qor_set_runtime_params_upload_function(qor_qorfile_t *qorfile,
                                                   qor_upload_runtime_params_fn fn);
void __wrap_qor_set_runtime_params_upload_function(qor_qorfile_t *qorfile,
                                                   qor_upload_runtime_params_fn fn)
{
  // A function pointer is logged as callback or NULL, so a recording never depends on where the
  // function was loaded.
  log("qor_set_runtime_params_upload_function", fn != nullptr ? "callback" : "NULL");
  __real_qor_set_runtime_params_upload_function(qorfile, fn);
}

void __real_qor_set_init_pcie_streams_function(qor_qorfile_t *qorfile,
                                               qor_init_pcie_streams_fn fn);
void __wrap_qor_set_init_pcie_streams_function(qor_qorfile_t *qorfile,
                                               qor_init_pcie_streams_fn fn)
{
  // Logged the same way as the upload callback: callback or NULL, never an address.
  log("qor_set_init_pcie_streams_function", fn != nullptr ? "callback" : "NULL");
  __real_qor_set_init_pcie_streams_function(qorfile, fn);
}

void __real_qor_qorfile_set_kelvra_version_year(qor_qorfile_t *qorfile, int value);
void __wrap_qor_qorfile_set_kelvra_version_year(qor_qorfile_t *qorfile, int value)
{
  log("qor_qorfile_set_kelvra_version_year", value);
  __real_qor_qorfile_set_kelvra_version_year(qorfile, value);
}

void __real_qor_qorfile_set_kelvra_version_num(qor_qorfile_t *qorfile, int value);
void __wrap_qor_qorfile_set_kelvra_version_num(qor_qorfile_t *qorfile, int value)
{
  log("qor_qorfile_set_kelvra_version_num", value);
  __real_qor_qorfile_set_kelvra_version_num(qorfile, value);
}

void __real_qor_qorfile_set_kelvra_version_point(qor_qorfile_t *qorfile, int value);
void __wrap_qor_qorfile_set_kelvra_version_point(qor_qorfile_t *qorfile, int value)
{
  log("qor_qorfile_set_kelvra_version_point", value);
  __real_qor_qorfile_set_kelvra_version_point(qorfile, value);
}

void __real_qor_qorfile_set_kelvra_version_patch(qor_qorfile_t *qorfile, const char *patch);
void __wrap_qor_qorfile_set_kelvra_version_patch(qor_qorfile_t *qorfile, const char *patch)
{
  // Quoted so an empty patch logs as "" and can be told apart from a missing one, which logs as
  // "NULL".
  log("qor_qorfile_set_kelvra_version_patch", "\"" + shown(patch) + "\"");
  __real_qor_qorfile_set_kelvra_version_patch(qorfile, patch);
}

int __real_qor_compiler_version_year(void);
int __wrap_qor_compiler_version_year(void)
{
  log("qor_compiler_version_year");
  // Logged before the choice between the faked and the real year is made, so the call appears
  // either way.
  return release.fake ? release.year : __real_qor_compiler_version_year();
}

int __real_qor_compiler_version_num(void);
int __wrap_qor_compiler_version_num(void)
{
  log("qor_compiler_version_num");
  return release.fake ? release.num : __real_qor_compiler_version_num();
}

int __real_qor_compiler_version_point(void);
int __wrap_qor_compiler_version_point(void)
{
  log("qor_compiler_version_point");
  return release.fake ? release.point : __real_qor_compiler_version_point();
}

char __real_qor_compiler_version_patch(void);
char __wrap_qor_compiler_version_patch(void)
{
  log("qor_compiler_version_patch");
  // With a faked release, the patch char is returned as given, including a zero char.
  return release.fake ? release.patch : __real_qor_compiler_version_patch();
}

void __real_qor_set_maximum_runnable_timing_score(qor_qorfile_t *qorfile, int score);
void __wrap_qor_set_maximum_runnable_timing_score(qor_qorfile_t *qorfile, int score)
{
  // The score is logged as a plain int before it is forwarded.
  log("qor_set_maximum_runnable_timing_score", score);
  __real_qor_set_maximum_runnable_timing_score(qorfile, score);
}

} // extern "C"
