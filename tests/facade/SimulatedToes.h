// Two simulated TCP offload engines for host-runtime tests, wired back to
// back (each engine's network output is the other's network input), each
// on a bench of its own as if on a card of its own. A stepping thread runs
// their cycles; host accesses arrive as the memory block transfers of the
// simulated device layer and run under the same lock, so the stepping
// thread and a host thread never run an engine at once. lwIP's state is
// process-wide, so one object of this class at a time.
//
// The header names no simulator type: the device layer's transfer items and
// the simulator's have the same names, so the card side of a test includes
// this header and never the simulator's.
#ifndef TESTS_SIMULATED_TOES_H
#define TESTS_SIMULATED_TOES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SimulatedToes {
public:
  static const int ENGINES = 2;
  // The stream id of the receive stream that an engine in rx mode 1 has
  // besides its framed stream (id 0).
  static const int SIZED_STREAM_ID = 5;

  // What an engine holds of one connection.
  struct Connection {
    bool known;            // a host command has named it
    std::string tcp_state; // lwIP's state of its control block ("LISTEN",
                           // "ESTABLISHED", ...), "" without one
    unsigned tcb_state;    // TcbState in its control block
  };

  // Builds and resets both engines ("toe_a" in rx mode rx_mode_a, "toe_b"
  // in rx mode 0, framed); nothing runs yet. An engine in rx mode 1 also
  // has its "rx_decode" memory and a receive stream of id SIZED_STREAM_ID.
  explicit SimulatedToes(int rx_mode_a = 0);
  // Stops the stepping thread, then shuts both engines down.
  ~SimulatedToes();

  SimulatedToes(const SimulatedToes &) = delete;
  SimulatedToes &operator=(const SimulatedToes &) = delete;

  // Gives the engine's memory of that name ("toe_host_if") its host
  // address. Requires: before the first host access of that memory.
  // Returns false when the engine has no such memory.
  bool map_memory(int engine, const std::string &memory, uint32_t address);

  // Host block transfers of 36-bit items from a memory address, as the
  // simulated device layer makes them. A failure that the engine throws
  // (a refused command) is kept in its failures; the items read are 0 then.
  void host_write(int engine, uint32_t address, const uint64_t *items, size_t count);
  void host_read(int engine, uint32_t address, uint64_t *items, size_t count);

  // Starts or stops the thread that steps both engines. An engine whose
  // cycle throws has ended its run: it is stepped no more, its failure is
  // kept, and host accesses still reach it.
  void start_stepping();
  void stop_stepping();

  // Waits, looking about every millisecond, until done() holds (checked
  // under the lock); false when it still does not after `seconds`.
  // Requires: stepping started, or done() met by host calls alone.
  bool wait_until(const std::function<bool()> &done, int seconds = 20);

  // Views taken under the lock (also from inside wait_until's done()).
  Connection connection(int engine, int number) const;
  // An entry of the memory as the host sees it now (per-connection
  // entries of the selected connection), and an entry of a connection's
  // own control block or windows; bits 0-35.
  uint64_t entry(int engine, unsigned index) const;
  uint64_t connection_entry(int engine, int connection, unsigned index) const;
  void set_connection_entry(int engine, int connection, unsigned index, uint64_t value);
  bool is_stack_started(int engine) const;
  // The MAC and IPv4 address (as a number) of the engine's network
  // interface; zeros before its stack has started.
  std::array<uint8_t, 6> interface_mac(int engine) const;
  uint32_t interface_ip(int engine) const;
  // Payload of the design: queues a message (of at least 9 bytes) on the
  // engine's "tx" input for a connection; the bytes that the framed
  // stream has delivered for a connection; the messages that the sized
  // stream has delivered (none unless in rx mode 1).
  void send(int engine, int connection, const std::vector<uint8_t> &message);
  std::vector<uint8_t> framed_bytes(int engine, int connection) const;
  std::vector<std::vector<uint8_t>> sized_messages(int engine) const;
  // Messages (without backtrace) of every failure the engine has thrown,
  // oldest first, and whether its run goes on.
  std::vector<std::string> failures(int engine) const;
  bool is_running(int engine) const;

private:
  struct State;
  std::unique_ptr<State> m_state;
};

#endif
