#ifndef KELVRASIM_STRUCTTOGROUPDUMMY_H
#define KELVRASIM_STRUCTTOGROUPDUMMY_H

#include <cstdint>
#include <string>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/PushSync.h"

namespace kelvrasim {

// Placeholder that passes words from its push input "input" straight on to
// its push output "output" inside the update pass that delivers them,
// holding nothing; its input reads the stall of its output. The word
// reaches the downstream block in that same pass when the dummy comes after
// its upstream block in the design, else in the next. Its output never
// reports done.
// Built while the design is built; afterwards used on the simulation
// thread only.
class StructToGroupPushDummy : public ManagerBlockSync, public PushSinkSync, public PushSourceSync {
public:
    // The value is kept and not used.
    StructToGroupPushDummy(const std::string& name, uint32_t unused);

    // The latched stall of the output.
    // Throws: SimException when the output is not connected.
    bool isPushInputStalled(t_port_number port) const override;
    // Pushes the word on the output at once.
    // Throws: SimException "Tried to push to stalled output port: %1%" or
    // "Tried to double push to output port: %1%" when the output cannot
    // take it.
    void pushInput(t_port_number port, const Data& word) override;

    void reset() override;
    // Does nothing; returns false.
    bool runCycle() override;

private:
    uint32_t m_unused;
    t_port_number m_output;
    t_port_number m_input;
};

} // namespace kelvrasim

#endif
