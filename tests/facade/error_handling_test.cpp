/*
 * Tests of the runtime's error reporting: message preambles shaped by the KELVRART_ERROR_VERBOSE
 * setting, the trace's order, when and with what the handler runs, ignoring errors, pulling in
 * errors already pending in the device layer, the abort paths, and the error tail of the public
 * calls. The fixture builds a handle whose handler records into the global `seen`. Each test
 * reports errors, then checks the list head, the trace string or what the handler received. Tests
 * that set the verbosity variable unset it afterwards, and SetUp unsets it too, so no test sees
 * another's setting.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "device_handle_internal.h"
#include "error_handling.h"
#include "error_handling_internal.h"
#include "orvaneos_mock.h"

namespace {

// The handler type takes no user data, so what it received is kept in this global: how many times
// it ran, and the last message and trace it was given.
struct HandlerCall {
  int calls = 0;
  std::string message, trace;
} seen;

void recording_handler(qor_device_handle_t *, const char *message, const char *trace)
{
  seen.calls++;
  seen.message = message;
  seen.trace = trace;
}

class ErrorTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // With the variable unset, messages take the short form without source and line.
    unsetenv("KELVRART_ERROR_VERBOSE");
    orvaneos_mock_reset();
    seen = HandlerCall();
    // A fresh handle per test with the recording handler, so every count in `seen` starts from
    // zero.
    device = qor_jorl_new_device_handle(nullptr, "dev0", recording_handler);
  }
  void TearDown() override
  {
    // Only the tests that give the handle a layer context set `board`, and it is freed before the
    // handle.
    if (device->board != nullptr)
      qor_context_free(device->board);
    qor_jorl_free_device_handle(device);
  }
  std::string trace()
  {
    // The trace is copied before it is released, so the returned string outlives the runtime's
    // buffer.
    char *text = qor_get_error_trace(device);
    std::string copy = text;
    qor_release_error_trace(text);
    return copy;
  }
  qor_device_handle_t *device;
};

TEST_F(ErrorTest, PreambleFollowsVerbosity)
{
  // The verbose form shows the reporting source and line given here.
  struct Case {
    const char *verbosity;
    const char *expected;
  } cases[] = {
      {nullptr, "Orvane Error #101 on device dev0 - boom"},
      {"11", "Orvane Error #101 on device dev0 - boom"},
      {"12", "Orvane Error #101 @ daemon_internal.c:77 on device dev0 - boom"},
      {"40", "Orvane Error #101 @ daemon_internal.c:77 on device dev0 - boom"},
  };
  // The handle is made after the variable is set or unset, so the new setting applies to its
  // report. "11" still gives the short form, while "12" and "40" add "@ file:line".
  for (const Case &c : cases) {
    if (c.verbosity != nullptr)
      setenv("KELVRART_ERROR_VERBOSE", c.verbosity, 1);
    else
      unsetenv("KELVRART_ERROR_VERBOSE");
    // This handle has no handler, so the report only adds to the list.
    qor_device_handle_t *handle = qor_jorl_new_device_handle(nullptr, "dev0", nullptr);
    qor_jorl_report_error(handle, "daemon_internal.c", 77, 101, "%s", "boom");
    // Only one error has been reported, so the list head is that error.
    orvane_error_t *error = static_cast<orvane_error_t *>(handle->error_list.data);
    EXPECT_EQ(error->code, 101);
    EXPECT_STREQ(error->message, c.expected);
    EXPECT_EQ(handle->error_list_is_empty, 0);
    qor_jorl_free_device_handle(handle);
  }
  unsetenv("KELVRART_ERROR_VERBOSE");
}

TEST_F(ErrorTest, LongDeviceNamesAndPathsAreKeptWhole)
{
  // Preambles well beyond any fixed buffer: a 600-byte device name, and in
  // the verbose form a 700-byte source path as well.
  const std::string name(600, 'd'), path = std::string(690, 'p') + "/unit_x.c";
  for (const char *verbosity : {"0", "12"}) {
    setenv("KELVRART_ERROR_VERBOSE", verbosity, 1);
    qor_device_handle_t *handle = qor_jorl_new_device_handle(nullptr, name.c_str(), nullptr);
    qor_jorl_report_error(handle, path.c_str(), 9, 5, "%s", "tail");
    // Under "0" the expected text has no location. Under "12" it reads "@ ppp…/unit_x.c:9 " before
    // the device name.
    std::string where = verbosity[0] == '0' ? "" : "@ " + path + ":9 ";
    EXPECT_EQ(static_cast<orvane_error_t *>(handle->error_list.data)->message,
              "Orvane Error #5 " + where + "on device " + name + " - tail");
    qor_jorl_free_device_handle(handle);
  }
  unsetenv("KELVRART_ERROR_VERBOSE");
}

TEST_F(ErrorTest, TraceListsNewestThenOlderOnes)
{
  EXPECT_EQ(trace(), "");
  qor_report_error(device, "f.c", 1, 1, "A");
  // With one error there is no "Internal error trace:" heading.
  EXPECT_EQ(trace(), "Orvane Error #1 on device dev0 - A\n");  // no heading for one
  qor_report_error(device, "f.c", 2, 2, "B");
  qor_report_error(device, "f.c", 3, 3, "C");
  // The newest error comes first, then the heading, then the older ones from newest to oldest.
  EXPECT_EQ(trace(),
            "Orvane Error #3 on device dev0 - C\n"
            "Internal error trace:\n"
            "Orvane Error #2 on device dev0 - B\n"
            "Orvane Error #1 on device dev0 - A\n");
}

TEST_F(ErrorTest, ReportedTextIsTakenLiterally)
{
  // No format arguments are given, and the expected message keeps "%d" and "%s" unchanged.
  qor_report_error(device, "f.c", 1, 7, "100%d %s done");
  EXPECT_STREQ(static_cast<orvane_error_t *>(device->error_list.data)->message,
               "Orvane Error #7 on device dev0 - 100%d %s done");
}

TEST_F(ErrorTest, HandlerGetsNewestMessageAndTrace)
{
  // With no errors the handler is given empty strings for both message and trace.
  qor_call_error_handler(device);  // an empty list still calls the handler
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.message, "");
  EXPECT_EQ(seen.trace, "");
  qor_report_error(device, "f.c", 1, 1, "A");
  qor_report_error(device, "f.c", 2, 2, "B");
  qor_call_error_handler(device);
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.message, "Orvane Error #2 on device dev0 - B");
  EXPECT_EQ(seen.trace, trace());
  // Running the handler does not clear the list; clearing it is left to the handler.
  EXPECT_TRUE(qor_check_for_errors(device));  // the list is the handler's business
}

TEST_F(ErrorTest, NullHandlerKeepsThePreviousOne)
{
  qor_set_error_handler(device, nullptr);
  qor_report_error(device, "f.c", 1, 1, "A");
  qor_call_error_handler(device);
  EXPECT_EQ(seen.calls, 1);
}

TEST_F(ErrorTest, IgnoringClearsTheListAndTheDeviceLayer)
{
  device->board = qor_context_alloc();
  orvaneos_mock_push_error(device->board, 5, "pending");
  // Once errors are ignored, new reports are not kept, and the error already pending in the layer
  // is dropped as well.
  qor_set_ignore_errors(device);
  qor_report_error(device, "f.c", 1, 1, "A");
  qor_call_error_handler(device);
  EXPECT_FALSE(qor_check_for_errors(device));
  EXPECT_EQ(device->error_list_is_empty, 1);
  EXPECT_EQ(trace(), "");
  orvaneos_mock_push_error(device->board, 6, "later");
  // Clearing also drains the layer error pushed after ignoring was set.
  qor_clear_error_trace(device);
  EXPECT_FALSE(qorrt_check_for_error(device->board));
}

TEST_F(ErrorTest, DeviceLayerErrorsStandBeforeTheTriggeringError)
{
  device->board = qor_context_alloc();
  orvaneos_mock_push_error(device->board, 21, "layer one");
  orvaneos_mock_push_error(device->board, 22, "layer two");
  qor_report_error(device, "f.c", 1, 99, "runtime");
  // The layer's errors follow the runtime's message in the trace, newest first.
  EXPECT_EQ(trace(),
            "Orvane Error #99 on device dev0 - runtime\n"
            "Internal error trace:\n"
            "layer two\n"
            "layer one\n");
  // The list head holds the oldest layer error (21), while the trace shows the newest message
  // first.
  EXPECT_EQ(static_cast<orvane_error_t *>(device->error_list.data)->code, 21);
  EXPECT_FALSE(qorrt_check_for_error(device->board));  // handed over once only
  qor_report_error(device, "f.c", 2, 100, "again");
  // The count is 2 layer errors plus #99 and #100, so the layer errors were taken only once.
  EXPECT_EQ(qor_list_size(&device->error_list), 4);
}

using ErrorDeathTest = ErrorTest;

TEST_F(ErrorDeathTest, AbortPaths)
{
  qor_report_error(device, "f.c", 1, 1, "older");
  qor_report_error(device, "f.c", 2, 2, "newest");
  qor_set_dump_trace_on_error(device);
  // With dump-on-error set, the full trace reaches the output before the process dies.
  EXPECT_DEATH(qor_call_error_handler(device),
               "Orvane Error #2 on device dev0 - newest\nInternal error trace:\n"
               "Orvane Error #1 on device dev0 - older\n");
  qor_set_terminate_on_error(device);
  // With terminate-on-error set, the output ends at the newest message; `$` anchors the end.
  EXPECT_DEATH(qor_call_error_handler(device), "dev0 - newest\n$");
  EXPECT_DEATH(qor_check_for_errors(nullptr), "Device handle is a NULL pointer.");
  EXPECT_DEATH(qor_report_error(nullptr, "f.c", 1, 1, "x"), "Device handle is a NULL pointer.");
  // A handle made without a handler dumps and aborts.
  qor_device_handle_t *plain = qor_jorl_new_device_handle(nullptr, "dev1", nullptr);
  qor_report_error(plain, "f.c", 1, 3, "x");
  // A handle made with a null handler dumps its errors and aborts when the handler is called.
  EXPECT_DEATH(qor_call_error_handler(plain), "Orvane Error #3 on device dev1 - x");
  qor_jorl_free_device_handle(plain);
}

}  // namespace

namespace {

// The tail of the public calls: the handler runs exactly when the handle
// holds errors, with the newest message, and a handle without one is left
// alone; a NULL handle (calls such as type conversions take none) gives 0.
TEST_F(ErrorTest, ErrorTailRunsTheHandlerOnlyWhenErrorsArePending)
{
  // An empty list returns 0 and leaves the handler unrun.
  EXPECT_EQ(qor_jorl_handle_errors(device), 0);
  EXPECT_EQ(seen.calls, 0);
  QOR_REPORT_ERROR(device, QOR_ERR_STREAM_SYNC, "first");
  QOR_REPORT_ERROR(device, QOR_ERR_STREAM_SYNC, "second");
  EXPECT_EQ(qor_jorl_handle_errors(device), 1);
  EXPECT_EQ(seen.calls, 1);
  // The expected text shows that QOR_ERR_STREAM_SYNC reports as code 131, and that only the newer
  // message reaches the handler.
  EXPECT_EQ(seen.message, "Orvane Error #131 on device dev0 - second");
  // The recording handler leaves the list as it was: the tail runs again.
  EXPECT_EQ(qor_jorl_handle_errors(device), 1);
  EXPECT_EQ(seen.calls, 2);
  qor_clear_error_trace(device);
  EXPECT_EQ(qor_jorl_handle_errors(device), 0);
  EXPECT_EQ(seen.calls, 2);
  // Unlike qor_check_for_errors, a NULL handle gives 0 here instead of aborting.
  EXPECT_EQ(qor_jorl_handle_errors(nullptr), 0);
}

}  // namespace
