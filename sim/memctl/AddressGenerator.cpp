/*
 * Turns register values set by the host into memory-controller command words for three access
 * patterns. The constructor validates the setup through checkedConfig and registers the chosen
 * mode's registers, with widths taken from the command format. reset copies the register values
 * into plain fields and counters and checks them. runCycle then advances the mode's walk by one
 * command per unstalled cycle, pushing the same command to each enabled stream with that stream's
 * offset added. Before the first reset the enable mask and command size are 0, so runCycle does
 * nothing; once m_done is set, cycles do nothing until the next reset.
 */
#include "sim/memctl/AddressGenerator.h"

#include <algorithm>
#include <iostream>

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include "sim/SimException.h"
#include "sim/memctl/MemoryControllerCommand.h"

namespace kelvrasim {

namespace {

// limitAddress masks any wider result with this value, so an address past the limit wraps to its
// low bits instead of raising an error.
const uint64_t kAddressLimit = 0x7FFFFFF; // 27 bits
// Width of the STRIDED2D counter registers and of the fast and slow counters that reset rebuilds.
const uint32_t kCounterBits = 16;

[[noreturn]] void throwUnknownSimulationMode()
{
    SIM_THROW(SimException(std::string("Unknown simulation mode! \n")));
}

// Runs inside the member initializer list, so m_config is known to be non-null, with a nonzero
// burst-count width, before the constructor body dereferences it. The mode itself is checked
// later, in the body's switch.
const MemoryControllerConfigPtr& checkedConfig(const std::string& name, int numStreams,
                                               const MemoryControllerConfigPtr& config, OperationMode mode)
{
    if (numStreams < 1 || numStreams > int(MemoryControllerCommand::MAX_STREAMS))
        SIM_THROW(SimException(boost::format("Address generator '%1%': %2% streams, it drives 1 to 15") % name
                               % numStreams));
    if (mode == STRIDED2D && numStreams != 1)
        SIM_THROW(SimException(
            boost::format("Address generator '%1%': a strided pattern drives exactly one stream") % name));
    if (!config)
        SIM_THROW(SimException(boost::format("Address generator '%1%': no memory configuration") % name));
    if (config->getCommandFormat()->getSizeBits() == 0)
        SIM_THROW(SimException(
            boost::format("Address generator '%1%': the command format leaves no bits for the burst count") % name));
    return config;
}

} // namespace

AddressGeneratorSync::AddressGeneratorSync(const std::string& name, int numStreams, MemoryControllerConfigPtr config,
                                           OperationMode mode)
    : ManagerBlockSync(name), m_numStreams(numStreams), m_config(checkedConfig(name, numStreams, config, mode)),
      m_mode(mode), m_enableMask(0), m_cmdSize(0), m_blockSizeX(0), m_blockSizeY(0), m_blockSizeZ(0), m_strideY(0),
      m_strideZ(0), m_startX(0), m_startYIndex(0), m_startZIndex(0), m_wrapX(0), m_rowModulus(0), m_planeModulus(0),
      m_xAddress(0), m_yIndex(0), m_zIndex(0), m_xRemaining(0), m_yCount(0), m_zCount(0), m_done(false)
{
    // Register widths follow the command format, so the host cannot store more address, size or
    // increment bits than one command carries. The fixed widths of BLOCKING3D do not depend on the
    // format.
    const MemoryControllerCommand& format = *m_config->getCommandFormat();
    const uint32_t size = format.getSizeBits();
    const uint32_t address = format.getAddressBits();
    const uint32_t increment = format.getIncrementBits();
    const uint32_t streams = uint32_t(numStreams);
    switch (mode) {
    case LINEAR1D:
        // The enable mask has one bit per stream: bit i enables output i.
        registerSlot(rAddrEn, "_Addr_En", streams);
        registerSlot(rCmdSize, "_CmdSize", size);
        // One bit wider than an address, so a block can span a whole address range: with 16
        // address bits it holds 17 bits, and a block of 65536 bursts fits.
        registerSlot(rBlockSizeX, "_BlockSize_X", address + 1);
        registerSlot(rWrapX, "_Wrap_X", address);
        registerSlot(rStartX, "_Start_X_Addr", address);
        break;
    case BLOCKING3D:
        registerSlot(rAddrEn, "_Addr_En", streams);
        registerSlot(rCmdSize, "_CmdSize", size);
        registerSlot(rBlockSizeX, "_BlockSize_X", 10);
        registerSlot(rBlockSizeY, "_BlockSize_Y", 10);
        registerSlot(rBlockSizeZ, "_BlockSize_Z", 12);
        registerSlot(rWrapX, "_Wrap_X", 10);
        registerSlot(rWrapY, "_Wrap_Y", 10);
        registerSlot(rWrapZ, "_Wrap_Z", 12);
        registerSlot(rStartX, "_Start_X_Addr", 10);
        registerSlot(rStartY, "_Start_Y_Addr", address);
        registerSlot(rStartZ, "_Start_Z_Addr", address);
        registerSlot(rStrideY, "_Stride_Y", 11);
        registerSlot(rStrideZ, "_Stride_Z", 21);
        break;
    case STRIDED2D:
        registerSlot(rAddrEn, "_Addr_En", streams);
        // Same slot as _CmdSize under the strided element name, so reset latches the command size
        // the same way in every mode.
        registerSlot(rCmdSize, "_Command_Size", size);
        registerSlot(rStartAddr, "_Start_Addr", address);
        registerSlot(rSlowTop, "_Slow_Top", kCounterBits);
        registerSlot(rSlowStrideModified, "_Slow_Stride_Modified", address);
        registerSlot(rSlowTopWrap, "_Slow_Top_Wrap", kCounterBits);
        registerSlot(rSlowOffsetPlusStartAddr, "_Slow_Offset_plus_Start_Addr", address);
        registerSlot(rFastStride, "_Fast_Stride", increment);
        // A single bit; run2DCycle adds it as 128 on top of the low seven bits of _Fast_Stride to
        // form the increment code.
        registerSlot(rFastStrideMul, "_Fast_Stride_MUL", 1);
        registerSlot(rCmdMulFastStride, "_CMD_Mul_FastStride", address);
        registerSlot(rFastTopCmds, "_Fast_Top_CMDs", kCounterBits);
        registerSlot(rFastLastCmdSize, "_Fast_LastCMD_Size", size);
        break;
    default:
        SIM_THROW(SimException(std::string("Unknown operation mode. \n")));
    }
    // Stream i's offset register, offset value and output share index i in m_offsetRegisters,
    // m_offsets and m_outputPorts.
    for (int i = 0; i < numStreams; ++i)
        m_offsetRegisters.push_back(
            registerMappedRegister("_Offset_" + boost::lexical_cast<std::string>(i), Data(address)));
    for (int i = 0; i < numStreams; ++i)
        m_outputPorts.push_back(registerPushOutput(name + "_" + boost::lexical_cast<std::string>(i)));
    // Offsets stay zero until reset reads the offset registers. The vector is sized now so
    // writeOutputCommand can index every stream.
    m_offsets.assign(std::size_t(numStreams), 0);
}

void AddressGeneratorSync::registerSlot(RegisterSlot slot, const char* name, uint32_t width)
{
    // Slots the mode does not register stay null, and the latch helpers read a null slot as 0.
    m_registers[slot] = registerMappedRegister(name, Data(width));
}

uint64_t AddressGeneratorSync::latchInt32(RegisterSlot slot) const
{
    const MappedRegisterPtr& reg = m_registers[slot];
    // The value is converted to int, taken as a signed 32-bit number and sign-extended into the
    // 64-bit result.
    return reg ? uint64_t(int64_t(int32_t(int(reg->getData())))) : 0;
}

int64_t AddressGeneratorSync::latchSigned(RegisterSlot slot) const
{
    const MappedRegisterPtr& reg = m_registers[slot];
    if (!reg)
        return 0;
    const Data& value = reg->getData();
    const unsigned width = value.size();
    const uint64_t bits = value.toUInt64();
    // A shift by width - 1 of 64 or more would be undefined, so wide values are returned as their
    // raw bits.
    if (width >= 64)
        return int64_t(bits);
    // Sign-extends from the register's own width. For an 11-bit Stride_Y holding 0x7FF, sign is
    // 0x400, and (0x7FF ^ 0x400) - 0x400 = 0x3FF - 0x400 = -1.
    const uint64_t sign = uint64_t(1) << (width - 1);
    return int64_t((bits ^ sign) - sign);
}

Data AddressGeneratorSync::latchData(RegisterSlot slot) const
{
    const MappedRegisterPtr& reg = m_registers[slot];
    return reg ? reg->getData() : Data();
}

uint32_t AddressGeneratorSync::getRegisterSize(const std::string& name)
{
    // The lookup is by element name among the registered registers, so a name that belongs to
    // another mode is not found and throws.
    const MappedRegisterPtr reg = getMappedReg(name);
    if (!reg)
        SIM_THROW(SimException(std::string("Register not available in current mode.\n")));
    return reg->getData().size();
}

void AddressGeneratorSync::reset()
{
    // These fields are latched before the idle check below, so even an idle reset clears the
    // counters. An enable mask or command size of 0 then keeps runCycle returning false.
    m_enableMask = latchInt32(rAddrEn);
    m_cmdSize = latchInt32(rCmdSize);
    m_blockSizeX = latchInt32(rBlockSizeX);
    m_blockSizeY = latchInt32(rBlockSizeY);
    m_blockSizeZ = latchInt32(rBlockSizeZ);

    // The counters start at the block sizes, so the first 3D cycle sees both dimensions finished
    // and restarts them at 0.
    m_yCount = m_blockSizeY;
    m_zCount = m_blockSizeZ;
    // Nothing left in X makes the first 1D or 3D cycle load BlockSize_X and Start_X.
    m_xRemaining = 0;
    m_done = false;
    // The 2D walk state is rebuilt at these widths; run2DCycle treats a slow count of 0 as the
    // start of a new pass.
    m_address = Data(m_config->getCommandFormat()->getAddressBits());
    m_slowCount = Data(kCounterBits);
    m_fastCount = Data(kCounterBits);
    if (m_cmdSize == 0 || m_enableMask == 0)
        return;

    m_strideY = latchSigned(rStrideY);
    m_strideZ = latchSigned(rStrideZ);
    m_startX = m_registers[rStartX] ? m_registers[rStartX]->getData().toUInt64() : 0;
    if (m_mode == BLOCKING3D) {
        // A start address becomes a row or plane index by division by its stride: Start_Y 64 with
        // Stride_Y 32 gives index 2. check3D then requires an exact multiple; a stride of 0 gives
        // index 0 and is only reported.
        m_startYIndex = m_strideY == 0 ? 0 : uint64_t(latchSigned(rStartY)) / uint64_t(m_strideY);
        m_startZIndex = m_strideZ == 0 ? 0 : uint64_t(latchSigned(rStartZ)) / uint64_t(m_strideZ);
    }
    m_wrapX = latchSigned(rWrapX);
    if (m_mode == BLOCKING3D) {
        // The modulus shrinks the index range by the wrap value. Start index 2, BlockSize_Y 4 and
        // Wrap_Y 2 give 2 + 4 - 2 = 4, so the rows go 2, 3, 0, 1. With Wrap_Y 0 the modulus is 6,
        // and rows 2 to 5 never wrap.
        m_rowModulus = m_startYIndex + m_blockSizeY - uint64_t(latchSigned(rWrapY));
        m_planeModulus = m_startZIndex + m_blockSizeZ - uint64_t(latchSigned(rWrapZ));
    }
    for (std::size_t i = 0; i < m_offsetRegisters.size(); ++i)
        m_offsets[i] = uint64_t(int64_t(int32_t(int(m_offsetRegisters[i]->getData()))));

    // The 2D registers are kept as Data values of their register widths; the STRIDED2D case below
    // checks none of them.
    m_startAddr = latchData(rStartAddr);
    m_slowTop = latchData(rSlowTop);
    m_slowStrideModified = latchData(rSlowStrideModified);
    m_slowTopWrap = latchData(rSlowTopWrap);
    m_slowOffsetPlusStartAddr = latchData(rSlowOffsetPlusStartAddr);
    m_fastStride = latchData(rFastStride);
    m_fastStrideMul = latchData(rFastStrideMul);
    m_cmdMulFastStride = latchData(rCmdMulFastStride);
    m_fastTopCmds = latchData(rFastTopCmds);
    m_fastLastCmdSize = latchData(rFastLastCmdSize);

    switch (m_mode) {
    case LINEAR1D:
        check1D();
        break;
    case STRIDED2D:
        break;
    case BLOCKING3D:
        check3D();
        break;
    default:
        throwUnknownSimulationMode();
    }
    std::cout << "Address Generator " << getName() << " reset. CmdSize: " << m_cmdSize
              << " Enabled: " << m_enableMask << std::endl;
}

void AddressGeneratorSync::check1D() const
{
    // With no wrap inside the block, a command never covers more than the whole block. check3D
    // runs this same check for 3D.
    if (m_cmdSize > m_blockSizeX)
        SIM_THROW(SimException(std::string("CmdSize must not be greater than BlockSize_X \n")));
}

void AddressGeneratorSync::checkStartMultiple(RegisterSlot start, int64_t stride, char axis) const
{
    // A zero stride is logged and accepted here; reset has already given that axis a start index
    // of 0.
    if (stride == 0) {
        std::cout << getName() << " ADDRESS GENERATOR SETUP ERROR:  STRIDE " << axis << " == 0" << std::endl;
        return;
    }
    if (uint64_t(latchSigned(start)) % uint64_t(stride) != 0) {
        std::cout << getName() << " ERROR: Start_" << axis << "_Addr must be a int multiple of Stride_" << axis
                  << std::endl;
        SIM_THROW(SimException(boost::format("Start_%1%_Addr must be a int multiple of Stride_%1% \n") % axis));
    }
}

void AddressGeneratorSync::check3D() const
{
    check1D();
    if (m_blockSizeX > 1023)
        SIM_THROW(SimException(std::string("BlockSize_X must be less than 1024 \n")));
    if (m_blockSizeY > 1023)
        SIM_THROW(SimException(std::string("BlockSize_Y must be less than 1024 \n")));
    if (m_blockSizeZ > 4095)
        SIM_THROW(SimException(std::string("BlockSize_Z must be less than 4096 \n")));
    checkStartMultiple(rStartY, m_strideY, 'Y');
    checkStartMultiple(rStartZ, m_strideZ, 'Z');
    // A wrap that takes every row (plane) away leaves an index modulo 0.
    if (m_blockSizeY != 0 && m_rowModulus == 0)
        SIM_THROW(SimException(boost::format("%1%: Wrap_Y leaves no row to walk (row modulus 0) \n") % getName()));
    // An empty dimension is exempt because run3DCycle returns before it reaches that modulus.
    if (m_blockSizeZ != 0 && m_planeModulus == 0)
        SIM_THROW(SimException(boost::format("%1%: Wrap_Z leaves no plane to walk (plane modulus 0) \n")
                               % getName()));
}

bool AddressGeneratorSync::isStalled() const
{
    // Mask bits at and above m_numStreams are ignored. A stalled output of a disabled stream does
    // not hold back the others.
    for (int i = 0; i < m_numStreams; ++i)
        if (((m_enableMask >> i) & 1) && isPushOutputStalled(m_outputPorts[std::size_t(i)]))
            return true;
    return false;
}

void AddressGeneratorSync::writeOutputCommand(uint64_t bursts, int tag, uint64_t address, int increment)
{
    const MemoryControllerCommand& format = *m_config->getCommandFormat();
    // Every enabled stream gets the same command except for its own offset. The increment goes in
    // as the 32-bit image of the int.
    for (int i = 0; i < m_numStreams; ++i)
        if ((m_enableMask >> i) & 1)
            pushOutput(m_outputPorts[std::size_t(i)],
                       format.makeCommand(uint32_t(tag), 1, uint8_t(m_numStreams), uint64_t(uint32_t(increment)),
                                          bursts, address + m_offsets[std::size_t(i)]));
}

bool AddressGeneratorSync::runCycle()
{
    // This order keeps idle or finished generators from querying their outputs. A stall returns
    // false without touching the walk state, so the same command comes out on a later cycle.
    if (m_enableMask == 0 || m_done)
        return false;
    if (isStalled())
        return false;
    // Reached with a command size of 0 and a nonzero mask, since reset skipped its checks; no
    // command is emitted.
    if (m_cmdSize == 0)
        return false;
    switch (m_mode) {
    case LINEAR1D:
        run1DCycle();
        break;
    case STRIDED2D:
        run2DCycle();
        break;
    case BLOCKING3D:
        run3DCycle();
        break;
    default:
        throwUnknownSimulationMode();
    }
    return true;
}

// Example: Wrap_X 100, a 96, 10 bursts left, command size 8. Room is 4 and neither the command nor
// the rest fits, so 4 bursts go out at 96 and the range goes on at 0. The next call covers min(8,
// 6) = 6 bursts from 0, ending at 6.
void AddressGeneratorSync::xStep(uint64_t a, uint64_t r, uint64_t& first, uint64_t& count, uint64_t& next) const
{
    uint64_t room = uint64_t(m_wrapX) - a;
    // At the wrap address itself the range goes on at 0: a command of no
    // bursts would read as a flag command and the walk would not advance.
    if (room == 0 && a != 0) {
        a = 0;
        room = uint64_t(m_wrapX);
    }
    first = a;
    // A room of 0 here can only mean Wrap_X is 0 and a is 0: there is no wrap, just the command
    // size or the rest.
    if (room == 0 || m_cmdSize <= room || r <= room) {
        count = std::min(m_cmdSize, r);
        next = a + count;
    } else {
        count = room;
        next = 0;
    }
}

uint64_t AddressGeneratorSync::limitAddress(uint64_t address, const char* walk) const
{
    if (address <= kAddressLimit)
        return address;
    std::cout << "Warning: Address generated by " << walk << " " << getName() << " needs more than " << 27
              << " bits: " << address << ". New address: " << (address & kAddressLimit) << std::endl;
    return address & kAddressLimit;
}

void AddressGeneratorSync::run1DCycle()
{
    // A fresh range loads Start_X and BlockSize_X. A block of 0 finishes without any command, yet
    // runCycle still reports the cycle as used.
    if (m_xRemaining == 0) {
        m_xRemaining = m_blockSizeX;
        m_xAddress = m_startX;
        if (m_blockSizeX == 0) {
            m_done = true;
            return;
        }
    }
    uint64_t first, count, next;
    xStep(m_xAddress, m_xRemaining, first, count, next);
    // The walk goes on from the masked address, so after an overflow the next command starts at
    // the low 27 bits.
    m_xAddress = limitAddress(next, "1D");
    m_xRemaining -= count;
    // Example: BlockSize_X 20, command size 8, Start_X 0, Wrap_X 0. Three cycles emit 8, 8 and 4
    // bursts at 0, 8 and 16, and only the third is tagged and sets m_done.
    writeOutputCommand(count, m_xRemaining == 0 ? 1 : 0, first, 1);
    m_done = m_xRemaining == 0;
}

void AddressGeneratorSync::run3DCycle()
{
    // Done once the last row of the last plane is through; a zero-sized
    // dimension runs its counters through without a command.
    auto finish = [this] {
        m_done = m_xRemaining == 0 && m_yCount >= m_blockSizeY && m_zCount >= m_blockSizeZ;
    };
    // After reset m_zCount equals BlockSize_Z, so the first cycle restarts the plane count. With
    // BlockSize_Z 0, finish then sets m_done at once.
    if (m_zCount >= m_blockSizeZ) {
        m_zCount = 0;
        if (m_blockSizeZ == 0)
            return finish();
    }
    if (m_yCount >= m_blockSizeY) {
        m_yCount = 0;
        // An empty Y dimension still counts one plane per cycle, so BlockSize_Z cycles pass
        // without commands before finish sets m_done.
        if (m_blockSizeY == 0) {
            ++m_zCount;
            return finish();
        }
    }
    bool rowFinished = false;
    if (m_xRemaining == 0) {
        m_xRemaining = m_blockSizeX;
        m_xAddress = m_startX;
        // BlockSize_X 0 walks no X range, but the row and plane counters below still step.
        rowFinished = m_blockSizeX == 0;
    }
    if (!rowFinished) {
        // A row is walked, so neither dimension is empty: a modulus of 0 is
        // one that the reset refused, and leaves no index to walk.
        if (m_rowModulus == 0 || m_planeModulus == 0) {
            m_done = true;
            return;
        }
        m_yIndex = (m_yCount + m_startYIndex) % m_rowModulus;
        m_zIndex = (m_zCount + m_startZIndex) % m_planeModulus;
        uint64_t first, count, next;
        xStep(m_xAddress, m_xRemaining, first, count, next);
        // The X part comes from xStep, so Wrap_X wraps only the column; rows and planes add their
        // index times the stride. For example, x 4, row index 3, Stride_Y 32 and plane 0 give 4 +
        // 96 = 100. m_xAddress itself is not masked.
        const uint64_t address =
            limitAddress(first + m_zIndex * uint64_t(m_strideZ) + m_yIndex * uint64_t(m_strideY), "3D");
        m_xAddress = next;
        m_xRemaining -= count;
        // Only the final command of the last row of the last plane is tagged.
        const bool last = m_xRemaining == 0 && m_yCount == m_blockSizeY - 1 && m_zCount == m_blockSizeZ - 1;
        writeOutputCommand(count, last ? 1 : 0, address, 1);
        if (m_xRemaining != 0)
            return;
    }
    // Example: BlockSize_X 8, command size 8, BlockSize_Y 2, BlockSize_Z 1. Cycle one emits row 0
    // untagged and leaves m_yCount at 1. Cycle two emits row 1 tagged, and m_yCount 2 with
    // m_zCount 1 lets finish set m_done.
    ++m_yCount;
    if (m_yCount < m_blockSizeY)
        return;
    ++m_zCount;
    finish();
}

// Example: Slow_Top 2 and Fast_Top_CMDs 3 give six commands, two rows of three. Each row's third
// command uses Fast_LastCMD_Size, and only the sixth is tagged.
void AddressGeneratorSync::run2DCycle()
{
    const uint64_t slowCount = m_slowCount.toUInt64();
    // A slow count of 0 starts a pass. The address restarts at Slow_Offset_plus_Start_Addr when
    // the fast count is also 0, and the slow count reloads from Slow_Top.
    if (slowCount == 0) {
        if (m_fastCount.toUInt64() == 0)
            m_address = m_slowOffsetPlusStartAddr;
        m_slowCount = m_slowTop;
    }
    if (m_slowCount.toUInt64() > 0 && m_fastCount.toUInt64() == 0)
        m_fastCount = m_fastTopCmds;

    uint64_t bursts = m_cmdSize;
    int tag = 0;
    // A row's last command has its own burst count and does not add the fast stride, because the
    // row end adds the slow stride instead.
    const bool lastOfRow = m_fastCount.toUInt64() == 1;
    if (lastOfRow) {
        bursts = m_fastLastCmdSize.toUInt64();
        tag = m_slowCount.toUInt64() == 1 ? 1 : 0;
    }
    // Increment code: bit 7 from _Fast_Stride_MUL, bits 0 to 6 from _Fast_Stride. MUL 1 and stride
    // 5 give 133.
    const int increment = int(m_fastStrideMul.toUInt64() * 128 + (m_fastStride.toUInt64() & 0x7F));
    writeOutputCommand(bursts, tag, m_address.toUInt64(), increment);
    if (!lastOfRow)
        m_address += m_cmdMulFastStride;
    --m_fastCount;
    if (m_slowCount.toUInt64() > 0 && m_fastCount.toUInt64() == 0) {
        // At a row end the slow stride is added. When the slow count equals _Slow_Top_Wrap, the
        // address jumps back to _Start_Addr instead.
        m_address += m_slowStrideModified;
        if (m_slowCount == m_slowTopWrap)
            m_address = m_startAddr;
        --m_slowCount;
    }
    m_done = m_slowCount.toUInt64() == 0 && m_fastCount.toUInt64() == 0;
}

} // namespace kelvrasim
