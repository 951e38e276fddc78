#ifndef KELVRASIM_MEMCTL_MEMORYCONTROLLERPRO_H
#define KELVRASIM_MEMCTL_MEMORYCONTROLLERPRO_H

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockIrqSync.h"
#include "sim/MappedElements.h"
#include "sim/memctl/FifoConfig.h"
#include "sim/memctl/MemoryControlGroup.h"
#include "sim/memctl/MemoryControllerConfig.h"
#include "sim/memctl/MemoryControllerRAM.h"
#include "sim/memctl/MemoryControllerStreams.h"

namespace kelvrasim {

// The card's DRAM controller: the DRAM image, the command groups with their
// streams, a 32-bit flag register shared by every stream, the completion
// status of each stream and the design's interrupt. Each cycle every group
// latches its streams' done state and distributes pending command words;
// then at most one command of one stream runs, found by a scan from the
// stream after the last one served up to the last stream (no wrap-around
// within a cycle). A tagged command raises the interrupt when its stream is
// not disabled in "MemoryControllerPro_Int_Disable_OR" (every time), or
// when it completes the set of "MemoryControllerPro_Int_Enable_AND" (once
// until the next reset). The masks are taken at reset.
//
// Host registers (whatever the block's name): "MemoryControllerPro_phy_init
// _done" (1 bit, 1), and from streamsFinalise "MemoryControllerPro_Int_
// Enable_AND", "MemoryControllerPro_Int_Disable_OR" (one bit per stream)
// and "MemoryControllerPro_Arb_Control" (8 bits, read back only).
//
// Built while the design is built (groups and streams are added, then
// streamsFinalise); afterwards reset and runCycle run on the simulation
// thread, and host operations while it is stopped. The default-controller
// slot is shared by every thread under its own lock.
class MemoryControllerPro : public ManagerBlockIrqSync {
public:
    // Makes the DRAM image from the configuration (its size, a burst of
    // bus width x burst words bits, its file). A default controller is
    // named "MemoryControllerPro" and offered to the default slot.
    // Throws: SimException "MemoryControllerPro: no memory configuration",
    // "MemoryControllerPro: a default controller must be named
    // MemoryControllerPro, not '<name>'", and the image's construction
    // failures.
    MemoryControllerPro(const std::string& name, MemoryControllerConfigPtr config, bool isDefault);
    // A default controller empties the default slot.
    ~MemoryControllerPro() override;

    MemoryControllerPro(const MemoryControllerPro&) = delete;
    MemoryControllerPro& operator=(const MemoryControllerPro&) = delete;

    // Registers the candidate as the default controller when there is none
    // yet; returns the registered default, or null.
    static MemoryControllerPro* get_default_controller(MemoryControllerPro* candidate = nullptr);

    // A new group with the next index; a name another group has is
    // accepted (lookups find the older group).
    // Throws: SimException "MemoryControllerPro '<name>': group '<group>'
    // added after the streams were finalised".
    MemoryControlGroupPtr addMemoryControlGroup(std::string name);

    // Whether a group has a read (write) stream of that name, or a command
    // stream (group) of that name.
    bool hasOutputStream(const std::string& name) const;
    bool hasInputStream(const std::string& name) const;
    bool hasCommandStream(const std::string& name) const;
    // The stream from the first group that has it.
    // Throws: SimException "Stream not found. \n".
    FifoOutputStreamPtr getOutputStream(const std::string& name) const;
    FifoInputStreamPtr getInputStream(const std::string& name) const;
    // Throws: SimException "Group not found. \n".
    MemoryControlGroupPtr getMemoryControlGroup(const std::string& name) const;
    // Throws: SimException "Stream not found. \n".
    MemoryControlGroupPtr getMemoryControlGroupByCommandStreamName(const std::string& name) const;
    FifoCommandStreamPtr getCommandStream(const std::string& name) const;

    // Fixes the arbitration order (the read streams of every group in
    // group order, then the write streams), prints "Memory Controller
    // registered stream: <block name>" for each, registers the mask and
    // arbitration registers and resets. Streams added later are not
    // served. A controller without streams gets 1-bit mask registers and
    // does nothing.
    // Throws: SimException for a second call (its registers exist).
    void streamsFinalise();

    // Takes the masks from their registers, clears status, latch, flag
    // register, every group's FIFOs and queues and the pending interrupt,
    // and restarts the scan at stream 0; prints "Memory Controller Reset
    // (disable or: <mask>, enable and: <mask>)".
    // Throws: SimException "MemoryControllerPro '<name>': streams not
    // finalised" before streamsFinalise.
    void reset() override;
    // Returns whether a command word moved or a command ran.
    // Throws: as reset, and the streams' failures.
    bool runCycle() override;

    const MemoryControllerConfigPtr& getConfig() const { return m_config; }
    uint32_t getFlagRegister() const { return m_flagRegister; }
    // The data streams in arbitration order (after streamsFinalise).
    const std::vector<InputOutputStreamPtr>& getStreams() const { return m_streams; }

private:
    void requireFinalised() const;
    // Runs the command of stream i and raises the interrupt it calls for.
    void execute(std::size_t i);

    bool m_isDefault;
    FifoConfig m_dataFifoConfig;
    FifoConfig m_commandFifoConfig;
    int32_t m_groupCount;
    uint64_t m_arbitrationIndex;
    bool m_initialized;
    bool m_interruptLatched;
    std::vector<MemoryControlGroupPtr> m_groups;
    std::vector<InputOutputStreamPtr> m_streams;
    Data m_interrupt_streams;
    Data m_disableOrMask;
    Data m_enableAndMask;
    Data m_noStreams;
    MappedRegisterPtr m_intEnableAndRegister;
    MappedRegisterPtr m_intDisableOrRegister;
    MappedRegisterPtr m_phyInitDoneRegister;
    MemoryControllerConfigPtr m_config;
    boost::shared_ptr<MemoryControllerRAM> m_ram;
    uint32_t m_flagRegister;
};

} // namespace kelvrasim

#endif
