// The helpers every descriptor object carries (QorFileInit.h), in both
// template editions, on a mock card.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "MockDevice.h"
#include "qorfileinit_probe.h"

#include "mapped_registers.h"
#include "pcie_streams.h"
#include "runtime_parameters.h"
#include "type_conversion.h"

namespace {

// Bytes of a little-endian value.
std::vector<int> le(uint64_t value, int size)
{
  // Byte i is bits 8i to 8i+7, so le(0x100, 2) is {0x00, 0x01}. The bytes are ints so they compare
  // directly with mock.chain's vector<int>.
  std::vector<int> bytes;
  for (int i = 0; i < size; i++)
    bytes.push_back(static_cast<int>((value >> (8 * i)) & 0xFF));
  return bytes;
}

// Global and shared by every test, so each test that counts resets it to 0 first.
int handler_calls = 0;
// Counts its runs and leaves the errors on the list, as a handler that
// neither aborts nor clears does: the helpers' own checks then see them.
void count_only(qor_device_handle_t *, const char *, const char *) { handler_calls++; }

// The codes on the handle's list, oldest first.
std::vector<int> codes(qor_device_handle_t *device)
{
  std::vector<int> list;
  // The head node lives inside the handle, and the walk stops at the first node without data. An
  // empty list whose head has no data gives {}.
  for (qor_list *node = &device->error_list; node != nullptr && node->data != nullptr;
       node = node->next)
    list.push_back(static_cast<const orvane_error_t *>(node->data)->code);
  return list;
}

} // namespace

// Point 0 and patch 0 are each left out, with no newline. For example, {2011, 3, 0, 'b'} prints
// "2011.3b" and {0, 0, 0, 0} prints "0.0".
TEST(QorFileInitTest, PrintsTheReleaseWithOptionalPointAndPatch)
{
  const struct {
    int year, num, point;
    char patch;
    const char *printed;
  } cases[] = {{2011, 3, 1, 0, "2011.3.1"},
               {2011, 3, 0, 0, "2011.3"},
               {2011, 3, 1, 'a', "2011.3.1a"},
               {2011, 3, 0, 'b', "2011.3b"},
               {0, 0, 0, 0, "0.0"}};
  for (const auto &c : cases) {
    // Capture starts again for each case, so each comparison sees only that one call's output.
    testing::internal::CaptureStderr();
    newer_print_version(c.year, c.num, c.point, c.patch);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
  }
}

TEST(QorFileInitTest, SetRegFromEqWritesIntegerRegistersAndWrapsTwoToTheWidth)
{
  MockDevice mock;
  qor_init_registers(mock.qorfile);
  qor_add_register(mock.qorfile, "k.u8", 0x10, 1, hwUInt(8));
  qor_add_register(mock.qorfile, "k.fix8", 0x11, 1, hwOffsetFix(8, 0, UNSIGNED));
  qor_add_register(mock.qorfile, "k.u16", 0x12, 2, hwUInt(16));
  qor_add_register(mock.qorfile, "k.u32", 0x14, 4, hwUInt(32));
  // fix30 is 30 bits wide but takes 4 bytes, so 1 << 30 must come out as four zero bytes, not as
  // 0x40000000.
  qor_add_register(mock.qorfile, "k.fix30", 0x18, 4, hwOffsetFix(30, 0, UNSIGNED));
  // 2^width is one past the register's range and is written as 0; every
  // other value goes as it is (sign-extended to 64 bits, then to the size).
  const struct {
    const char *name;
    unsigned address;
    int size;
    int value;
    uint64_t written;
  } cases[] = {{"k.u8", 0x10, 1, 256, 0},         {"k.u8", 0x10, 1, 255, 255},
               {"k.u8", 0x10, 1, 1, 1},           {"k.fix8", 0x11, 1, 256, 0},
               {"k.u16", 0x12, 2, 65536 - 1, 0xFFFF}, {"k.u16", 0x12, 2, 256, 0x100},
               {"k.u32", 0x14, 4, 1, 1},          {"k.u32", 0x14, 4, 256, 0x100},
               {"k.fix30", 0x18, 4, 1 << 30, 0},  {"k.fix30", 0x18, 4, (1 << 30) - 1, 0x3FFFFFFF}};
  // For example, 256 into k.u8 is 2^8 and gives {0x00}. 255 gives {0xFF}, and 65535 into k.u16
  // gives {0xFF, 0xFF}.
  for (const auto &c : cases) {
    // The 0xEE fill makes a byte that was never written differ from one written as 0.
    mock.preload(0, c.address, std::vector<uint8_t>(c.size, 0xEE));
    void *handle = qor_get_scalar_handle(mock.device, c.name);
    ASSERT_NE(handle, nullptr);
    newer_set_reg_from_eq(mock.device, handle, const_cast<char *>(c.name), c.value, FPGA_A);
    EXPECT_EQ(mock.take_errors(), std::vector<ReportedError>{}) << c.name << " " << c.value;
    EXPECT_EQ(mock.chain(0, c.address, c.size), le(c.written, c.size)) << c.name << " " << c.value;
  }
}

TEST(QorFileInitTest, SetRegFromEqRefusesRegistersThatAreNotIntegers)
{
  MockDevice mock;
  qor_init_registers(mock.qorfile);
  qor_add_register(mock.qorfile, "k.f", 0x10, 4, hwFloat(8, 24));
  qor_add_register(mock.qorfile, "k.frac", 0x14, 1, hwFix(4, 4, UNSIGNED));
  qor_add_register(mock.qorfile, "k.signed", 0x18, 1, hwInt(8));
  qor_add_register(mock.qorfile, "k.raw", 0x1C, 1, hwBits(8));
  // A float, a fraction-carrying fix, a signed int and raw bits are each refused with error 108,
  // even for the value 1.
  for (const char *name : {"k.f", "k.frac", "k.signed", "k.raw"}) {
    uint32_t address = qor_get_scalar_address(mock.device, name);
    mock.preload(0, address, {0xEE});
    orvaneos_mock_clear_calls();
    newer_set_reg_from_eq(mock.device, qor_get_scalar_handle(mock.device, name),
                          const_cast<char *>(name), 1, FPGA_A);
    EXPECT_EQ(mock.take_errors(),
              (std::vector<ReportedError>{{108, std::string("Invalid type for register '") + name + "'"}}));
    // The byte still holds its 0xEE fill, so refusing the register also skips the write.
    EXPECT_EQ(mock.chain(0, address, 1), std::vector<int>{0xEE}) << name << ": nothing written";
  }
}

TEST(QorFileInitTest, SetRegFromEqStopsWhenTheTypeCannotBeRead)
{
  MockDevice mock;
  qor_init_registers(mock.qorfile);
  // count_only leaves the errors on the list, so codes() can read the 117 afterwards.
  qor_set_error_handler(mock.device, count_only);
  // A NULL handle: reading its type fails (117), and nothing further is
  // reported or written.
  orvaneos_mock_clear_calls();
  newer_set_reg_from_eq(mock.device, nullptr, const_cast<char *>("k.none"), 1, FPGA_A);
  EXPECT_EQ(codes(mock.device), std::vector<int>{117});
  // The mock recorded no call after the clear, so no register write was tried.
  EXPECT_EQ(orvaneos_mock_call_at(0), nullptr);
  // Empties the list the handler left on the handle.
  qor_clear_error_trace(mock.device);
}

TEST(QorFileInitTest, ParameterValuesStringIsANewEmptyText)
{
  char *first = nullptr;
  char *second = nullptr;
  older_parameter_values_string(&first);
  older_parameter_values_string(&second);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "");
  // This compares pointers: two calls must give two separate buffers. Both are released with free,
  // so the text must come from the C allocator.
  EXPECT_NE(first, second) << "a new text each time";
  free(first);
  free(second);
}

TEST(QorFileInitTest, CheckedGetReturnsAValueOrJumpsBackAfterTheHandler)
{
  MockDevice mock;
  qor_init_stream_vars(mock.qorfile);
  qor_add_stream_var(mock.qorfile, "n");
  qor_init_runtime_params(mock.device);
  // n is declared as a stream variable and given 7 as a runtime parameter, so the get succeeds.
  qor_set_runtime_param(mock.device, "n", 7);
  int value = 0;
  EXPECT_EQ(newer_checked_get(mock.device, "n", &value), 0);
  EXPECT_EQ(value, 7);

  // count_only returns, so the helper's jump, not an abort, is what ends the failing get.
  qor_set_error_handler(mock.device, count_only);
  handler_calls = 0;
  value = -1;
  EXPECT_EQ(newer_checked_get(mock.device, "undeclared", &value), 1) << "left by the jump";
  // The jump skips the store, so value keeps its -1.
  EXPECT_EQ(value, -1);
  EXPECT_GE(handler_calls, 1);
  // The error stays on the handle after the jump, because count_only clears nothing.
  EXPECT_EQ(qor_check_for_errors(mock.device), 1);
  qor_clear_error_trace(mock.device);
  qor_destroy_runtime_params(mock.device);
}

TEST(QorFileInitTest, UploadCallbackTouchesNothing)
{
  MockDevice mock;
  newer_upload_runtime_params(mock.device, FPGA_A);
  older_upload_runtime_params(mock.device, FPGA_ALL);
  EXPECT_EQ(orvaneos_mock_call_at(0), nullptr);
  EXPECT_EQ(mock.take_errors(), std::vector<ReportedError>{});
}

TEST(QorFileInitTest, StreamCallbackRegistersInputThenOutputInBothEditions)
{
  const struct {
    void (*callback)(qor_device_handle_t *);
    const char *input, *output;
  } editions[] = {{newer_init_pcie_streams, "a", "c"}, {older_init_pcie_streams, "x", "y"}};
  for (const auto &e : editions) {
    MockDevice mock;
    // The callback is set in the descriptor, so qor_init_pcie_streams calls it.
    mock.qorfile->init_pcie_streams = e.callback;
    qor_init_pcie_streams(mock.device);
    EXPECT_EQ(mock.take_errors(), std::vector<ReportedError>{});
    // One open for the input stream and one for the output stream, both with the edition's own
    // names.
    EXPECT_EQ(orvaneos_mock_calls_named("qor_stream_open"), 2u);
    EXPECT_NE(qor_get_pcie_stream(mock.device, e.input), nullptr);
    EXPECT_NE(qor_get_pcie_stream(mock.device, e.output), nullptr);
    qor_destroy_pcie_streams(mock.device);
  }
}

TEST(QorFileInitTest, NewerStreamCallbackRecordsTheFailedStreamAndRegistersNothing)
{
  MockDevice mock;
  // Builds the stream table without a callback, so only the direct call below runs the callback.
  qor_init_pcie_streams(mock.device); // the table, without a callback
  orvaneos_mock_clear_calls();
  orvaneos_mock_live before, after;
  orvaneos_mock_get_live(&before);
  // An error is already pending, so the newer callback's check fails before it opens anything.
  qor_report_error(mock.device, "earlier.c", 1, 1, "an earlier failure");
  newer_init_pcie_streams(mock.device);
  orvaneos_mock_get_live(&after);
  // The live stream count is unchanged, so no stream was opened and left behind.
  EXPECT_EQ(after.open_streams, before.open_streams);
  EXPECT_EQ(qor_check_for_errors(mock.device), 0) << "the callback ran the handler";
  EXPECT_EQ(mock.take_errors(), (std::vector<ReportedError>{
                                    {1, "an earlier failure"},
                                    {128, "Failed to initialise stream 'a'"}}));
  EXPECT_EQ(orvaneos_mock_calls_named("qor_stream_open"), 0u);
  EXPECT_EQ(qor_get_pcie_stream(mock.device, "a"), nullptr);
  EXPECT_EQ(qor_get_pcie_stream(mock.device, "c"), nullptr);
  // Drops anything reported since, including by the lookups of missing streams, before the table
  // is destroyed.
  mock.take_errors();
  qor_destroy_pcie_streams(mock.device);
}

// Error 128 is reported from the design object's own source, as its
// verbose preamble shows, not from the header the object includes.
TEST(QorFileInitTest, Error128NamesTheDesignObjectsSource)
{
  MockDevice mock;
  qor_init_pcie_streams(mock.device);
  qor_set_error_handler(mock.device, count_only);
  // Raises the verbosity so that trace lines carry the "@ file:" preamble checked below.
  mock.device->error_verbosity = 12;
  qor_report_error(mock.device, "earlier.c", 1, 1, "an earlier failure");
  newer_init_pcie_streams(mock.device);
  char *trace = qor_get_error_trace(mock.device);
  // The earlier failure was reported first. Taking the first line and finding #128 there shows the
  // trace lists the newest error first.
  const std::string newest = std::string(trace).substr(0, std::string(trace).find('\n'));
  qor_release_error_trace(trace);
  // rfind with position 0 is a prefix test: the line must begin with that text.
  EXPECT_EQ(newest.rfind("Orvane Error #128 @ tests/designs/common/qorfileinit_probe_newer.c:", 0), 0u)
      << newest;
  qor_clear_error_trace(mock.device);
  qor_destroy_pcie_streams(mock.device);
}

TEST(QorFileInitTest, OlderStreamCallbackRunsTheHandlerAfterTheOpenWithoutError128)
{
  MockDevice mock;
  qor_init_pcie_streams(mock.device);
  qor_set_error_handler(mock.device, count_only);
  handler_calls = 0;
  orvaneos_mock_live before, after;
  orvaneos_mock_get_live(&before);
  qor_report_error(mock.device, "earlier.c", 1, 1, "an earlier failure");
  // The older edition opens a stream before it checks for errors. The live count below shows that
  // stream is closed again.
  older_init_pcie_streams(mock.device);
  orvaneos_mock_get_live(&after);
  // The stream opened before the check is closed again, not left behind.
  EXPECT_EQ(after.open_streams, before.open_streams);
  EXPECT_GE(handler_calls, 1);
  // Only the earlier code 1 remains, since this edition reports no error of its own.
  EXPECT_EQ(codes(mock.device), std::vector<int>{1}) << "no error 128 in the older edition";
  qor_clear_error_trace(mock.device);
  EXPECT_EQ(qor_get_pcie_stream(mock.device, "x"), nullptr);
  EXPECT_EQ(qor_get_pcie_stream(mock.device, "y"), nullptr);
  // Clears again, in case the lookups of the unregistered x and y added errors.
  qor_clear_error_trace(mock.device);
  qor_destroy_pcie_streams(mock.device);
}
