#ifndef KELVRASIM_FANOUT_H
#define KELVRASIM_FANOUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/MappedElements.h"
#include "sim/PushSync.h"

namespace kelvrasim {

// Copies every word of its one push input (named after the block) to the
// push outputs chosen by the host-visible select register "<name>_sel":
// bit i selects the output added i-th (bit i of a select value wider than
// 32 bits is read as bit i mod 32). A word goes to all selected outputs in
// one cycle, or to none while any of them is stalled; with nothing
// selected it is dropped. Its input stalls while it holds a word, so it
// passes at most one word every two cycles. Its outputs never report done.
// Built while the design is built; afterwards used on the simulation
// thread, and by host operations while that thread is stopped.
class FanoutSync : public ManagerBlockSync, public PushSinkSync, public PushSourceSync {
public:
    // The select register starts as 0 of selectWidth bits; the third value
    // is not used.
    FanoutSync(const std::string& name, uint32_t selectWidth, uint32_t unused);

    // Registers the next output under the name; its index is the number of
    // outputs added before it. Returns this block.
    FanoutSync& addOutput(const std::string& name);

    // Stalled while a word is held.
    bool isPushInputStalled(t_port_number port) const override;
    // Keeps the word unless one is held already (then it is ignored).
    // Throws: SimException "When assigning to a DynamicVarUInt LHS(%1%) !=
    // RHS(%2%)" for a word of another width than the first one received.
    void pushInput(t_port_number port, const Data& word) override;

    // Drops a held word and writes "Fanout <name> stream select: <select
    // value in hexadecimal>" and a line feed to standard output.
    void reset() override;
    // Forwards the held word; returns whether it was forwarded or dropped.
    // Select bits that name no added output are ignored.
    // Throws: SimException naming "get_bits" for a select width of 0, and
    // the connection's exceptions (an output added but not connected).
    bool runCycle() override;

private:
    std::vector<t_port_number> m_outputs;
    MappedRegisterPtr m_select;
    Data m_held;
    bool m_holding;
};

} // namespace kelvrasim

#endif
