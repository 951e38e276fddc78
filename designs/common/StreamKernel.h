#ifndef KELVRA_DESIGNS_STREAMKERNEL_H
#define KELVRA_DESIGNS_STREAMKERNEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/KernelManagerBlockSync.h"

namespace kelvrasim {

// Base of the stand-in kernels of the descriptor designs: one pull input
// and one push output of `width` bits, one input element read per enabled
// cycle for as many cycles as the host wrote to "run_cycle_count", then a
// flush. The derived kernel sees each element in order and may emit at most
// one output word per element and one more when the input has ended.
// The host registers "io_<input>_force_disabled",
// "io_<output>_force_disabled" (kept, not acted on), "run_cycle_count" and
// "current_run_cycle_count" (the elements read in this run) are registered
// here; a derived kernel registers its scalar inputs itself.
// Built by the design's constructor; then driven by the base on the
// simulation thread, or by host operations while that thread is stopped.
class StreamKernel : public KernelManagerBlockSync {
public:
    // Mirrors the elements read into "current_run_cycle_count".
    void beforeReadMappedRegister() const override;
    // The full reset of the base, then prepareRun: the run that the reset
    // starts.
    // Throws: what prepareRun throws, the kernel reset all the same.
    void reset() override;
    // Refuses a host write that leaves a bounded register (see addRegister)
    // above its maximum: the register gets back the value it had.
    // Throws: SimException "<kernel>.<register>: <value> is above <maximum>,
    // <why>; the register keeps <old value>".
    void mappedElementChanged(MappedElement* element) override;

protected:
    // Throws: SimException "<name>: the stream width must be 1 to 64 bits,
    // not <width>"; what the registrations throw.
    StreamKernel(const std::string& name, const std::string& input, const std::string& output,
                 unsigned width);

    // The next input element, index counted from 0 in this run.
    virtual void onElement(uint64_t index, uint64_t word) = 0;
    // Called once per run, in the cycle after the last element (at once
    // for a run of no elements); may emit one last word.
    virtual void onInputEnd() {}
    // Reads the derived kernel's scalar inputs into its own copies; called
    // at every reset and after the host wrote a register.
    virtual void reloadRegisters() {}
    // Takes what the run that a reset starts needs: called at the end of
    // every reset, on the host's thread, when every register holds what the
    // host wrote for the run.
    // Throws: SimException naming the kernel to refuse the run, which the
    // host's reset then reports; the kernel must be left to read the run's
    // elements and ignore them, and the simulation goes on.
    virtual void prepareRun() {}

    // Sends the low `width` bits of the word on the output, pushed at the
    // start of the next enabled cycle. Once per cycle.
    void emit(uint64_t bits);
    // The number of elements this run reads.
    uint64_t getRunLength() const { return m_run_length; }

    // A register of the chain that the derived kernel reads, registered
    // zero and looked up once.
    MappedRegisterPtr addRegister(const std::string& name, unsigned width);
    // The same, bounded: a host write that would leave it above maximum is
    // refused (mappedElementChanged), why saying where the bound comes from.
    MappedRegisterPtr addRegister(const std::string& name, unsigned width, uint64_t maximum,
                                  const std::string& why);

private:
    void runComputationCycle() override;
    void resetComputation() override;
    void resetComputationAfterFlush() override;
    int getFlushLevelStart() override { return 0; }

    void reload();

    t_port_number m_input;
    t_port_number m_output;
    unsigned m_width;
    MappedRegisterPtr m_run_cycle_count;
    MappedRegisterPtr m_current_run_cycle_count;
    uint64_t m_run_length;
    uint64_t m_requested;
    uint64_t m_read;
    bool m_ended;
    // The output word, reused for every element.
    Data m_word;

    struct Bound {
        MappedRegisterPtr reg;
        std::string name;
        uint64_t maximum;
        std::string why;
        // The value last accepted.
        Data accepted;
    };
    std::vector<Bound> m_bounds;
};

} // namespace kelvrasim

#endif
