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

    // The design the block was added to, or null before addBlock. Debug
    // output of a block goes to this design's default debug stream.
    ManagerDesignSync* getManagerDesign() const { return m_manager_design; }

    // Hooks of the runner's flushDebugStreams and setDumpDirectory host
    // operations, called for every block in design order while the
    // simulation thread is stopped; the runner also flushes whenever it
    // stops the thread and when a run ends. They do nothing here; a block
    // that keeps debug streams (the kernel block base) overrides them to
    // flush its streams and to set the directory of its dump files.
    virtual void flushDebugStreams();
    virtual void setDumpDirectory(const std::string& dir);

protected:
    // The design the block belongs to; null until it is added to one.
    ManagerDesignSync* m_manager_design;
};

} // namespace kelvrasim

#endif
