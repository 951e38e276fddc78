#ifndef KELVRASIM_MANAGERBLOCKSYNC_H
#define KELVRASIM_MANAGERBLOCKSYNC_H

#include <string>

#include "sim/ManagerBlock.h"

namespace kelvrasim {

class ManagerDesignSync;

// Base of every block that takes part in the simulation cycle: a block that
// knows the design it was added to and does its work one cycle at a time.
// Every concrete block derives from it. runCycle is called on the simulation
// thread only.
class ManagerBlockSync : public ManagerBlock {
public:
    explicit ManagerBlockSync(const std::string& name);
    ~ManagerBlockSync() override;

    // Called by the design when the block is added to it; the design is not
    // owned.
    virtual void setManagerDesign(ManagerDesignSync* design);
    // Does the block's work for one cycle; returns true when the block did
    // anything (the runner sleeps after a cycle in which nothing did).
    virtual bool runCycle() = 0;

protected:
    // The design the block belongs to; null until it is added to one.
    ManagerDesignSync* m_manager_design;
};

} // namespace kelvrasim

#endif
