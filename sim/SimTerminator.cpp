// The block that ends a run once the design's outputs are complete.
#include "sim/SimTerminator.h"

#include "sim/FilePushSink.h"
#include "sim/KernelManagerBlockSync.h"
#include "sim/SimException.h"

namespace kelvrasim {

SimTerminator::SimTerminator(const std::string& name) : ManagerBlockSync(name), m_have_termination_count(false)
{
}

SimTerminator::~SimTerminator() {}

void SimTerminator::setHaveTerminationCount(bool have)
{
    m_have_termination_count = have;
}

void SimTerminator::addKernel(KernelManagerBlockSync* kernel)
{
    m_kernels.push_back(kernel);
}

void SimTerminator::addFileSink(FilePushSink* sink)
{
    m_file_sinks.push_back(sink);
}

void SimTerminator::reset() {}

void SimTerminator::closeFileSinks()
{
    for (FilePushSink* sink : m_file_sinks)
        sink->close();
}

bool SimTerminator::runCycle()
{
    // In this mode only the sinks' termination counts are consulted, never done states; with no
    // sinks added it returns false on every pass and never ends the run.
    if (m_have_termination_count) {
        for (FilePushSink* sink : m_file_sinks)
            if (sink->isTerminationCountReached()) {
                // Closing before the throw lets a failed write end the run with the close's
                // exception in place of the clean halt.
                closeFileSinks();
                SIM_THROW(SimCleanHaltException("Termination Count reached."));
            }
        return false;
    }
    for (FilePushSink* sink : m_file_sinks)
        if (!sink->isDone())
            return false;
    // Each kernel is asked about its output port 0 only, and only after every sink has reported
    // done.
    for (KernelManagerBlockSync* kernel : m_kernels)
        if (!kernel->isPushOutputDone(0))
            return false;
    closeFileSinks();
    SIM_THROW(SimCleanHaltException("All simulation outputs are done."));
}

} // namespace kelvrasim
