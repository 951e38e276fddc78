#ifndef KELVRASIM_MEMCTL_MEMORYSTREAMPROXIES_H
#define KELVRASIM_MEMCTL_MEMORYSTREAMPROXIES_H

#include <cstdint>
#include <string>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/PullSync.h"
#include "sim/PushSync.h"
#include "sim/memctl/MemoryControlGroup.h"
#include "sim/memctl/MemoryControllerPro.h"
#include "sim/memctl/MemoryControllerStreams.h"

namespace kelvrasim {

// The blocks through which a kernel reaches one stream of the memory
// controller: each presents an ordinary endpoint to the kernel and forwards
// every operation to the controller's stream by direct calls. A proxy is
// made with its block name and bound once with setup, before the
// controller's streamsFinalise; setup finds or makes the group of the
// command channel, makes the stream in it and connects the proxy's second
// endpoint to the stream (the framework wants every endpoint connected; no
// word travels that way). Every port argument is ignored.
// Built while the design is built; afterwards simulation thread only.

// Takes the kernel's 64-bit command words for a group. It stalls while any
// stream queue of the group is full. A word the group still refuses (words
// reached the group through its command FIFO meanwhile) is held and
// offered again each cycle, the proxy stalling until it is taken.
class MemoryProxyCommandSinkSync : public ManagerBlockSync, public PushSinkSync, public PushSourceSync {
public:
    explicit MemoryProxyCommandSinkSync(const std::string& name);
    // Binds to the command stream of that name, for lookups only: no ports,
    // no group; such a proxy accepts no words.
    // Throws: SimException "Stream not found. \n".
    MemoryProxyCommandSinkSync(const std::string& name, const std::string& streamName,
                               MemoryControllerPro* controller);

    // Registers the push input under the channel name and the output
    // "prxy_out_<channel>", joined to the group's command stream, making
    // the group when the controller has none of that name.
    // Throws: SimException for a proxy already set up, and the framework's
    // failures of registering and connecting.
    void setup(const std::string& channel, MemoryControllerPro* controller);

    // Throws: SimException "Memory proxy '<name>' is not set up" before
    // setup.
    bool isPushInputStalled(t_port_number port) const override;
    void pushInput(t_port_number port, const Data& word) override;

    // Drops a held word.
    void reset() override;
    // Offers a held word again; returns whether it was taken.
    bool runCycle() override;

private:
    void requireSetup() const;

    MemoryControllerPro* m_controller;
    MemoryControlGroupPtr m_group;
    FifoCommandStreamPtr m_commandStream;
    std::string m_streamName;
    t_port_number m_commandStreamPort;
    Data m_held;
    bool m_holding;
};

// Takes the kernel's words for a write stream. When the memory words carry
// check bits and the kernel word is narrower than the bus word, each group
// of data bits is placed in its memory word with zero check bits; with
// check bits and a kernel word as wide as the bus, the check-bit positions
// are cleared.
class MemoryProxyPushSinkSync : public ManagerBlockSync, public PushSinkSync, public PushSourceSync {
public:
    explicit MemoryProxyPushSinkSync(const std::string& name);
    // Binds to the write stream of that name, for lookups only (no ports,
    // no conversion); such a proxy accepts no words.
    // Throws: SimException "Stream not found. \n".
    MemoryProxyPushSinkSync(const std::string& name, const std::string& streamName, MemoryControllerPro* controller);

    // Makes the write stream in the group of the command channel, registers
    // the push input under the stream name and the output
    // "prxy_out_<stream>", joined to the stream.
    // Throws: SimException "Memory proxy '<name>': no command channel",
    // "Memory proxy '<name>': a kernel word of <K> bits does not fit a bus
    // word of <W> bits made of memory words of <P> bits with <Q> check
    // bits" for a conversion the configuration does not define, and the
    // framework's failures.
    void setup(const std::string& streamName, MemoryControllerPro* controller, const std::string& channel,
               uint32_t kernelWidth);

    // Throws: SimException "Memory proxy '<name>' is not set up" before
    // setup; pushInput also "Memory proxy '<name>': word of <n> bits, the
    // kernel word has <K>", and the stream's failures.
    bool isPushInputStalled(t_port_number port) const override;
    void pushInput(t_port_number port, const Data& word) override;

    void reset() override;
    bool runCycle() override;

private:
    void requireSetup() const;

    MemoryControllerPro* m_controller;
    FifoInputStreamPtr m_stream;
    std::string m_streamName;
    t_port_number m_streamPort;
    uint32_t m_memoryWidth;
    uint32_t m_widthDifference;
    uint32_t m_fieldCount;
    uint32_t m_fieldWidth;
    uint32_t m_checkBits;
    uint32_t m_fieldDataWidth;
    Data m_dataMask;
};

// Offers the words of a read stream to the kernel. When the kernel word is
// narrower than the bus word, the data bits of each memory word are
// gathered and the check bits dropped; otherwise words pass unchanged.
class MemoryProxyPullSourceSync : public ManagerBlockSync, public PullSourceSync, public PullSinkSync {
public:
    explicit MemoryProxyPullSourceSync(const std::string& name);
    // Binds to the read stream of that name, for lookups only (no ports,
    // no conversion); such a proxy offers no words.
    // Throws: SimException "Stream not found. \n".
    MemoryProxyPullSourceSync(const std::string& name, const std::string& streamName,
                              MemoryControllerPro* controller);

    // Makes the read stream in the group of the command channel, registers
    // the pull output under the stream name and the input
    // "prxy_in_<stream>", joined to the stream.
    // Throws: as MemoryProxyPushSinkSync::setup.
    void setup(const std::string& streamName, MemoryControllerPro* controller, const std::string& channel,
               uint32_t kernelWidth);

    // The oldest word of the stream, converted to the kernel's width; valid
    // until the next peek or pull.
    // Throws: SimException "Memory proxy '<name>' is not set up" before
    // setup (all four), and the stream's failures.
    const Data& peekOutput(t_port_number port) const override;
    void pullOutput(t_port_number port) override;
    bool isPullOutputEmpty(t_port_number port) const override;
    bool isPullOutputDone(t_port_number port) const override;

    void reset() override;
    bool runCycle() override;

private:
    void requireSetup() const;

    MemoryControllerPro* m_controller;
    FifoOutputStreamPtr m_stream;
    std::string m_streamName;
    t_port_number m_streamPort;
    uint32_t m_kernelWidth;
    uint32_t m_widthDifference;
    uint32_t m_fieldCount;
    uint32_t m_fieldWidth;
    uint32_t m_fieldDataWidth;
    mutable Data m_unpackBuffer;
};

} // namespace kelvrasim

#endif
