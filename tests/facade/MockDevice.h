// A device handle built the way the runtime's own code builds one, over a
// mock-card context opened on "dev0", with a descriptor that tests fill.
// Its handler records every error (code and text after the preamble) and
// clears the list, so a failing call returns and the test reads what was
// reported.
#ifndef TESTS_MOCK_DEVICE_H
#define TESTS_MOCK_DEVICE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "constants.h"
#include "device_handle_internal.h"
#include "error_handling.h"
#include "orvaneos_mock.h"
#include "qorfile.h"

struct ReportedError {
  int code;
  std::string text;
  bool operator==(const ReportedError &other) const
  {
    return code == other.code && text == other.text;
  }
};

inline std::ostream &operator<<(std::ostream &out, const ReportedError &error)
{
  return out << "{" << error.code << ", \"" << error.text << "\"}";
}

// Everything written so far to a report file (a dump's output), read back
// from its start; the file stays open.
inline std::string text_written_to(FILE *file)
{
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;)
    text.push_back(static_cast<char>(c));
  return text;
}

struct MockDeviceOptions {
  orvane_card_type_t card_type = QOR_CARD_TYPE_ALDER;
  bool mec = false;
  int chain_length = 64;
  bool ifpga_link = false;
};

class MockDevice {
public:
  using Options = MockDeviceOptions;

  explicit MockDevice(const Options &options = Options())
  {
    orvaneos_mock_reset();
    orvaneos_mock_set_card_type(options.card_type);
    orvaneos_mock_set_mec_supported(options.mec);
    qorfile = qor_allocate_qorfile();
    qor_init_constants(qorfile);
    qor_add_constant(qorfile, "CHAIN_LENGTH", options.chain_length);
    device = qor_jorl_new_device_handle(qorfile, "dev0", &MockDevice::record);
    device->board = qor_context_alloc();
    EXPECT_EQ(qor_open(device->board, "dev0"), 0);
    device->card_type = qor_get_card_type(device->board);
    device->is_mec_supported = qor_is_mec_supported(device->board);
    device->has_ifpga_link = options.ifpga_link;
    if (options.mec) {
      qor_control_stream_t *pio = qor_mec_alloc_control_stream();
      EXPECT_EQ(qor_mec_init_control_stream(device->board, pio, MEC_CONTROL_PIO), 0);
      EXPECT_EQ(qor_mec_open_control_stream(pio), 0);
      device->mec_ctl_streams[MEC_CONTROL_PIO] = pio;
      device->ctl = pio;
    }
    orvaneos_mock_clear_calls();
    errors(device).clear();
  }

  ~MockDevice()
  {
    for (qor_control_stream_t *&stream : device->mec_ctl_streams)
      if (stream != nullptr) {
        qor_mec_close_control_stream(stream);
        qor_mec_free_control_stream(stream);
        stream = nullptr;
      }
    qor_close(device->board);
    qor_context_free(device->board);
    all_errors().erase(device);
    qor_jorl_free_device_handle(device);
    qor_destroy(qorfile);
  }

  MockDevice(const MockDevice &) = delete;
  MockDevice &operator=(const MockDevice &) = delete;

  orvane_context_t *board() const { return device->board; }

  // Errors recorded since the last take, oldest first; forgets them.
  std::vector<ReportedError> take_errors()
  {
    if (qor_check_for_errors(device))
      qor_call_error_handler(device);
    std::vector<ReportedError> taken = std::move(errors(device));
    errors(device).clear();
    return taken;
  }

  // Bytes of the store's chain of chip id `chip`.
  std::vector<int> chain(int chip, uint32_t address, size_t count) const
  {
    std::vector<uint8_t> bytes(count);
    EXPECT_EQ(orvaneos_mock_get_register_bytes(device->board, chip, address, bytes.data(),
                                               count),
              0);
    return std::vector<int>(bytes.begin(), bytes.end());
  }

  void preload(int chip, uint32_t address, const std::vector<uint8_t> &bytes) const
  {
    EXPECT_EQ(orvaneos_mock_set_register_bytes(device->board, chip, address, bytes.data(),
                                               bytes.size()),
              0);
  }

  qor_qorfile_t *qorfile;
  qor_device_handle_t *device;

private:
  // Errors by handle, so that several mock devices keep theirs apart.
  static std::map<const qor_device_handle_t *, std::vector<ReportedError>> &all_errors()
  {
    static std::map<const qor_device_handle_t *, std::vector<ReportedError>> lists;
    return lists;
  }
  static std::vector<ReportedError> &errors(const qor_device_handle_t *device)
  {
    return all_errors()[device];
  }

  // Takes every entry off the list (code and text after the preamble).
  static void record(qor_device_handle_t *device, const char *, const char *)
  {
    for (qor_list *node = &device->error_list; node != nullptr && node->data != nullptr;
         node = node->next) {
      const orvane_error_t *error = static_cast<const orvane_error_t *>(node->data);
      std::string text = error->message;
      size_t dash = text.find(" - ");
      errors(device).push_back(
          {error->code, dash == std::string::npos ? text : text.substr(dash + 3)});
    }
    qor_clear_error_trace(device);
  }
};

#endif
