// The mock card's memories in front of simulated engines (see
// ToeCardBridge.h).
#include "ToeCardBridge.h"

#include "SimulatedToes.h"

namespace {

// The memory address the simulated device layer gives a block transfer:
// high byte and memory id above the item index.
uint32_t memory_base(uint8_t high_byte, uint8_t memory_id)
{
  // The item index is added into the low 16 bits. For example, high byte 0x12 and memory id 0x03
  // give 0x12030000.
  return (uint32_t)high_byte << 24 | (uint32_t)memory_id << 16;
}

}  // namespace

ToeCardBridge::ToeCardBridge(SimulatedToes &toes) : m_toes(toes)
{
  // this is passed as the hook argument, so the bridge must outlive its hooks; the destructor
  // removes them.
  orvaneos_mock_set_write_hook(&ToeCardBridge::on_write, this);
  orvaneos_mock_set_read_hook(&ToeCardBridge::on_read, this);
}

ToeCardBridge::~ToeCardBridge()
{
  orvaneos_mock_set_read_hook(nullptr, nullptr);
  orvaneos_mock_set_write_hook(nullptr, nullptr);
}

bool ToeCardBridge::attach(orvane_context_t *context, int chip, uint32_t address, int engine,
                           const std::string &memory)
{
  // The low 16 bits of `address` are dropped. For example, 0x12034567 gives high byte 0x12 and
  // memory id 0x03.
  const Attachment at = {context, chip, (uint8_t)(address >> 24), (uint8_t)(address >> 16),
                         engine};
  // The attachment is recorded only if the mapping succeeds, so a failed attach routes no accesses
  // to the engine.
  if (!m_toes.map_memory(engine, memory, memory_base(at.high_byte, at.memory_id)))
    return false;
  m_attachments.push_back(at);
  return true;
}

const ToeCardBridge::Attachment *ToeCardBridge::find(orvane_context_t *context,
                                                     const orvaneos_mock_write *access) const
{
  // Accesses other than memory accesses, such as register accesses, are not routed and stay with
  // the mock card.
  if (access->kind != ORVANEOS_MOCK_MEMORY)
    return nullptr;
  // The first matching attachment wins, so attaching the same memory a second time has no effect
  // on routing.
  for (const Attachment &at : m_attachments)
    if (at.context == context && at.chip == access->chip && at.high_byte == access->high_byte
        && at.memory_id == access->memory_id)
      return &at;
  return nullptr;
}

void ToeCardBridge::refresh(const Attachment &at, const orvaneos_mock_write *access)
{
  // access->address is an item index within the memory, added to its base to give the engine's
  // address.
  std::vector<uint64_t> items(access->count);
  m_toes.host_read(at.engine, memory_base(at.high_byte, at.memory_id) + access->address,
                   items.data(), items.size());
  for (size_t i = 0; i < items.size(); i++)
    orvaneos_mock_set_memory_item(at.context, at.chip, at.high_byte, at.memory_id,
                                  access->address + (uint32_t)i, items[i]);
}

void ToeCardBridge::on_write(orvane_context_t *context, const orvaneos_mock_write *write,
                             void *arg)
{
  ToeCardBridge &bridge = *static_cast<ToeCardBridge *>(arg);
  const Attachment *at = bridge.find(context, write);
  if (at == nullptr)
    return;
  // The written items are read back out of the mock store, so this hook relies on the store
  // already holding the host's write.
  std::vector<uint64_t> items(write->count);
  for (size_t i = 0; i < items.size(); i++)
    items[i] = orvaneos_mock_get_memory_item(context, at->chip, at->high_byte, at->memory_id,
                                             write->address + (uint32_t)i);
  bridge.m_toes.host_write(at->engine, memory_base(at->high_byte, at->memory_id) + write->address,
                           items.data(), items.size());
  // What the engine made of the write (a command bit it cleared) is what
  // the store holds from now on.
  bridge.refresh(*at, write);
}

void ToeCardBridge::on_read(orvane_context_t *context, const orvaneos_mock_write *read, void *arg)
{
  ToeCardBridge &bridge = *static_cast<ToeCardBridge *>(arg);
  // The store is refreshed before the mock answers the read, so the host sees the engine's current
  // words.
  if (const Attachment *at = bridge.find(context, read))
    bridge.refresh(*at, read);
}
