/*
 * Implements the block base: a registry of named registers and memories kept in unordered maps,
 * host reads and writes by address, and a dump of every memory to a file. Each host access asks a
 * lazily built address index, one per map and lane width, for the elements that can answer. It
 * then ORs their read answers or offers each of them the write. Registering an element, or an
 * element getting its address through mappedElementAddressed, marks all four indexes stale; the
 * next access rebuilds the index it needs. Exceptions raised by elements are rethrown with the
 * element and block names attached.
 */
#include "sim/ManagerBlock.h"

#include <fstream>
#include <ios>
#include <vector>

#include <boost/make_shared.hpp>

#include "sim/ManagerBlockSync.h"
#include "sim/OutputFileFailure.h"
#include "sim/SimException.h"

namespace kelvrasim {

namespace {

// Keeps bits 0 to 35 of a wide memory answer: a word with bits 3 and 40 set comes out with only
// bit 3.
const uint64_t kLaneMask36 = (uint64_t(1) << 36) - 1;

OutputFileFailure dumpFailure(const std::string& fileName)
{
    // The header promises exactly this text, so callers may compare it.
    return OutputFileFailure("Error writing output file " + fileName + ".");
}

} // namespace

ManagerBlock::ManagerBlock(const std::string& name) : m_name(name) {}

ManagerBlock::~ManagerBlock() {}

void ManagerBlock::setSimParameter(const std::string&, const std::string&) {}

bool ManagerBlock::getSimParameter(const std::string&, std::string&) { return false; }

void ManagerBlock::initialState() { reset(); }

// A new address changes which spans hold which addresses, so every index of both widths is marked
// stale, not only the element's own.
void ManagerBlock::mappedElementAddressed(MappedElement*) { invalidateIndexes(); }

void ManagerBlock::beforeReadMappedRegister() const {}

// -------------------------------------------------------------- registry

MappedRegisterPtr ManagerBlock::registerMappedRegister(const std::string& name, Data initial)
{
    // The duplicate check comes first, so a clash leaves the existing register, its map entry and
    // its observer link untouched.
    if (m_registers.count(name))
        SIM_THROW(SimException(
            boost::format("attempt to register mapped register %1% which already exists") % name));
    MappedRegisterPtr reg = boost::make_shared<MappedRegister>(initial);
    // Attaching before the element is stored means the block hears of any later address assignment
    // and can invalidate its lookups.
    AttachMappedElement(reg.get());
    m_registers[name] = reg;
    // The new element must be seen by host accesses, which only read the indexes.
    invalidateIndexes();
    return reg;
}

MappedMemoryPtr ManagerBlock::registerMappedMemory(const std::string& name, uint width, uint depth)
{
    MappedMemoryPtr memory = boost::make_shared<MappedMemory>(width, depth);
    // The general overload does the duplicate check and the attach, so both memory overloads
    // behave alike.
    registerMappedMemory(name, AbstractMappedMemoryPtr(memory));
    return memory;
}

AbstractMappedMemoryPtr ManagerBlock::registerMappedMemory(const std::string& name,
                                                          AbstractMappedMemoryPtr memory)
{
    if (m_memories.count(name))
        SIM_THROW(SimException(
            boost::format("attempt to register mapped memory %1% which already exists") % name));
    AttachMappedElement(memory.get());
    m_memories[name] = memory;
    invalidateIndexes();
    return memory;
}

MappedRegisterPtr ManagerBlock::getMappedReg(const std::string& name)
{
    RegisterMap::const_iterator it = m_registers.find(name);
    // Runs after the lookup and whether or not the name was found.
    beforeReadMappedRegister();
    return it == m_registers.end() ? MappedRegisterPtr() : it->second;
}

AbstractMappedMemoryPtr ManagerBlock::getMappedMem(const std::string& name)
{
    MemoryMap::const_iterator it = m_memories.find(name);
    return it == m_memories.end() ? AbstractMappedMemoryPtr() : it->second;
}

namespace {

// Gives the element of that name in map its address; false when absent.
template <class Map>
bool assignAddressIn(Map& map, uint32_t address, const std::string& name)
{
    typename Map::iterator it = map.find(name);
    if (it == map.end())
        return false;
    // The element can throw SimException when it already has an address; when it succeeds, it
    // reports back through mappedElementAddressed.
    it->second->assignAddress(address);
    return true;
}

} // namespace

bool ManagerBlock::assignAddressToMappedRegister(uint32_t address, const std::string& name)
{
    return assignAddressIn(m_registers, address, name);
}

bool ManagerBlock::assignAddressToMappedMemory(uint32_t address, const std::string& name)
{
    return assignAddressIn(m_memories, address, name);
}

// ------------------------------------------------------------ host access

namespace {

void attachContext(boost::exception& e, const std::string& element, bool isMemory,
                   const std::string& block)
{
    const char* text = isMemory ? "Error working with mapped memory %1% on block named %2%"
                                : "Error working with mapped register %1% on block named %2%";
    // The same exception object carries the text, so "throw;" in the callers rethrows it with its
    // original type and the added context.
    e << mapped_element_info((boost::format(text) % element % block).str());
}

} // namespace

uint64_t ManagerBlock::guardedGet(const std::string& name, const MappedElement& element, bool isMemory,
                                  uint32_t address, bool wide) const
{
    // Only exceptions deriving from boost::exception get context; any other kind passes through
    // unchanged.
    try {
        return element.get(address, wide);
    } catch (boost::exception& e) {
        attachContext(e, name, isMemory, m_name);
        throw;
    }
}

void ManagerBlock::guardedSet(const std::string& name, MappedElement& element, bool isMemory,
                              uint32_t address, uint64_t value, uint32_t mask, bool wide)
{
    try {
        element.set(address, value, mask, wide);
    } catch (boost::exception& e) {
        attachContext(e, name, isMemory, m_name);
        throw;
    }
}

namespace {

// The index of map for one lane width, rebuilt when out of date. An insertion
// may reorder an unordered map, and each rebuild takes the order anew.
template <class Map>
const MappedAddressIndex& freshIndex(MappedAddressIndex& index, const Map& map, bool wide)
{
    // Building happens once per invalidation. The entries point at map keys and elements, and any
    // change to the maps invalidates the index before those pointers could be used again.
    if (!index.isBuilt()) {
        std::vector<MappedAddressIndex::Entry> entries;
        entries.reserve(map.size());
        for (const typename Map::value_type& entry : map)
            entries.push_back(MappedAddressIndex::Entry{&entry.first, entry.second.get()});
        index.build(entries, wide);
    }
    return index;
}

} // namespace

void ManagerBlock::invalidateIndexes()
{
    // Index 0 serves 32-bit lanes and index 1 serves wide lanes, matching the bool wide used as a
    // subscript.
    for (int wide = 0; wide < 2; ++wide) {
        m_register_index[wide].invalidate();
        m_memory_index[wide].invalidate();
    }
}

MappedAddressIndex::Range ManagerBlock::registersAt(uint32_t address, bool wide) const
{
    return freshIndex(m_register_index[wide], m_registers, wide).find(address);
}

MappedAddressIndex::Range ManagerBlock::memoriesAt(uint32_t address, bool wide) const
{
    return freshIndex(m_memory_index[wide], m_memories, wide).find(address);
}

uint64_t ManagerBlock::readRegisters(uint32_t address, bool wide) const
{
    // Starting from zero makes an address that no element holds read as 0.
    uint64_t word = 0;
    for (const MappedAddressIndex::Entry& entry : registersAt(address, wide))
        word |= guardedGet(*entry.name, *entry.element, false, address, wide);
    return word;
}

uint64_t ManagerBlock::readMemories(uint32_t address, bool wide) const
{
    uint64_t word = 0;
    for (const MappedAddressIndex::Entry& entry : memoriesAt(address, wide))
        word |= guardedGet(*entry.name, *entry.element, true, address, wide);
    return word;
}

void ManagerBlock::writeRegisters(uint32_t address, uint64_t value, uint32_t mask, bool wide)
{
    for (const MappedAddressIndex::Entry& entry : registersAt(address, wide))
        guardedSet(*entry.name, *entry.element, false, address, value, mask, wide);
}

void ManagerBlock::writeMemories(uint32_t address, uint64_t value, uint32_t mask, bool wide)
{
    for (const MappedAddressIndex::Entry& entry : memoriesAt(address, wide))
        guardedSet(*entry.name, *entry.element, true, address, value, mask, wide);
}

uint32_t ManagerBlock::getMappedElement(uint32_t address) const
{
    beforeReadMappedRegister();
    // Registers and memories share the address space, so both answers are ORed before the word is
    // cut to its low 32 bits.
    const uint64_t word = readRegisters(address, false) | readMemories(address, false);
    return uint32_t(word);
}

void ManagerBlock::setMappedElement(uint32_t address, uint32_t value, uint32_t mask)
{
    writeRegisters(address, value, mask, false);
    writeMemories(address, value, mask, false);
}

void ManagerBlock::mecReadMappedRegisters(uint32_t address, mapped_registers_data_t* items,
                                          std::size_t count) const
{
    beforeReadMappedRegister();
    // Each wide register read yields four byte lanes. For count 6 at address 0x100, it reads 0x100
    // and 0x104, and the second read fills only items 4 and 5.
    for (std::size_t first = 0; first < count; first += 4) {
        const uint64_t word = readRegisters(uint32_t(address + first), true);
        for (std::size_t lane = 0; lane < 4 && first + lane < count; ++lane)
            items[first + lane].data |= (word >> (8 * lane)) & 0xFF;
    }
}

void ManagerBlock::mecWriteMappedRegisters(uint32_t address, const mapped_registers_data_t* items,
                                           std::size_t count)
{
    for (std::size_t first = 0; first < count; first += 4) {
        uint64_t value = 0;
        uint32_t mask = 0;
        for (std::size_t lane = 0; lane < 4 && first + lane < count; ++lane) {
            const mapped_registers_data_t& item = items[first + lane];
            // An invalid item adds neither a byte nor a mask bit. With items 0 and 2 valid, the
            // mask is 0b101 and bytes 1 and 3 are not selected.
            if (item.valid) {
                value |= uint64_t(item.data) << (8 * lane);
                mask |= 1u << lane;
            }
        }
        // The address steps by four, one wide register word per group of four items.
        writeRegisters(uint32_t(address + first), value, mask, true);
    }
}

void ManagerBlock::mecReadMappedMemories(uint32_t address, mapped_memories_data_t* items,
                                         std::size_t count) const
{
    // Memory items are one per address, unlike register items, which are one per byte.
    for (std::size_t k = 0; k < count; ++k)
        items[k].data |= readMemories(uint32_t(address + k), true) & kLaneMask36;
}

void ManagerBlock::mecWriteMappedMemories(uint32_t address, const mapped_memories_data_t* items,
                                          std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k)
        writeMemories(uint32_t(address + k), items[k].data, 0, true);
}

void ManagerBlock::mecDumpMappedMemories() const
{
    for (const MemoryMap::value_type& entry : m_memories) {
        // The file name comes from the map key. Files are written in the unordered map's order,
        // and a failure stops before the remaining memories are written.
        const std::string fileName = entry.first + "_mram.dat";
        const AbstractMappedMemory& memory = *entry.second;
        // A file that cannot be opened is a failure even when there is no
        // entry to write: the caller expects the file to exist afterwards.
        std::ofstream out(fileName.c_str(), std::ios::out | std::ios::binary | std::ios::trunc);
        if (!out)
            throw dumpFailure(fileName);
        // Entries 0 to depth-1 are written in order, and a false result from writeBinary is
        // treated as a failed write.
        for (uint i = 0; i < memory.getDepth(); ++i)
            if (!memory.getData(i).writeBinary(out))
                throw dumpFailure(fileName);
        // Closing flushes the last bytes; a failure there loses them.
        out.close();
        // close() sets the stream's failbit when the final flush fails, which this check catches.
        if (!out)
            throw dumpFailure(fileName);
    }
}

// ----------------------------------------------------------- cycle block

ManagerBlockSync::ManagerBlockSync(const std::string& name) : ManagerBlock(name), m_manager_design(0) {}

ManagerBlockSync::~ManagerBlockSync() {}

// The design is only stored, never owned or released here.
void ManagerBlockSync::setManagerDesign(ManagerDesignSync* design) { m_manager_design = design; }

void ManagerBlockSync::flushDebugStreams() {}

void ManagerBlockSync::setDumpDirectory(const std::string&) {}

} // namespace kelvrasim
