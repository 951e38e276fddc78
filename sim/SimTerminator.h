#ifndef KELVRASIM_SIMTERMINATOR_H
#define KELVRASIM_SIMTERMINATOR_H

#include <string>
#include <vector>

#include "sim/ManagerBlockSync.h"

namespace kelvrasim {

class FilePushSink;
class KernelManagerBlockSync;

// The block that ends a run in order: once the design's outputs are
// complete it throws SimCleanHaltException, which the runner stores and the
// controlling thread takes as success. It watches the file sinks and
// kernels registered with it (not owned), in one of two modes: every sink's
// input and every kernel's output done, or any sink's termination count
// reached. It reads their state directly, so it sees the current pass only
// of blocks added to the design before it: the builder adds it last.
// Configured while the design is built; runCycle runs on the simulation
// thread.
class SimTerminator : public ManagerBlockSync {
public:
    explicit SimTerminator(const std::string& name);
    ~SimTerminator() override;

    // true: end when a sink's termination count is reached; false (the
    // default): end when every sink and kernel is done.
    void setHaveTerminationCount(bool have);
    // Watches the block, which must outlive the terminator's runs.
    void addKernel(KernelManagerBlockSync* kernel);
    void addFileSink(FilePushSink* sink);

    // Nothing to reset.
    void reset() override;
    // Returns false while the end condition does not hold. When it holds,
    // closes every watched file sink with its checked close, so that a run
    // ends cleanly only with every word stored.
    // Throws: SimCleanHaltException "Termination Count reached." or "All
    // simulation outputs are done." (also with nothing watched) when it
    // does; whatever a watched block's done question or a sink's close
    // throws ("Error writing to file '%1%'.").
    bool runCycle() override;

private:
    void closeFileSinks();

    std::vector<FilePushSink*> m_file_sinks;
    std::vector<KernelManagerBlockSync*> m_kernels;
    bool m_have_termination_count;
};

} // namespace kelvrasim

#endif
