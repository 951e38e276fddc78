// Puts simulated TCP offload engines behind the mock card's memories: every
// host write to an attached memory is handed to its engine as the
// simulated device layer would hand it (a memory block transfer of the
// items written), and every host read of it takes the engine's words at
// the time of the read. The mock card's store is only the way through:
// all of it is touched on the host's thread, never by the stepping thread.
// One bridge at a time: it owns the mock card's write and read hooks.
#ifndef TESTS_TOE_CARD_BRIDGE_H
#define TESTS_TOE_CARD_BRIDGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "orvaneos_mock.h"

class SimulatedToes;

class ToeCardBridge {
public:
  // Installs the mock card's write and read hooks. Requires: the mock card
  // is set up (orvaneos_mock_reset() removes the hooks).
  explicit ToeCardBridge(SimulatedToes &toes);
  // Removes both hooks.
  ~ToeCardBridge();

  ToeCardBridge(const ToeCardBridge &) = delete;
  ToeCardBridge &operator=(const ToeCardBridge &) = delete;

  // Attaches the memory at `address` in the descriptor (addressed as the
  // runtime addresses a memory with modern addressing on a card with MEC
  // support, one item per entry: high byte in bits 24-31, memory id in
  // bits 16-23) on chip id `chip` of the context to
  // the memory `memory` of engine `engine`, and gives that memory the
  // address the simulated device layer uses for it. Returns false when the
  // engine has no such memory.
  // Requires: before the host touches the memory.
  bool attach(orvane_context_t *context, int chip, uint32_t address, int engine,
              const std::string &memory);

private:
  struct Attachment {
    orvane_context_t *context;
    int chip;
    uint8_t high_byte;
    uint8_t memory_id;
    int engine;
  };
  static void on_write(orvane_context_t *context, const orvaneos_mock_write *write, void *arg);
  static void on_read(orvane_context_t *context, const orvaneos_mock_write *read, void *arg);
  const Attachment *find(orvane_context_t *context, const orvaneos_mock_write *access) const;
  // Stores the engine's items of the access in the mock card's store.
  void refresh(const Attachment &at, const orvaneos_mock_write *access);

  SimulatedToes &m_toes;
  std::vector<Attachment> m_attachments;
};

#endif
