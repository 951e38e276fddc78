#ifndef KELVRASIM_MANAGERBLOCK_H
#define KELVRASIM_MANAGERBLOCK_H

#include <cstddef>
#include <string>
#include <unordered_map>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>

#include "sim/MappedAddressIndex.h"
#include "sim/MappedElements.h"
#include "sim/mapped_data.h"

namespace kelvrasim {

// Context attached to an exception that a register or memory access made for
// the host raised: which element of which block was being worked with.
typedef boost::error_info<struct tag_mapped_element_info, std::string> mapped_element_info;

// Context the runner attaches to an exception that ended a run: the block
// whose cycle, or whose connections' update, threw.
typedef boost::error_info<struct tag_block_info, std::string> block_info;

// Root of every block of a simulated design: its name, the hooks through which
// the design passes simulation parameters and resets, and the registry of the
// block's host-visible registers and memories. Host accesses arrive as
// addresses; the block offers each to all of its elements and ORs the answers,
// so that the answers of all blocks of a design combine by OR as well. Only
// the elements whose host span holds the address are called, in the order of
// the whole walk. An element without an address is called at every address;
// the block hears of its address through the link to the elements it
// registered (detached, it would go on calling the element everywhere).
// Used by the thread that builds the design and, afterwards, by the
// simulation thread or by host operations while that thread is stopped.
class ManagerBlock : public MappedElementObserver {
public:
    explicit ManagerBlock(const std::string& name);
    ~ManagerBlock() override;

    const std::string& getName() const { return m_name; }

    // Simulation parameters: ignored here; a block that knows one overrides.
    virtual void setSimParameter(const std::string& name, const std::string& value);
    // Writes the parameter's value and returns true when the block knows it;
    // returns false here and leaves value alone.
    virtual bool getSimParameter(const std::string& name, std::string& value);
    // Keeps the block's address lookup up to date; not to be overridden.
    void mappedElementAddressed(MappedElement* element) final;

    // Puts the block into its state after power-up.
    virtual void reset() = 0;
    // The state the runner starts from: reset() unless a block overrides it.
    virtual void initialState();
    // Copies internal state into the registers before the host reads them;
    // nothing here.
    virtual void beforeReadMappedRegister() const;

    // Registers a register holding initial (its width included), observed by
    // this block, without an address.
    // Throws: SimException when the block already has a register of that name.
    MappedRegisterPtr registerMappedRegister(const std::string& name, Data initial);
    // Registers a new zeroed memory of depth entries of width bits.
    // Throws: SimException when the block already has a memory of that name.
    MappedMemoryPtr registerMappedMemory(const std::string& name, uint width, uint depth);
    // Registers a memory made by the caller (any kind) and returns it.
    // Throws: SimException when the block already has a memory of that name.
    AbstractMappedMemoryPtr registerMappedMemory(const std::string& name, AbstractMappedMemoryPtr memory);

    // The register of that name, or null. Calls beforeReadMappedRegister()
    // first, found or not, so that mirrored values are fresh.
    MappedRegisterPtr getMappedReg(const std::string& name);
    // The memory of that name, or null.
    AbstractMappedMemoryPtr getMappedMem(const std::string& name);

    // Give the named element its host address, unchanged; false when the
    // block has no element of that name.
    // Throws: SimException when the element already has an address.
    bool assignAddressToMappedRegister(uint32_t address, const std::string& name);
    bool assignAddressToMappedMemory(uint32_t address, const std::string& name);

    // Single-word host access in 32-bit lanes: the OR of every register's and
    // memory's answer, and a write offered to every register and memory.
    // Throws: the element's SimException, with mapped_element_info attached,
    // when an element fails (for instance one without an address).
    uint32_t getMappedElement(uint32_t address) const;
    void setMappedElement(uint32_t address, uint32_t value, uint32_t mask);

    // Register block transfers: item k is the byte at address + k. A read
    // ORs the bytes into the data fields of the caller's items (which the
    // caller clears first) and calls beforeReadMappedRegister() once; a
    // write stores the bytes whose valid flag is set.
    // Throws: as getMappedElement.
    void mecReadMappedRegisters(uint32_t address, mapped_registers_data_t* items, std::size_t count) const;
    void mecWriteMappedRegisters(uint32_t address, const mapped_registers_data_t* items, std::size_t count);

    // Memory block transfers in 36-bit lanes: item k is memory address
    // address + k. A read ORs into the caller's cleared items; a write stores
    // whole lanes.
    // Throws: as getMappedElement.
    void mecReadMappedMemories(uint32_t address, mapped_memories_data_t* items, std::size_t count) const;
    void mecWriteMappedMemories(uint32_t address, const mapped_memories_data_t* items, std::size_t count);

    // Writes every memory to "<memory name>_mram.dat" in the working
    // directory, truncated: the entries in index order in the raw limb form
    // of DynamicVarUInt, no header.
    // Throws: OutputFileFailure (a std::ios_base::failure) whose text is
    // exactly "Error writing output file <name>." when a file cannot be
    // opened or written.
    void mecDumpMappedMemories() const;

private:
    typedef std::unordered_map<std::string, MappedRegisterPtr> RegisterMap;
    typedef std::unordered_map<std::string, AbstractMappedMemoryPtr> MemoryMap;

    // Host-side get/set of one element, with this block's context attached
    // to whatever boost exception the element throws.
    uint64_t guardedGet(const std::string& name, const MappedElement& element, bool isMemory,
                        uint32_t address, bool wide) const;
    void guardedSet(const std::string& name, MappedElement& element, bool isMemory,
                    uint32_t address, uint64_t value, uint32_t mask, bool wide);
    // OR of every register's answer at address.
    uint64_t readRegisters(uint32_t address, bool wide) const;
    uint64_t readMemories(uint32_t address, bool wide) const;
    void writeRegisters(uint32_t address, uint64_t value, uint32_t mask, bool wide);
    void writeMemories(uint32_t address, uint64_t value, uint32_t mask, bool wide);
    // The elements of a map that can answer at address, for the lane width
    // wide selects, in the map's order; the index is rebuilt first when an
    // element was registered or addressed since it was built.
    MappedAddressIndex::Range registersAt(uint32_t address, bool wide) const;
    MappedAddressIndex::Range memoriesAt(uint32_t address, bool wide) const;
    void invalidateIndexes();

    // Member order matters: the memories, then the registers, are released
    // before the observer base unlinks itself from survivors.
    std::string m_name;
    RegisterMap m_registers;
    MemoryMap m_memories;
    // Lookups over the maps, for 32-bit lanes [0] and wide ones [1].
    mutable MappedAddressIndex m_register_index[2];
    mutable MappedAddressIndex m_memory_index[2];
};

} // namespace kelvrasim

#endif
