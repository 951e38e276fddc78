#ifndef KELVRASIM_MEMCTL_ADDRESSGENERATOR_H
#define KELVRASIM_MEMCTL_ADDRESSGENERATOR_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/MappedElements.h"
#include "sim/PushSync.h"
#include "sim/memctl/MemoryControllerConfig.h"

namespace kelvrasim {

// The access patterns of an address generator.
enum OperationMode { LINEAR1D = 0, STRIDED2D = 1, BLOCKING3D = 2 };

// Makes the memory command words of an access pattern that the host sets
// in registers, for one to fifteen memory streams: a linear block of
// bursts with a wrap address (LINEAR1D), rows of commands walked with a
// fast and a slow counter (STRIDED2D, one stream only), or rows and planes
// of a blocked X range with wrap-around of the row and plane indices
// (BLOCKING3D). Each stream has a push output "<name>_<i>" joined to a
// command input of the memory controller, and an address offset register
// "_Offset_<i>". The registers are latched and checked at reset; then each
// cycle without a stalled enabled output one command goes out on every
// enabled output (the same command, each with its offset, always selecting
// the receiving group's first stream); the last command of the pattern is
// tagged and the block falls silent until the next reset. Addresses beyond
// 27 bits are reported and cut to 27 bits. Its outputs never report done.
//
// The registers are registered under their element names ("_Addr_En",
// "_CmdSize", ...); the host reaches them as "<block>.<element>".
// Built while the design is built; afterwards the simulation thread, and
// host operations while it is stopped.
class AddressGeneratorSync : public ManagerBlockSync, public PushSourceSync {
public:
    // Registers the mode's registers (all 0), the offset registers and the
    // outputs.
    // Throws: SimException "Address generator '<name>': <n> streams, it
    // drives 1 to 15", "Address generator '<name>': a strided pattern
    // drives exactly one stream", "Address generator '<name>': no memory
    // configuration", "Address generator '<name>': the command format
    // leaves no bits for the burst count", "Unknown operation mode. \n".
    AddressGeneratorSync(const std::string& name, int numStreams, MemoryControllerConfigPtr config,
                         OperationMode mode);

    // Latches the registers and restarts the pattern. With a command size
    // or an enable mask of 0 it stops there (idle, no checks, no message);
    // otherwise it checks the setup and prints "Address Generator <name>
    // reset. CmdSize: <n> Enabled: <mask>".
    // Throws: SimException "CmdSize must not be greater than BlockSize_X
    // \n", "BlockSize_X must be less than 1024 \n" (likewise Y, and Z with
    // 4096), "Start_Y_Addr must be a int multiple of Stride_Y \n" (likewise
    // Z), "<name>: Wrap_Y leaves no row to walk (row modulus 0) \n"
    // (likewise Wrap_Z and planes), without the reset line. The registers
    // are latched by then and the walk is at its start, so the cycles go
    // on to emit that pattern: with a command size above the linear block
    // size, one tagged command of the whole block. Only a wrap that leaves
    // no row or plane emits nothing.
    void reset() override;
    // Emits the pattern's next command; returns whether it did (a walk
    // step of a zero-sized dimension counts).
    // Throws: the outputs' failures (an output not connected).
    bool runCycle() override;

    // The width of the register of that element name.
    // Throws: SimException "Register not available in current mode.\n".
    uint32_t getRegisterSize(const std::string& name);
    // Whether the output of any enabled stream is stalled.
    bool isStalled() const;
    // Pushes the command (burst count, tag, address plus the stream's
    // offset, increment code) on every enabled output.
    void writeOutputCommand(uint64_t bursts, int tag, uint64_t address, int increment);

    OperationMode getMode() const { return m_mode; }
    bool isDone() const { return m_done; }

private:
    // One slot per element name; "_CmdSize" and "_Command_Size" share one.
    enum RegisterSlot {
        rAddrEn,
        rCmdSize,
        rBlockSizeX,
        rBlockSizeY,
        rBlockSizeZ,
        rWrapX,
        rWrapY,
        rWrapZ,
        rStartX,
        rStartY,
        rStartZ,
        rStrideY,
        rStrideZ,
        rStartAddr,
        rSlowTop,
        rSlowStrideModified,
        rSlowTopWrap,
        rSlowOffsetPlusStartAddr,
        rFastStride,
        rFastStrideMul,
        rCmdMulFastStride,
        rFastTopCmds,
        rFastLastCmdSize,
        REGISTER_SLOTS
    };

    void registerSlot(RegisterSlot slot, const char* name, uint32_t width);
    // The register's value read as a signed 32-bit integer, widened; 0 for
    // a register the mode lacks.
    uint64_t latchInt32(RegisterSlot slot) const;
    // The register's value as a two's-complement number of its width; 0
    // for a register the mode lacks.
    int64_t latchSigned(RegisterSlot slot) const;
    Data latchData(RegisterSlot slot) const;
    void check1D() const;
    void check3D() const;
    void checkStartMultiple(RegisterSlot start, int64_t stride, char axis) const;

    void run1DCycle();
    void run2DCycle();
    void run3DCycle();
    // One command's share of an X range: from address a with r bursts left
    // and the command size, the first burst address, the bursts covered
    // and the next address. At the wrap address the range goes on at 0; a
    // wrap address of 0 never wraps.
    void xStep(uint64_t a, uint64_t r, uint64_t& first, uint64_t& count, uint64_t& next) const;
    // The address cut to 27 bits, reported when it was wider.
    uint64_t limitAddress(uint64_t address, const char* walk) const;

    int m_numStreams;
    MemoryControllerConfigPtr m_config;
    OperationMode m_mode;
    uint64_t m_enableMask;
    uint64_t m_cmdSize;
    uint64_t m_blockSizeX, m_blockSizeY, m_blockSizeZ;
    int64_t m_strideY, m_strideZ;
    uint64_t m_startX;
    uint64_t m_startYIndex, m_startZIndex;
    int64_t m_wrapX;
    uint64_t m_rowModulus, m_planeModulus;
    Data m_startAddr, m_slowTop, m_slowStrideModified, m_slowTopWrap, m_slowOffsetPlusStartAddr, m_fastStride,
        m_fastStrideMul, m_cmdMulFastStride, m_fastTopCmds, m_fastLastCmdSize;
    std::vector<uint64_t> m_offsets;
    uint64_t m_xAddress, m_yIndex, m_zIndex, m_xRemaining, m_yCount, m_zCount;
    Data m_address, m_slowCount, m_fastCount;
    MappedRegisterPtr m_registers[REGISTER_SLOTS];
    std::vector<MappedRegisterPtr> m_offsetRegisters;
    std::vector<t_port_number> m_outputPorts;
    bool m_done;
};

} // namespace kelvrasim

#endif
