#ifndef KELVRASIM_MUXSYNC_H
#define KELVRASIM_MUXSYNC_H

#include <cstddef>
#include <string>
#include <vector>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/MappedElements.h"
#include "sim/PushSync.h"

namespace kelvrasim {

// The state shared by the two stream selectors: the host-visible select
// register "<block name>_sel" (initially 0) and the words a selector holds
// on their way through, oldest first. A selector forwards at most one word
// per cycle, in arrival order, so it adds one cycle of latency and never
// reorders words. Not used on its own.
class StreamSelectorSync : public ManagerBlockSync, public PushSinkSync, public PushSourceSync {
public:
    // Drops the held words.
    void reset() override;

protected:
    // Registers the select register of selectWidth bits; room for one word.
    StreamSelectorSync(const std::string& name, unsigned int selectWidth);

    // The select register's low 64 bits, cut to a signed 32-bit number.
    int getSelectValue() const;

    // Room for that many held words. Build time only: drops held words.
    void setHoldCapacity(std::size_t capacity);
    bool isHolding() const { return m_count > 0; }
    // Appends a copy of the word; false (and nothing held) when full.
    // Throws: SimException when the word's width differs from the words
    // held before.
    bool hold(const Data& word);
    // Pushes the oldest held word to the output and drops it.
    // Requires: isHolding(), the output not stalled.
    void forwardOldest(t_port_number output);

private:
    MappedRegisterPtr m_select;
    // A ring of held words; its slots keep their limbs, so holding a word
    // allocates nothing once every slot has seen one.
    std::vector<Data> m_held;
    std::size_t m_first;
    std::size_t m_count;
};

// Forwards the words of one chosen push input among several to its single
// push output (named like the block). Inputs are added before the design is
// connected; the first input added is selected by 0, the next by 1, and so
// on. A select value that names no input stalls every input. The host
// changes the selection through the runner, between cycles.
// Stepped by the simulation thread only.
class MuxSync : public StreamSelectorSync {
public:
    // Registers the select register of selectWidth bits and the output.
    // The third value is the one the models' edition of the block takes;
    // it has no effect.
    MuxSync(const std::string& name, unsigned int selectWidth, unsigned int unused = 0);

    // Registers a push input of that name under the next select value;
    // returns the block.
    MuxSync& addInput(const std::string& name);

    // Holds the delivered word. A connection delivers only a word that its
    // input accepted at the last update, so the word is taken even when the
    // host has changed the selection since: it was already on its way and
    // is forwarded, not dropped.
    // Throws: SimException "<name>: a word arrived on input '<input>' while
    // the hold is full" when two words are held already.
    void pushInput(t_port_number port, const Data& word) override;
    // The selected input stalls while a word is held; every other input
    // always stalls.
    bool isPushInputStalled(t_port_number port) const override;
    // Forwards the oldest held word unless the output stalls; true when it
    // did.
    bool runCycle() override;

private:
    // Select value of each input, indexed by port number.
    std::vector<int> m_select_of_input;
};

// Forwards the words of its single push input (named like the block) to one
// chosen push output among several. Outputs are added before the design is
// connected; the first output added is selected by 0, the next by 1, and so
// on. A select value that names no output sends the words to the first
// output. The selection is read when the held word is forwarded, so a change
// redirects a word still waiting on a stalled output.
// Stepped by the simulation thread only.
class DemuxSync : public StreamSelectorSync {
public:
    // Registers the select register of selectWidth bits and the input.
    // The third value, as for MuxSync, has no effect.
    DemuxSync(const std::string& name, unsigned int selectWidth, unsigned int unused = 0);

    // Registers a push output of that name under the next select value;
    // returns the block.
    DemuxSync& addOutput(const std::string& name);

    // Holds a copy of the word unless one is held already.
    void pushInput(t_port_number port, const Data& word) override;
    // True while a word is held.
    bool isPushInputStalled(t_port_number port) const override;
    // Forwards the held word to the selected output unless it stalls; true
    // when it did.
    // Throws: the push endpoint's SimException when the chosen output is
    // not connected (or no output was added).
    bool runCycle() override;

private:
    // Output port of each select value, indexed by select value.
    std::vector<t_port_number> m_output_of_select;
};

} // namespace kelvrasim

#endif
