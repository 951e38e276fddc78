#ifndef KELVRASIM_WATCHDOGSYNC_H
#define KELVRASIM_WATCHDOGSYNC_H

#include <cstdint>
#include <string>

#include "sim/ManagerBlockSync.h"

namespace kelvrasim {

// A block that ends the run with an error once the runner has made more
// passes than its limit allows. It counts passes, idle ones included, not
// cycles in which anything moved, and never reports progress itself.
// Touched by the simulation thread, and by the runner's resets while that
// thread is stopped.
class WatchdogSync : public ManagerBlockSync {
public:
    // Allows limit passes after every reset.
    WatchdogSync(const std::string& name, unsigned long limit);

    // Starts counting again from 0.
    void reset() override;
    // Counts one pass; returns false.
    // Throws: SimException "WatchdogSync '%1%': reached cycle limit of %2%"
    // in pass limit + 1 since the last reset.
    bool runCycle() override;

private:
    uint64_t m_limit;
    uint64_t m_count;
};

} // namespace kelvrasim

#endif
