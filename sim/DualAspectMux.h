#ifndef KELVRASIM_DUALASPECTMUX_H
#define KELVRASIM_DUALASPECTMUX_H

#include <cstdint>
#include <string>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/PullSync.h"
#include "sim/PushSync.h"

namespace kelvrasim {

// Wide-to-narrow width converter: splits every wide word pulled from
// "input" into `multiple` narrow words pushed on "output", least
// significant part first, one per cycle. The next wide word is pulled in
// the cycle that pushes the last part of the previous one, so a steady
// stream leaves at one narrow word per cycle. Its output is done only
// between wide words, once the input is done.
// Built while the design is built; afterwards used on the simulation
// thread only.
class DualAspectMuxSync : public ManagerBlockSync, public PullSinkSync, public PushSourceSync {
public:
    // Throws: SimException "<name>: the output width must be positive, not
    // 0", "<name>: the multiple must be positive, not 0", or when the wide
    // width does not fit the word type.
    DualAspectMuxSync(const std::string& name, uint64_t outputWidth, uint64_t multiple);

    bool isPushOutputDone(t_port_number port) const override;

    void reset() override;
    // Throws: SimException "When assigning to a DynamicVarUInt LHS(%1%) !=
    // RHS(%2%)" (the wide width, the pulled word's width) for a wide word
    // of the wrong width; nothing is then emitted from it.
    bool runCycle() override;

private:
    uint64_t m_output_width;
    uint64_t m_multiple;
    uint64_t m_remaining;
    Data m_wide;
    bool m_done;
    t_port_number m_output;
    t_port_number m_input;
};

} // namespace kelvrasim

#endif
