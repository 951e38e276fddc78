#ifndef KELVRA_TESTS_SIM_SYNCTESTBLOCKS_H
#define KELVRA_TESTS_SIM_SYNCTESTBLOCKS_H

#include <atomic>
#include <limits>
#include <string>
#include <vector>

#include "sim/ManagerSync.h"
#include "sim/SimException.h"

// A block that counts its passes and resets, optionally logs what it is
// asked to do, reports a fixed progress, knows one simulation parameter and
// ends the run in a chosen pass: with a clean halt or with an error.
struct StepBlock : kelvrasim::ManagerBlockSync {
    explicit StepBlock(const std::string& name, std::vector<std::string>* log = nullptr)
        : ManagerBlockSync(name), m_log(log)
    {
    }

    void reset() override
    {
        passes = 0;
        ++resets;
    }
    bool runCycle() override
    {
        const long pass = ++passes;
        note("run");
        if (pass == haltAt)
            SIM_THROW(kelvrasim::SimCleanHaltException("halted by " + getName()));
        if (pass == failAt)
            SIM_THROW(kelvrasim::SimException(boost::format("%1% failed in pass %2%") % getName() % pass));
        return progress;
    }
    void setSimParameter(const std::string& name, const std::string& value) override
    {
        if (name == param)
            paramValue = value;
    }
    bool getSimParameter(const std::string& name, std::string& value) override
    {
        if (name != param)
            return false;
        value = paramValue;
        return true;
    }
    void flushDebugStreams() override { note("flush"); }
    void setDumpDirectory(const std::string& dir) override { note("dir " + dir); }

    void note(const std::string& what)
    {
        if (m_log)
            m_log->push_back(getName() + " " + what);
    }

    std::vector<std::string>* m_log;
    // Read by the controlling thread while the simulation runs.
    std::atomic<long> passes{0};
    int resets = 0;
    long haltAt = -1;
    long failAt = -1;
    bool progress = false;
    std::string param = "none";
    std::string paramValue;
};

// An interrupt-capable block that raises the interrupt in every pass from a
// chosen one on (never by default), and then reports progress.
struct IrqBlock : kelvrasim::ManagerBlockIrqSync {
    explicit IrqBlock(const std::string& name = "irq") : ManagerBlockIrqSync(name) {}
    void reset() override
    {
        ManagerBlockIrqSync::reset();
        passes = 0;
    }
    bool runCycle() override
    {
        if (++passes < signalFrom.load())
            return false;
        signalInterrupt();
        return true;
    }
    std::atomic<long> passes{0};
    std::atomic<long> signalFrom{std::numeric_limits<long>::max()};
};

#endif
