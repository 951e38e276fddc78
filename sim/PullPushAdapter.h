#ifndef KELVRASIM_PULLPUSHADAPTER_H
#define KELVRASIM_PULLPUSHADAPTER_H

#include <string>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/PullSync.h"
#include "sim/PushSync.h"

namespace kelvrasim {

// Joins a pull stream to a push stream: pulls a word from "input", holds
// it and pushes it on "output", handing on the held word and taking the
// next in one cycle, so that it passes one word per cycle while the output
// is free and the input has words. Its output never reports done.
// Built while the design is built; afterwards used on the simulation
// thread only.
class PullToPushAdapterSync : public ManagerBlockSync, public PullSinkSync, public PushSourceSync {
public:
    // Registers the push output "output", then the pull input "input".
    explicit PullToPushAdapterSync(const std::string& name);

    // Drops a held word.
    void reset() override;
    // Throws: SimException "When assigning to a DynamicVarUInt LHS(%1%) !=
    // RHS(%2%)" for a pulled word of another width than the first one.
    bool runCycle() override;

private:
    Data m_held;
    bool m_holding;
    t_port_number m_output;
    t_port_number m_input;
};

} // namespace kelvrasim

#endif
