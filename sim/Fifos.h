#ifndef KELVRASIM_FIFOS_H
#define KELVRASIM_FIFOS_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/PullSync.h"
#include "sim/PushSync.h"

namespace kelvrasim {

// A ring of a fixed number of words of one fixed width: the storage of the
// FIFO blocks and of the memory controller's streams. The slots are made
// once, at construction; a word added is copied into an existing slot.
// Not thread-safe; used by whoever owns it (on the simulation thread).
class Fifo {
public:
    // An empty ring of `depth` slots for words of `width` bits; `owner`
    // (the block that holds it) opens its failure messages.
    // Throws: SimException "<owner>: the depth must be positive, not 0" for
    // a depth of 0, which could hold nothing.
    Fifo(uint64_t depth, uint64_t width, const std::string& owner = "fifo");

    // Empties the ring; the next add goes to slot 0.
    void reset();

    bool isEmpty() const { return m_count == 0; }
    bool isFull() const { return m_count == m_depth; }

    // The oldest word, left in place; valid until it is removed or the
    // ring is reset.
    // Throws: SimException "<owner>: cannot take a word from an empty fifo"
    // when the ring is empty.
    const Data& peek() const;
    // Returns a copy of the oldest word and drops it.
    // Throws: as peek; the ring is then unchanged.
    Data remove();
    // Appends a copy of the word.
    // Throws: SimException "<owner>: cannot add a word to a full fifo of
    // depth <depth>" when the ring is full, "attempt to store data of width
    // %1% in a fifo of width %2%" (the word's width, the ring's) when the
    // widths differ; the ring is then unchanged.
    void add(const Data& word);

    // The number of words the ring can hold.
    uint64_t getCapacity() const { return m_depth; }
    // The width every stored word has.
    uint64_t getWidth() const { return m_width; }
    // The number of words held now.
    uint64_t getCount() const { return m_count; }

private:
    [[noreturn]] void throwEmpty() const;

    std::string m_owner;
    std::vector<Data> m_slots;
    uint64_t m_depth;
    uint64_t m_width;
    uint64_t m_write;
    uint64_t m_read;
    uint64_t m_count;
};

// Base of the four FIFO blocks: a block name, the ring and, on request, the
// host-visible "<name>_flags" register (2 bits, always 0). Derived blocks
// add one input and one output endpoint, registered as "input" and then
// "output", and implement reset and runCycle. Built while the design is
// built; afterwards used on the simulation thread only.
class FifoSync : public ManagerBlockSync {
public:
    // Throws: SimException when the depth is 0 (see Fifo).
    FifoSync(const std::string& name, bool flagsRegister, uint64_t depth, uint64_t width);

protected:
    Fifo m_fifo;
};

// FIFO with a push input and a push output. Passes one word per cycle; its
// output is done once the ring is empty and its input is done.
class FifoPushToPushSync : public FifoSync, public PushSinkSync, public PushSourceSync {
public:
    // Throws: as FifoSync.
    FifoPushToPushSync(const std::string& name, bool flagsRegister, uint64_t depth, uint64_t width);

    // Stalled while the ring is full.
    bool isPushInputStalled(t_port_number port) const override;
    // Throws: SimException for a word of the wrong width (see Fifo::add).
    void pushInput(t_port_number port, const Data& word) override;
    bool isPushOutputDone(t_port_number port) const override;

    void reset() override;
    bool runCycle() override;

private:
    t_port_number m_input;
    t_port_number m_output;
    bool m_done;
};

// FIFO with a push input and a pull output: the downstream takes the head
// word directly. Done once the ring is empty and the input is done.
class FifoPushToPullSync : public FifoSync, public PushSinkSync, public PullSourceSync {
public:
    // Throws: as FifoSync.
    FifoPushToPullSync(const std::string& name, bool flagsRegister, uint64_t depth, uint64_t width);

    bool isPushInputStalled(t_port_number port) const override;
    // Throws: SimException for a word of the wrong width (see Fifo::add).
    void pushInput(t_port_number port, const Data& word) override;
    bool isPullOutputEmpty(t_port_number port) const override;
    const Data& peekOutput(t_port_number port) const override;
    void pullOutput(t_port_number port) override;
    bool isPullOutputDone(t_port_number port) const override;

    void reset() override;
    // Updates the done flag; returns whether it changed.
    bool runCycle() override;

private:
    t_port_number m_input;
    t_port_number m_output;
    bool m_done;
};

// FIFO that pulls from upstream and pushes downstream: one word out and one
// word in per cycle, the output first so that a full ring still streams.
// Done once the ring is empty, the input is done and the last word pushed
// has been delivered.
class FifoPullToPushSync : public FifoSync, public PullSinkSync, public PushSourceSync {
public:
    // Throws: as FifoSync.
    FifoPullToPushSync(const std::string& name, bool flagsRegister, uint64_t depth, uint64_t width);

    bool isPushOutputDone(t_port_number port) const override;

    void reset() override;
    // Throws: SimException for a pulled word of the wrong width.
    bool runCycle() override;

private:
    t_port_number m_input;
    t_port_number m_output;
    bool m_done;
};

// FIFO with a pull input and a pull output. Done, as soon as asked, while
// the ring is empty and the input is done.
class FifoPullToPullSync : public FifoSync, public PullSinkSync, public PullSourceSync {
public:
    // Throws: as FifoSync.
    FifoPullToPullSync(const std::string& name, bool flagsRegister, uint64_t depth, uint64_t width);

    bool isPullOutputEmpty(t_port_number port) const override;
    const Data& peekOutput(t_port_number port) const override;
    void pullOutput(t_port_number port) override;
    bool isPullOutputDone(t_port_number port) const override;

    void reset() override;
    // Throws: SimException for a pulled word of the wrong width.
    bool runCycle() override;

private:
    t_port_number m_input;
    t_port_number m_output;
};

} // namespace kelvrasim

#endif
