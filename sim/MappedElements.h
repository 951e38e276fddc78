#ifndef KELVRASIM_MAPPEDELEMENTS_H
#define KELVRASIM_MAPPEDELEMENTS_H

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "sim/DynamicVarUInt.h"

namespace kelvrasim {

typedef uint32_t uint;

class MappedElementObserver;

// A piece of block state that the host can reach through its address space:
// a register (byte-addressed) or a memory (word-addressed). The host side
// (get/set) takes host addresses and moves at most one 32- or 36-bit word;
// every host write notifies the observers after the bytes are stored.
// Used by the simulation thread, or by a host operation while that thread is
// stopped; no locks.
class MappedElement {
public:
    // Marks an element that has not been given its host address yet.
    static const uint32_t NO_ADDRESS = 0xFFFFFFFFu;

    MappedElement();
    // Unlinks the element from every observer still watching it.
    virtual ~MappedElement();

    MappedElement(const MappedElement&) = delete;
    MappedElement& operator=(const MappedElement&) = delete;

    // Host read of the word at a host address; 0 where the element does not
    // lie. wide selects 36-bit memory lanes (block transfers) instead of
    // 32-bit ones; registers ignore it.
    // Throws: SimException when the element has no address.
    virtual uint64_t get(uint32_t address, bool wide) const = 0;

    // Host write of the bytes of value that mask enables (memories in wide
    // mode store the whole 36-bit lane and ignore the mask); ignored where the
    // element does not lie. Notifies the observers when the write reached the
    // element, even when no byte was enabled.
    // Throws: SimException when the element has no address.
    virtual void set(uint32_t address, uint64_t value, uint mask, bool wide) = 0;

    // The host addresses first..last outside which get answers 0 and set
    // does nothing (neither stores nor notifies), for the lanes wide selects;
    // false when there is no such address. An element without an address
    // spans every address, since each access fails; so does, by default, a
    // kind that does not say.
    virtual bool getHostSpan(bool wide, uint32_t& first, uint32_t& last) const;

    // Gives the element its host address, once, and then tells every
    // observer through mappedElementAddressed. Assigning NO_ADDRESS leaves
    // it without one and tells nobody.
    // Throws: SimException when the element already has an address.
    virtual void assignAddress(uint32_t address);

    // The host address, or NO_ADDRESS.
    uint32_t getAddress() const { return m_address; }
    bool hasAddress() const { return m_address != NO_ADDRESS; }

    // Calls mappedElementChanged of every observer, in attach order.
    void NotifyObservers();

protected:
    // Stores the host addresses first..last that lie in the 32-bit address
    // space (either end may be outside it) for getHostSpan; false when none
    // does.
    static bool clipHostSpan(int64_t first, int64_t last, uint32_t& spanFirst, uint32_t& spanLast);

private:
    friend class MappedElementObserver;

    std::vector<MappedElementObserver*> m_observers;
    uint32_t m_address;
};

// Learns of host writes to the elements it watches. Every block is one.
// Links are kept on both sides and undone by whichever side dies first.
class MappedElementObserver {
public:
    MappedElementObserver();
    // Unlinks the observer from every element it still watches.
    virtual ~MappedElementObserver();

    MappedElementObserver(const MappedElementObserver&) = delete;
    MappedElementObserver& operator=(const MappedElementObserver&) = delete;

    // Called synchronously by a host write, after the bytes are stored.
    // Does nothing by default.
    virtual void mappedElementChanged(MappedElement* element);
    // Called synchronously when a watched element has been given its
    // address (its host span may have moved). Does nothing by default.
    virtual void mappedElementAddressed(MappedElement* element);

    // Links observer and element both ways. Attaching twice makes two links,
    // so each change is then heard twice.
    void AttachMappedElement(MappedElement* element);
    // Removes every link between observer and element.
    void DetachMappedElement(MappedElement* element);

private:
    friend class MappedElement;

    std::vector<MappedElement*> m_elements;
};

// A host-visible register of N bits: it spans ceil(N/8) byte addresses from
// its address, little-endian. Bits above the width read as 0 and are never
// stored.
class MappedRegister : public MappedElement {
public:
    // The register takes the width and value of initial.
    explicit MappedRegister(Data initial);

    uint64_t get(uint32_t address, bool wide) const override;
    void set(uint32_t address, uint64_t value, uint mask, bool wide) override;
    // The windows of four bytes that meet the register's bytes.
    bool getHostSpan(bool wide, uint32_t& first, uint32_t& last) const override;
    void assignAddress(uint32_t address) override;

    // Program-side read: the current value.
    virtual const Data& getData() const;
    // Program-side write; observers are not notified.
    // Throws: SimException when value's width differs from the register's.
    virtual void setData(Data value);
    // Program-side write of an integer into the register's own word: the
    // value's bits above the width are dropped, as Data(width, value) drops
    // them, and no word is made. Observers are not notified.
    virtual void setValue(uint64_t value);

    // Number of byte addresses the register spans.
    uint getByteSize() const { return m_byte_size; }

private:
    Data m_value;
    uint m_byte_size;
};

// Base of host-visible memories: depth entries of one width. Address
// B + e*W + j holds lane j of entry e, W being the lanes per entry for the
// lane width of the access (32 bits, or 36 for wide block transfers).
class AbstractMappedMemory : public MappedElement {
public:
    AbstractMappedMemory(uint width, uint depth);

    void assignAddress(uint32_t address) override;

    // Program-side read of entry index.
    // Throws: SimException when index is not below the depth.
    virtual const Data& getData(uint index) const = 0;
    // Program-side write of entry index; observers are not notified.
    // Throws: SimException when index is not below the depth or the width
    // of value differs from the memory's.
    virtual void setData(uint index, Data value) = 0;

    uint getDepth() const { return m_depth; }
    uint getWidth() const { return m_width; }

    // Host addresses one entry takes in 32-bit (wide false) or 36-bit lanes.
    uint getLanesPerEntry(bool wide) const;

private:
    uint m_width;
    uint m_depth;
};

// A memory whose entries are held as words, all 0 at construction.
class MappedMemory : public AbstractMappedMemory {
public:
    MappedMemory(uint width, uint depth);

    uint64_t get(uint32_t address, bool wide) const override;
    void set(uint32_t address, uint64_t value, uint mask, bool wide) override;
    // The lanes of all entries for the lane width wide selects.
    bool getHostSpan(bool wide, uint32_t& first, uint32_t& last) const override;
    const Data& getData(uint index) const override;
    void setData(uint index, Data value) override;

private:
    // Entry index of a host address inside the memory; false outside it.
    bool locate(uint32_t address, bool wide, uint& entry, uint& lane) const;
    void checkIndex(uint index) const;

    std::vector<Data> m_entries;
};

typedef boost::shared_ptr<MappedRegister> MappedRegisterPtr;
typedef boost::shared_ptr<AbstractMappedMemory> AbstractMappedMemoryPtr;
typedef boost::shared_ptr<MappedMemory> MappedMemoryPtr;

} // namespace kelvrasim

#endif
