#ifndef KELVRASIM_DUALASPECTREG_H
#define KELVRASIM_DUALASPECTREG_H

#include <cstdint>
#include <string>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/PullSync.h"

namespace kelvrasim {

// Narrow-to-wide width converter: gathers `multiple` narrow words pulled
// from "input" into one wide word offered on "output", the first narrow
// word in the least significant bits. Pulls at most one narrow word per
// cycle and none while a complete wide word waits to be taken. Its output
// is done once the input is done and no complete word waits; a partial
// wide word left when the input ends is never offered, and the first time
// the output reports done with one left the block says so on standard
// output (once until the next reset).
// Built while the design is built; afterwards used on the simulation
// thread only.
class DualAspectRegSync : public ManagerBlockSync, public PullSinkSync, public PullSourceSync {
public:
    // Throws: SimException "<name>: the input width must be positive, not
    // 0", "<name>: the multiple must be positive, not 0", or when the wide
    // width does not fit the word type.
    DualAspectRegSync(const std::string& name, uint64_t inputWidth, uint64_t multiple);

    // Empty until the wide word is complete.
    bool isPullOutputEmpty(t_port_number port) const override;
    const Data& peekOutput(t_port_number port) const override;
    // Starts gathering the next wide word.
    void pullOutput(t_port_number port) override;
    bool isPullOutputDone(t_port_number port) const override;

    void reset() override;
    // Throws: SimException "input data size %1% but expected %2%" (the
    // word's width, the input width) for a narrow word of the wrong width;
    // the word gathered so far is then unchanged.
    bool runCycle() override;

private:
    uint64_t m_input_width;
    uint64_t m_multiple;
    t_port_number m_input;
    t_port_number m_output;
    uint64_t m_count;
    Data m_wide;
    // Whether the dropped partial word has been reported; set by the done
    // question, which is const for its callers.
    mutable bool m_partial_reported;
};

} // namespace kelvrasim

#endif
