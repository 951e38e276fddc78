/*
 * Models the engine's host-interface memory as a flat array of entries, with the control-block
 * window and the receive and transmit windows redirected to a per-connection bank chosen by a
 * selector entry. Host accesses come by byte address through get and set, which map an address to
 * an entry and a 32-bit lane, or to the whole entry when wide; the engine uses getData and setData
 * by index. A change of TcbState in a bank raises that connection's interrupt status bit, and a
 * changed bit in a toggle word clears it. Writes to the command word and to some register ranges
 * call the engine's handleHostCommand.
 */
#include "sim/links/TOEMappedMemory.h"

#include <boost/format.hpp>

#include "sim/SimException.h"
#include "sim/links/TCP.h"
#include "sim/links/TOEHostInterface.h"

namespace kelvrasim {

TOEMappedMemory::TOEMappedMemory(TCPSync& owner, uint width, uint depth)
    : AbstractMappedMemory(width, depth), m_owner(owner), m_entries(depth, Data(width))
{
}

int TOEMappedMemory::bankSelect(uint index) const
{
    // TCB_SELECT is read as 16 unsigned bits, so this window is always banked, keyed by the
    // selected connection number.
    if (index >= toe::TCB_FIRST && index <= toe::TCB_LAST)
        return int(m_entries[toe::TCB_SELECT].get_bits(0, 16));
    if ((index >= toe::RX_WINDOW_FIRST && index <= toe::RX_WINDOW_LAST)
        || (index >= toe::TX_WINDOW_FIRST && index <= toe::TX_WINDOW_LAST)) {
        // A negative selector leaves the windows unbanked.
        const int key = int(int32_t(uint32_t(m_entries[toe::TX_WINDOW_SELECT].get_bits(0, 32))));
        return key < 0 ? -1 : key;
    }
    return -1;
}

MappedMemory& TOEMappedMemory::getBank(int key) const
{
    // Banks are made on the first use of a key, each at full width and depth.
    MappedMemoryPtr& bank = m_banks[key];
    if (!bank)
        bank.reset(new MappedMemory(getWidth(), getDepth()));
    return *bank;
}

// A wide access covers one 36-bit entry per address; a narrow one covers two 32-bit lanes per
// entry.
uint TOEMappedMemory::hostLanes(bool wide) { return wide ? 1 : 2; }

bool TOEMappedMemory::locate(uint32_t address, bool wide, uint& index, uint& lane) const
{
    const uint64_t lanes = hostLanes(wide);
    const uint64_t base = getAddress();
    if (address < base || address >= base + uint64_t(getDepth()) * lanes)
        return false;
    // Example: narrow, base 0x1000, address 0x1003 gives index 1, lane 1; wide, the same address
    // gives index 3, lane 0.
    index = uint((address - base) / lanes);
    lane = uint((address - base) % lanes);
    return true;
}

bool TOEMappedMemory::getHostSpan(bool wide, uint32_t& first, uint32_t& last) const
{
    if (!hasAddress())
        return MappedElement::getHostSpan(wide, first, last);
    // As locate.
    const int64_t base = getAddress();
    return clipHostSpan(base, base + int64_t(getDepth()) * hostLanes(wide) - 1, first, last);
}

void TOEMappedMemory::checkIndex(uint index) const
{
    if (index >= getDepth())
        SIM_THROW(SimException(boost::format("Tried to access out-range mapped memory element %1%") % index));
}

uint64_t TOEMappedMemory::get(uint32_t address, bool wide) const
{
    if (!hasAddress())
        SIM_THROW(SimException(boost::format("attempt to read mapped memory with no address")));
    uint index, lane;
    // An address outside the memory reads as 0 rather than failing.
    if (!locate(address, wide, index, lane))
        return 0;
    const int key = bankSelect(index);
    const Data& entry = key < 0 ? m_entries[index] : getBank(key).getData(index);
    const int laneBits = wide ? 36 : 32;
    return entry.get_bits(int(lane) * laneBits, laneBits);
}

void TOEMappedMemory::writeLane(Data& entry, uint lane, uint64_t value, uint mask, bool wide) const
{
    // A wide write replaces the whole entry and ignores the byte mask.
    if (wide) {
        entry.set_bits(0, 36, value);
        return;
    }
    // Narrow: mask bit k enables byte k of the lane, byte 0 lowest.
    for (int k = 0; k < 4; ++k)
        if (mask & (1u << k))
            entry.set_bits(int(lane) * 32 + 8 * k, 8, value >> (8 * k));
}

void TOEMappedMemory::set(uint32_t address, uint64_t value, uint mask, bool wide)
{
    if (!hasAddress())
        SIM_THROW(SimException(boost::format("attempt to set mapped memory with no address")));
    uint index, lane;
    if (!locate(address, wide, index, lane))
        return;
    const int key = bankSelect(index);
    if (key < 0) {
        Data& entry = m_entries[index];
        // The old toggle word is compared with the new one before it is overwritten, so this must
        // come first; only wide writes acknowledge.
        if (wide && (index == toe::INT_TOGGLE_LOW || index == toe::INT_TOGGLE_HIGH))
            acknowledgeEvents(entry, Data(getWidth(), (unsigned long)value), index == toe::INT_TOGGLE_LOW);
        writeLane(entry, lane, value, mask, wide);
    } else {
        // A banked entry is copied, changed and written back through setBankedData, so that a
        // TcbState change raises an event.
        Data entry = getBank(key).getData(index);
        writeLane(entry, lane, value, mask, wide);
        setBankedData(key, index, entry);
    }
    NotifyObservers();
    notifyWrite(index);
}

const Data& TOEMappedMemory::getData(uint index) const
{
    checkIndex(index);
    const int key = bankSelect(index);
    return key < 0 ? m_entries[index] : getBank(key).getData(index);
}

void TOEMappedMemory::setData(uint index, Data value)
{
    checkIndex(index);
    const int key = bankSelect(index);
    if (key >= 0) {
        setBankedData(key, index, value);
    } else {
        if (value.size() != getWidth())
            SIM_THROW(SimException(boost::format("Tried to set a mapped memory entry with a differently sized value.")));
        if (index == toe::INT_TOGGLE_LOW || index == toe::INT_TOGGLE_HIGH)
            acknowledgeEvents(m_entries[index], value, index == toe::INT_TOGGLE_LOW);
        m_entries[index] = value;
    }
    notifyWrite(index);
}

const Data& TOEMappedMemory::getBankedData(int connection, uint index) const
{
    checkIndex(index);
    return getBank(connection).getData(index);
}

void TOEMappedMemory::setBankedData(int connection, uint index, const Data& value)
{
    checkIndex(index);
    MappedMemory& bank = getBank(connection);
    // Only a real change of TcbState counts; writing the same value again raises no event.
    const bool changed = index == toe::TCB_STATE && bank.getData(index) != value;
    bank.setData(index, value);
    if (changed)
        setEvent(connection, true);
}

void TOEMappedMemory::setEvent(int connection, bool value)
{
    // Connections beyond the 64 that the interrupt words hold get no event. Example: connection 37
    // sets bit 5 of INT_STATUS_HIGH.
    if (connection < 0 || connection >= toe::MAX_CONNECTIONS)
        return;
    Data& status = m_entries[connection < 32 ? toe::INT_STATUS_LOW : toe::INT_STATUS_HIGH];
    status.set_bit(connection % 32, value);
}

void TOEMappedMemory::acknowledgeEvents(const Data& before, const Data& after, bool lowWord)
{
    // Example: before 0x5, after 0x4: only bit 0 differs, so event 0 (or 32, for the high word) is
    // cleared.
    const uint64_t changed = before.get_bits(0, 32) ^ after.get_bits(0, 32);
    for (int i = 0; i < 32; ++i)
        if (changed & (uint64_t(1) << i))
            setEvent(lowWord ? i : 32 + i, false);
}

void TOEMappedMemory::resetIdentity()
{
    m_entries[toe::CORE_ID].set_bits(24, 8, toe::CORE_TYPE);
    m_entries[toe::CORE_ID].set_bits(16, 8, toe::CORE_MAJOR_VERSION);
    // With the local IP and MAC cleared, the stack does not start until the host writes them
    // again.
    m_entries[toe::LOCAL_IP].set_bits(0, 32, 0);
    m_entries[toe::LOCAL_MAC_LSB].set_bits(0, 24, 0);
    m_entries[toe::LOCAL_MAC_MSB].set_bits(0, 24, 0);
}

void TOEMappedMemory::notifyWrite(uint index)
{
    // Writes to the command word, to the local addresses through CORE_ID, and to ranges holding
    // the receive and transmit windows and their selector let the engine start its stack or run a
    // pending command.
    if (index == toe::COMMAND || (index >= 4096 && index <= 4112) || (index >= 4352 && index <= 4540)
        || (index >= 4608 && index <= 4784))
        m_owner.handleHostCommand();
}

} // namespace kelvrasim
