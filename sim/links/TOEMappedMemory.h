#ifndef KELVRASIM_LINKS_TOEMAPPEDMEMORY_H
#define KELVRASIM_LINKS_TOEMAPPEDMEMORY_H

#include <cstdint>
#include <map>
#include <vector>

#include "sim/DynamicVarUInt.h"
#include "sim/MappedElements.h"

namespace kelvrasim {

class TCPSync;

// The TCP offload engine's "toe_host_if" memory (layout in
// TOEHostInterface.h). Most entries are single registers; the control-block
// window (2432-2564) belongs to the connection selected by entry 2372, and
// the receive and transmit windows (4360-4364, 4616-4620) to the connection
// selected by entry 4612: those entries live in one bank per connection,
// made zeroed on first use. Every change of a connection's entry 2468
// (TcbState) raises its interrupt bit; host writes of the toggle words
// acknowledge events; writes of the command, address and identity ranges
// make the engine look for a host command.
// Used on the simulation thread, or by host operations while it is stopped.
class TOEMappedMemory : public AbstractMappedMemory {
public:
    // Requires: owner outlives the memory.
    TOEMappedMemory(TCPSync& owner, uint width, uint depth);

    // Host read of a 32-bit lane (two per entry) or of a whole 36-bit entry
    // (wide); 0 outside the memory.
    // Throws: SimException "attempt to read mapped memory with no address".
    uint64_t get(uint32_t address, bool wide) const override;
    // Host write: a wide write stores bits 0-35 (a write of entry 1 or 3
    // first acknowledges the events of the toggle bits it changes); a 32-bit
    // write stores the bytes the mask enables and acknowledges nothing.
    // Ignored outside the memory; then the engine looks for a command.
    // Throws: SimException "attempt to set mapped memory with no address",
    // and whatever the engine's command handling throws.
    void set(uint32_t address, uint64_t value, uint mask, bool wide) override;
    // Two addresses per entry, or one for wide accesses.
    bool getHostSpan(bool wide, uint32_t& first, uint32_t& last) const override;
    // Throws: SimException "Tried to access out-range mapped memory element
    // <index>" for an index not below the depth.
    const Data& getData(uint index) const override;
    // As a host write of the whole entry.
    // Throws: as getData; SimException "Tried to set a mapped memory entry
    // with a differently sized value." for a value of another width.
    void setData(uint index, Data value) override;

    // The bank key of an entry index, or -1 for an entry of the memory
    // itself.
    int bankSelect(uint index) const;
    // The entry of a connection's bank, made on first use.
    const Data& getBankedData(int connection, uint index) const;
    // Stores an entry of a connection's bank; for entry 2468, raises the
    // connection's interrupt bit when the value changed. Every state change
    // of the engine goes through here.
    void setBankedData(int connection, uint index, const Data& value);
    // Sets or clears the event bit of a connection (0-63; others have none).
    void setEvent(int connection, bool value);
    // Clears the event of every connection whose toggle bit differs between
    // the two values: connections 0-31 for the low toggle word, else 32-63.
    void acknowledgeEvents(const Data& before, const Data& after, bool lowWord);
    // Presets the identity (core type 18, major version 10) and clears the
    // local IP address and both MAC halves; other bits keep their values.
    void resetIdentity();

    // Bits start .. start+count-1 of an entry, read as getData does.
    uint64_t getField(uint index, int start, int count) const { return getData(index).get_bits(start, count); }

private:
    MappedMemory& getBank(int key) const;
    // Runs the engine's command handling after a write of the indices that
    // carry commands, addresses and configuration.
    void notifyWrite(uint index);
    // Host addresses per entry: two 32-bit lanes, or one 36-bit one.
    static uint hostLanes(bool wide);
    // Locates a host address; false outside the memory.
    bool locate(uint32_t address, bool wide, uint& index, uint& lane) const;
    // Applies a host write of one lane to an entry.
    void writeLane(Data& entry, uint lane, uint64_t value, uint mask, bool wide) const;
    void checkIndex(uint index) const;

    TCPSync& m_owner;
    std::vector<Data> m_entries;
    mutable std::map<int, MappedMemoryPtr> m_banks;
};

} // namespace kelvrasim

#endif
