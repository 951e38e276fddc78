/*
 * Implements the host-visible state elements: registers addressed by byte, memories addressed by
 * lane, and the two-way links between elements and the observers that hear of their writes. Each
 * element keeps a list of observers and each observer a list of elements. Attaching adds to both
 * lists; detaching, or either destructor, removes the entries from the other side's list, so
 * neither side keeps a pointer to the other once the link is gone. A host access takes its offset
 * from the element's assigned address, reads or stores the enabled bytes or lanes, and a store
 * then calls NotifyObservers. getHostSpan gives the address range where an access can have any
 * effect, clipped to 32 bits by clipHostSpan.
 */
#include "sim/MappedElements.h"

#include <algorithm>

#include "sim/SimException.h"

namespace kelvrasim {

namespace {

// Keeps the low 36 bits, the width of one wide memory lane.
const uint64_t kLaneMask36 = (uint64_t(1) << 36) - 1;

// Bits in one lane: 36 for wide access, 32 otherwise.
uint laneBits(bool wide) { return wide ? 36 : 32; }

// Removes every occurrence of item from list.
template <class T>
void eraseAll(std::vector<T*>& list, T* item)
{
    // Erase-remove drops every copy, so links made by attaching twice all go at once.
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

// ---------------------------------------------------------------- element

MappedElement::MappedElement() : m_address(NO_ADDRESS) {}

MappedElement::~MappedElement()
{
    // Each observer still watching drops this element from its list, so the observer's own
    // destructor will not reach this element later.
    for (MappedElementObserver* observer : m_observers)
        eraseAll(observer->m_elements, this);
}

void MappedElement::assignAddress(uint32_t address)
{
    // The check comes before the store, so a second assignment throws even when it repeats the
    // same address.
    if (hasAddress())
        SIM_THROW(SimException(
            boost::format("attempt to set mapped element address %1% but it already has address %2%")
            % address % m_address));
    m_address = address;
    // Assigning NO_ADDRESS stores that marker and stops here, so observers hear only of a real
    // address.
    if (!hasAddress())
        return;
    // Indexed walk, as in NotifyObservers.
    for (size_t i = 0; i < m_observers.size(); ++i)
        m_observers[i]->mappedElementAddressed(this);
}

bool MappedElement::getHostSpan(bool, uint32_t& first, uint32_t& last) const
{
    // The whole 32-bit space, so an index offers every access to an element whose kind does not
    // narrow its span.
    first = 0;
    last = 0xFFFFFFFFu;
    return true;
}

bool MappedElement::clipHostSpan(int64_t first, int64_t last, uint32_t& spanFirst, uint32_t& spanLast)
{
    // Example: a 4-byte register at address 1 asks for -2..4, which is clipped to 0..4.
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, 0xFFFFFFFFll);
    // The span is empty when it lies wholly outside the 32-bit space, or when last is first - 1,
    // as for a memory with no lanes or depth.
    if (first > last)
        return false;
    spanFirst = uint32_t(first);
    spanLast = uint32_t(last);
    return true;
}

void MappedElement::NotifyObservers()
{
    // Indexed walk: an observer may detach itself from inside its callback.
    for (size_t i = 0; i < m_observers.size(); ++i)
        m_observers[i]->mappedElementChanged(this);
}

// --------------------------------------------------------------- observer

MappedElementObserver::MappedElementObserver() {}

MappedElementObserver::~MappedElementObserver()
{
    for (MappedElement* element : m_elements)
        eraseAll(element->m_observers, this);
}

void MappedElementObserver::mappedElementChanged(MappedElement*) {}

void MappedElementObserver::mappedElementAddressed(MappedElement*) {}

void MappedElementObserver::AttachMappedElement(MappedElement* element)
{
    element->m_observers.push_back(this);
    m_elements.push_back(element);
}

void MappedElementObserver::DetachMappedElement(MappedElement* element)
{
    eraseAll(m_elements, element);
    eraseAll(element->m_observers, this);
}

// --------------------------------------------------------------- register

MappedRegister::MappedRegister(Data initial)
    : m_value(initial), m_byte_size((initial.size() + 7) / 8)
{
}

uint64_t MappedRegister::get(uint32_t address, bool) const
{
    if (!hasAddress())
        SIM_THROW(SimException(
            boost::format("Attempt to read mapped register with no address (target address %1%)")
            % address));
    // Offsets are taken in 64 bits so that a window near the top of the
    // address space does not wrap onto the register.
    const int64_t first = int64_t(address) - int64_t(getAddress());
    // Example: a 3-byte register at 0x100 read at 0xFE gives first = -2; lanes 0 and 1 fall before
    // it, lane 2 takes byte 0 into bits 16..23 and lane 3 takes byte 1 into bits 24..31.
    uint64_t word = 0;
    for (int lane = 0; lane < 4; ++lane) {
        const int64_t byte = first + lane;
        if (byte >= 0 && byte < int64_t(m_byte_size))
            word |= m_value.get_bits(int(8 * byte), 8) << (8 * lane);
    }
    return word;
}

void MappedRegister::set(uint32_t address, uint64_t value, uint mask, bool)
{
    if (!hasAddress())
        SIM_THROW(SimException(
            boost::format("Attempt to set mapped register with no address (target address %1%)")
            % address));
    const int64_t first = int64_t(address) - int64_t(getAddress());
    // Returns without notifying when the four-byte window lies wholly before or past the
    // register's bytes; this is the same test as the span getHostSpan reports.
    if (first >= int64_t(m_byte_size) || first + 3 < 0)
        return;
    for (int lane = 0; lane < 4; ++lane) {
        const int64_t byte = first + lane;
        // set_bits drops the bits of the top byte above the width.
        if (((mask >> lane) & 1) && byte >= 0 && byte < int64_t(m_byte_size))
            m_value.set_bits(int(8 * byte), 8, (value >> (8 * lane)) & 0xFF);
    }
    // Reached for any window that meets the register, even when mask enables none of its bytes.
    NotifyObservers();
}

bool MappedRegister::getHostSpan(bool wide, uint32_t& first, uint32_t& last) const
{
    if (!hasAddress())
        return MappedElement::getHostSpan(wide, first, last);
    // Windows that start up to three bytes before the register meet it; set
    // notifies for them even when the register has no bytes.
    const int64_t base = getAddress();
    // Example: a 2-byte register at 0x10 is reached by windows starting at 0x0D through 0x11.
    return clipHostSpan(base - 3, base + int64_t(m_byte_size) - 1, first, last);
}

void MappedRegister::assignAddress(uint32_t address) { MappedElement::assignAddress(address); }

const Data& MappedRegister::getData() const { return m_value; }

void MappedRegister::setData(Data value)
{
    // Only the width is checked; the new value replaces the whole word.
    if (value.size() != m_value.size())
        SIM_THROW(SimException(
            boost::format("Tried to set a mapped register of size %1% with a value of size %2%.")
            % m_value.size() % value.size()));
    m_value = value;
}

void MappedRegister::setValue(uint64_t value) { m_value = static_cast<unsigned long>(value); }

// ----------------------------------------------------------------- memory

AbstractMappedMemory::AbstractMappedMemory(uint width, uint depth) : m_width(width), m_depth(depth) {}

void AbstractMappedMemory::assignAddress(uint32_t address) { MappedElement::assignAddress(address); }

uint AbstractMappedMemory::getLanesPerEntry(bool wide) const
{
    // Example: width 72 takes (72+31)/32 = 3 lanes of 32 bits or (72+35)/36 = 2 lanes of 36 bits;
    // width 0 takes none.
    const uint lane = laneBits(wide);
    // Rounded up without the (w - 1) form, which would wrap for width 0.
    return uint((uint64_t(m_width) + lane - 1) / lane);
}

MappedMemory::MappedMemory(uint width, uint depth)
    : AbstractMappedMemory(width, depth), m_entries(depth, Data(width))
{
}

bool MappedMemory::locate(uint32_t address, bool wide, uint& entry, uint& lane) const
{
    const uint lanes = getLanesPerEntry(wide);
    // Taken in 64 bits, since lanes times depth can exceed 32 bits.
    const uint64_t extent = uint64_t(lanes) * getDepth();
    // The subtraction runs only when address is not below the base, so the unsigned difference
    // cannot wrap.
    if (address < getAddress() || uint64_t(address - getAddress()) >= extent)
        return false;
    const uint offset = address - getAddress();
    // Example: base 0x200, 3 lanes per entry, address 0x207: offset 7 gives entry 2, lane 1.
    entry = offset / lanes;
    lane = offset % lanes;
    return true;
}

bool MappedMemory::getHostSpan(bool wide, uint32_t& first, uint32_t& last) const
{
    if (!hasAddress())
        return MappedElement::getHostSpan(wide, first, last);
    // As locate: one address per lane of each entry.
    const int64_t base = getAddress();
    // The last address is base + lanes*depth - 1; a memory running past 0xFFFFFFFF is clipped
    // there.
    return clipHostSpan(base, base + int64_t(getLanesPerEntry(wide)) * getDepth() - 1, first, last);
}

uint64_t MappedMemory::get(uint32_t address, bool wide) const
{
    if (!hasAddress())
        SIM_THROW(SimException("attempt to read mapped memory with no address"));
    uint entry, lane;
    if (!locate(address, wide, entry, lane))
        return 0;
    const int bits = int(laneBits(wide));
    return m_entries[entry].get_bits(int(lane) * bits, bits);
}

void MappedMemory::set(uint32_t address, uint64_t value, uint mask, bool wide)
{
    if (!hasAddress())
        SIM_THROW(SimException("attempt to set mapped memory with no address"));
    uint entry, lane;
    if (!locate(address, wide, entry, lane))
        return;
    Data& word = m_entries[entry];
    // Wide writes store the whole lane and ignore mask; narrow writes store only the enabled
    // bytes, byte k at bit lane*32 + 8*k.
    if (wide) {
        word.set_bits(int(lane) * 36, 36, value & kLaneMask36);
    } else {
        for (int k = 0; k < 4; ++k)
            if ((mask >> k) & 1)
                word.set_bits(int(lane) * 32 + 8 * k, 8, (value >> (8 * k)) & 0xFF);
    }
    // Only writes that locate found inside the memory reach here and notify.
    NotifyObservers();
}

void MappedMemory::checkIndex(uint index) const
{
    if (index >= getDepth())
        SIM_THROW(SimException(
            boost::format("Tried to access out-range mapped memory element %1%") % index));
}

const Data& MappedMemory::getData(uint index) const
{
    checkIndex(index);
    return m_entries[index];
}

void MappedMemory::setData(uint index, Data value)
{
    checkIndex(index);
    // The width must match exactly; observers are not told of the new entry.
    if (value.size() != getWidth())
        SIM_THROW(SimException("Tried to set a mapped memory entry with a differently sized value."));
    m_entries[index] = value;
}

} // namespace kelvrasim
