// Two simulated TCP offload engines stepped for host-runtime tests (see
// SimulatedToes.h).
#include "SimulatedToes.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "lwip/netif.h"
#include "lwip/tcp.h"

#include "../sim/links/NetBench.h"
#include "sim/links/TOEHostInterface.h"

namespace {

// Passes run per hold of the lock; between batches the stepping thread
// lets the host in.
const int PASSES_PER_BATCH = 64;
// The sleep happens after the lock is released. A host call waiting in lock_guard can take the
// lock during this gap; without it, run() could take the lock again at once and keep the host out
// for a long time.
const auto PAUSE_BETWEEN_BATCHES = std::chrono::microseconds(200);
// The low 36 bits, 0xFFFFFFFFF. Each item is 36 bits wide, so host_write drops bits 36-63 of what
// the caller passes. For example, 0x1000000005 reaches the engine as 5.
const uint64_t ITEM_MASK = (uint64_t(1) << 36) - 1;

// The message of a failure, without the backtrace a SimException appends.
std::string message_of(const std::exception &failure)
{
  const std::string text = failure.what();
  // When there is no backtrace, find returns npos and substr(0, npos) keeps the whole text.
  return text.substr(0, text.find("\n Backtrace: "));
}

// One engine with its design-side blocks on a bench of its own.
struct Card {
  // The collector is always built and added to the bench, named from the engine, for example
  // "toe_a_sized". Only an engine in RX_SIZED mode gets the "sized" output stream wired into it,
  // so in other modes it never receives a chunk.
  Card(const std::string &name, int rx_mode) : engine(name, rx_mode), sized((name + "_sized").c_str())
  {
    if (rx_mode == kelvrasim::TCPSync::RX_SIZED) {
      engine.toe.addOutputStream("sized", SimulatedToes::SIZED_STREAM_ID);
      engine.toe.connectPushOutput("sized", sized, "input");
    }
    engine.addTo(bench);
    bench.add(sized);
    // Starts only after the engine and the collector have both been added to the bench.
    bench.start();
  }
  // The bench before the blocks, which go first.
  netbench::Bench bench;
  netbench::Engine engine;
  netbench::PayloadCollector sized;
  // step_batch sets this to false at the first exception, and nothing sets it back. From then on
  // the card is skipped by stepping but still answers host calls.
  bool running = true;
  // Appended by the stepping thread in step_batch and by host_write and host_read on the host's
  // thread. It is always touched under State::lock.
  std::vector<std::string> failures;
};

}  // namespace

// State is shared by the stepping thread and every host call. Everything except stop is read or
// written only while lock is held.
struct SimulatedToes::State {
  // Recursive: the accessors take it also inside wait_until's done().
  mutable std::recursive_mutex lock;
  // Both entries are filled by the constructor. step_batch and the accessors dereference them
  // without checking, so they must never be null once stepping can start.
  std::unique_ptr<Card> cards[ENGINES];
  std::thread stepper;
  // Atomic because run() polls it without holding the lock, while stop_stepping writes it from
  // another thread.
  std::atomic<bool> stop{false};

  Card &card(int engine) const { return *cards[engine]; }
  kelvrasim::TCPSync &toe(int engine) const { return cards[engine]->engine.toe; }

  // Steps each running card in turn by PASSES_PER_BATCH passes. A throw ends only the card that
  // threw; the other one keeps being stepped in later batches.
  void step_batch()
  {
    for (std::unique_ptr<Card> &card : cards) {
      if (!card->running)
        continue;
      try {
        card->bench.steps(PASSES_PER_BATCH);
      } catch (const std::exception &failure) {
        card->failures.push_back(message_of(failure));
        card->running = false;
      }
    }
  }

  void run()
  {
    while (!stop.load()) {
      {
        // The lock is held for one batch only, so host calls fit in between batches.
        std::lock_guard<std::recursive_mutex> hold(lock);
        step_batch();
      }
      std::this_thread::sleep_for(PAUSE_BETWEEN_BATCHES);
    }
  }
};

// toe_b is always in framed mode; only toe_a's rx mode can be chosen.
SimulatedToes::SimulatedToes(int rx_mode_a) : m_state(new State)
{
  m_state->cards[0].reset(new Card("toe_a", rx_mode_a));
  m_state->cards[1].reset(new Card("toe_b", kelvrasim::TCPSync::RX_FRAMED));
  kelvrasim::TCPSync &a = m_state->toe(0), &b = m_state->toe(1);
  // Each engine's MAC output is connected to the other's MAC input, so a frame one engine sends is
  // a frame the other receives.
  a.connectPushOutput("net_mac_tx", b, "net_mac_rx");
  b.connectPushOutput("net_mac_tx", a, "net_mac_rx");
}

// The thread is joined before m_state is destroyed, so run() never reaches a freed State.
SimulatedToes::~SimulatedToes() { stop_stepping(); }

bool SimulatedToes::map_memory(int engine, const std::string &memory, uint32_t address)
{
  std::lock_guard<std::recursive_mutex> hold(m_state->lock);
  return m_state->toe(engine).assignAddressToMappedMemory(address, memory);
}

void SimulatedToes::host_write(int engine, uint32_t address, const uint64_t *items, size_t count)
{
  // The lanes are built and masked before the lock is taken, which keeps the locked part short.
  std::vector<mapped_memories_data_t> lanes(count);
  for (size_t k = 0; k < count; ++k)
    lanes[k].data = items[k] & ITEM_MASK;
  std::lock_guard<std::recursive_mutex> hold(m_state->lock);
  try {
    m_state->toe(engine).mecWriteMappedMemories(address, lanes.data(), count);
  } catch (const std::exception &failure) {
    // The failure is recorded and not rethrown, so the mock card's write hook returns normally.
    // The card's running flag is left as it was.
    m_state->card(engine).failures.push_back(message_of(failure));
  }
}

void SimulatedToes::host_read(int engine, uint32_t address, uint64_t *items, size_t count)
{
  std::vector<mapped_memories_data_t> lanes(count);
  // The lanes are zeroed first, so an entry the engine leaves untouched reads as 0.
  for (mapped_memories_data_t &lane : lanes)
    lane.data = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(m_state->lock);
    try {
      m_state->toe(engine).mecReadMappedMemories(address, lanes.data(), count);
    } catch (const std::exception &failure) {
      m_state->card(engine).failures.push_back(message_of(failure));
      // Zeroed again because a read that throws partway may already have filled some of the lanes.
      for (mapped_memories_data_t &lane : lanes)
        lane.data = 0;
    }
  }
  // Copied out after the lock is released; lanes is local, so no lock is needed here.
  for (size_t k = 0; k < count; ++k)
    items[k] = lanes[k].data;
}

void SimulatedToes::start_stepping()
{
  // A second start is a no-op, so the engines are never stepped by two threads.
  if (m_state->stepper.joinable())
    return;
  // Cleared so that stepping can be started again after stop_stepping set stop.
  m_state->stop = false;
  m_state->stepper = std::thread([this] { m_state->run(); });
}

void SimulatedToes::stop_stepping()
{
  // Stopping without a running thread does nothing, so the destructor is fine after an explicit
  // stop_stepping.
  if (!m_state->stepper.joinable())
    return;
  m_state->stop = true;
  m_state->stepper.join();
}

bool SimulatedToes::wait_until(const std::function<bool()> &done, int seconds)
{
  // The deadline is computed once. done() is always checked at least once, so with seconds 0 there
  // is exactly one check before false is returned.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> hold(m_state->lock);
      // done() runs under the lock. The lock is recursive, so accessors called inside it that lock
      // again do not deadlock.
      if (done())
        return true;
    }
    // The deadline is checked only after done(), so a condition that comes true just at the
    // deadline still returns true.
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

SimulatedToes::Connection SimulatedToes::connection(int engine, int number) const
{
  std::lock_guard<std::recursive_mutex> hold(m_state->lock);
  kelvrasim::TCPSync &toe = m_state->toe(engine);
  Connection view = {false, "", 0};
  // connection_entry locks again, which the recursive lock allows. Bits 24-27 of the TCB_STATE
  // word give the state; for example, the entry 0x3000000 gives 3.
  view.tcb_state = unsigned(connection_entry(engine, number, kelvrasim::toe::TCB_STATE) >> 24 & 0xF);
  try {
    // Only SimException is caught; any other exception from the engine passes up to the caller.
    const tcp_pcb *pcb = toe.getConnection(number).getPcb();
    view.known = true;
    if (pcb != nullptr)
      view.tcp_state = tcp_debug_state_str(pcb->state);
  } catch (const kelvrasim::SimException &) {
    // No host command has named the connection yet.
  }
  return view;
}

uint64_t SimulatedToes::entry(int engine, unsigned index) const
{
  std::lock_guard<std::recursive_mutex> hold(m_state->lock);
  // get_bits(0, 36) keeps bits 0-35, matching ITEM_MASK on the write side.
  return m_state->toe(engine).getHostInterface().getData(index).get_bits(0, 36);
}

uint64_t SimulatedToes::connection_entry(int engine, int connection, unsigned index) const
{
  std::lock_guard<std::recursive_mutex> hold(m_state->lock);
  return m_state->toe(engine).getHostInterface().getBankedData(connection, index).get_bits(0, 36);
}

void SimulatedToes::set_connection_entry(int engine, int connection, unsigned index, uint64_t value)
{
  std::lock_guard<std::recursive_mutex> hold(m_state->lock);
  m_state->toe(engine).getHostInterface().setBankedData(
      connection, index, kelvrasim::Data(kelvrasim::toe::WIDTH, (unsigned long)value));
}

bool SimulatedToes::is_stack_started(int engine) const
{
  std::lock_guard<std::recursive_mutex> hold(m_state->lock);
  return m_state->toe(engine).isStackStarted();
}

std::array<uint8_t, 6> SimulatedToes::interface_mac(int engine) const
{
  std::lock_guard<std::recursive_mutex> hold(m_state->lock);
  std::array<uint8_t, 6> mac = {{0, 0, 0, 0, 0, 0}};
  // getNetif is null until the stack has started; the MAC then stays all zeros.
  if (const netif *interface = m_state->toe(engine).getNetif())
    for (int i = 0; i < 6; ++i)
      mac[size_t(i)] = interface->hwaddr[i];
  return mac;
}

uint32_t SimulatedToes::interface_ip(int engine) const
{
  std::lock_guard<std::recursive_mutex> hold(m_state->lock);
  const netif *interface = m_state->toe(engine).getNetif();
  return interface != nullptr ? lwip_ntohl(ip4_addr_get_u32(netif_ip4_addr(interface))) : 0;
}

void SimulatedToes::send(int engine, int connection, const std::vector<uint8_t> &message)
{
  std::lock_guard<std::recursive_mutex> hold(m_state->lock);
  // This only queues the message on the feeder; the bytes move while the engine is being stepped.
  m_state->card(engine).engine.feeder.send(message, connection);
}

std::vector<uint8_t> SimulatedToes::framed_bytes(int engine, int connection) const
{
  std::lock_guard<std::recursive_mutex> hold(m_state->lock);
  const std::map<int, netbench::Bytes> &streams = m_state->card(engine).engine.collector.streams;
  auto found = streams.find(connection);
  // A connection with no delivered bytes yet gives an empty vector rather than an error.
  return found != streams.end() ? found->second : std::vector<uint8_t>();
}

std::vector<std::vector<uint8_t>> SimulatedToes::sized_messages(int engine) const
{
  std::lock_guard<std::recursive_mutex> hold(m_state->lock);
  std::vector<std::vector<uint8_t>> messages;
  // Each collected chunk is returned as one message, in the order the collector holds them.
  for (const netbench::Chunk &chunk : m_state->card(engine).sized.chunks)
    messages.push_back(chunk.bytes);
  return messages;
}

std::vector<std::string> SimulatedToes::failures(int engine) const
{
  std::lock_guard<std::recursive_mutex> hold(m_state->lock);
  // Returns a copy, so the caller can go on reading it after the lock is released.
  return m_state->card(engine).failures;
}

bool SimulatedToes::is_running(int engine) const
{
  std::lock_guard<std::recursive_mutex> hold(m_state->lock);
  return m_state->card(engine).running;
}
