#ifndef KELVRASIM_MEMCTL_MEMORYCONTROLLERCONFIG_H
#define KELVRASIM_MEMCTL_MEMORYCONTROLLERCONFIG_H

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "sim/memctl/FifoConfig.h"
#include "sim/memctl/MemoryControllerCommand.h"

namespace kelvrasim {

// The card family: it fixes the memory bus width. The fixed underlying
// type makes any int a caller converts a value the checks can refuse.
enum EnumBoardType : int {
    btLarch = 0, // 384-bit memory bus
    btRowan = 1  // 1536-bit memory bus
};

// The size of one burst in bits, whatever the bus width: Larch boards
// allow only 768, Rowan boards 1536 and 3072.
enum EnumBurstSize { bs768 = 0, bs1536 = 1, bs3072 = 2 };

// Check bits per memory word.
enum EnumMemCheckLevel { mclNone = 0, mclParity = 1, mclECC = 8 };

// The check level of a factory's code: 0 none, 1 parity, 2 ECC.
// Throws: SimException "Unknown Parity/ECC level configuration." for any
// other code.
EnumMemCheckLevel intToMCL(uint32_t code);

// What a design asks of its memory. A size of 0 and an empty file leave
// the choice to the environment ("QORRAMSIZE", "QORRAMFILE") or to the
// defaults.
struct MemoryControllerConfigParams {
    EnumBoardType boardType;
    EnumBurstSize burstSize;
    uint64_t ramSize;
    std::string ramFile;
    int32_t reservedMode;
    uint32_t wordWidth;
    EnumMemCheckLevel memCheckLevel;
    bool larchCompatMode;
    uint64_t commandFifoDepth;
    uint64_t streamFifoDepth;
};

class MemoryControllerConfig;
typedef boost::shared_ptr<MemoryControllerConfig> MemoryControllerConfigPtr;

// The simulated memory of one card: board type, memory bus width, bus
// words per burst, the size of the simulated DRAM and the file that backs
// it, the FIFO depths, the memory word with its check bits and the field
// widths of the command word. Every block of the memory-controller model
// shares one through a MemoryControllerConfigPtr; it is complete when its
// constructor returns and never changes, so any thread may read it.
class MemoryControllerConfig {
public:
    // Resolves the configuration: the DRAM size from the parameters, else
    // "QORRAMSIZE" (decimal; a value not above 0 is reported and ignored),
    // else 12 GiB (Larch) or 24 GiB (Rowan), divided by 4 for a Rowan
    // board in Larch compatibility mode; the DRAM file from the parameters,
    // else "QORRAMFILE", else a new temporary file, creating a named file
    // that does not exist. Reports every choice on standard output.
    // Throws: SimException "Unknown board type \n", "Invalid burst size for
    // Larch \n", "Invalid burst size for Rowan \n", "Not implemented.\n"
    // (reservedMode 1), "Unknown burst size\n", "Cannot create file: <path>
    // \n", "Cannot create file in /tmp (mkstemp failed)." and, with
    // "QORRAMKEEP", the image's refusal of a file named through a symbolic
    // link (MemoryControllerRAM::refuseKeptLink); a file made before the
    // failure stays.
    explicit MemoryControllerConfig(const MemoryControllerConfigParams& params);

    MemoryControllerConfig(const MemoryControllerConfig&) = delete;
    MemoryControllerConfig& operator=(const MemoryControllerConfig&) = delete;

    EnumBoardType getBoardType() const { return m_boardType; }
    // The memory bus width in bits: the word width of every stream FIFO.
    uint64_t getStreamFIFOBitWidth() const { return m_streamFifo.width; }
    const FifoConfig& getStreamFIFOConfig() const { return m_streamFifo; }
    // Width: the command word's 64 bits; depth: the command FIFO depth.
    FifoConfig getCommandFIFOConfig() const { return FifoConfig{m_commandWidth, m_commandFifoDepth}; }
    // Bus words per burst.
    uint64_t getBurstWordSize() const { return m_burstWordSize; }
    const MemoryControllerCommandPtr& getCommandFormat() const { return m_commandFormat; }
    uint64_t getRAMSize() const { return m_ramSize; }
    const std::string& getRAMFile() const { return m_ramFile; }
    uint32_t getWordWidth() const { return m_wordWidth; }
    EnumMemCheckLevel getMemCheckLevel() const { return m_memCheckLevel; }
    bool isLarchCompatMode() const { return m_larchCompatMode; }

    // The largest number of bus words per burst of the board type: 2.
    // Throws: SimException "Unknown board type \n" for another type.
    static uint32_t getMaxMemoryBurstWordSize(EnumBoardType type);
    uint32_t getMaxMemoryBurstWordSize() const;
    // The bus width of the board type: 384 (Larch) or 1536 (Rowan); the
    // member form keeps 1536 on Rowan in compatibility mode.
    // Throws: SimException "Unknown board type \n" for another type.
    static uint32_t getMaxMemoryBusBitWidth(EnumBoardType type);
    uint32_t getMaxMemoryBusBitWidth() const;

    // Whether this configuration satisfies the record: equal board type,
    // word width, check level, compatibility mode and FIFO depths, a size
    // and a file that are unset or equal to the resolved ones, and a burst
    // code that agrees with the burst word size.
    // Throws: SimException "Unknown burst size\n" for a burst code other
    // than 0, 1 or 2.
    bool equals(const MemoryControllerConfigParams& params) const;

    // floor(log2 v); 0 for v = 0 and v = 1.
    static uint32_t getNumberOfBitsToEncodeValue(uint32_t v);

    // Makes a new empty file "/tmp/qor-sim-memory.mmap.XXXXXX" (mode 0600)
    // and returns its path; the file stays.
    // Throws: SimException "Cannot create file in /tmp (mkstemp failed)."
    static std::string createTempFile();

    // The process-wide default configuration of a Larch board (burst code
    // 0, FIFO depths 512; compatibility mode for any non-zero compat). The
    // first call of either factory makes it; later calls return the same
    // object when their record matches it. The first argument is not used.
    // Throws: SimException "Unknown Parity/ECC level configuration.",
    // "Default Memory Configuration does not match." and the constructor's
    // failures.
    static MemoryControllerConfigPtr getLarchConfig(int unused, uint32_t wordWidth, uint32_t checkLevel,
                                                   uint32_t compat);
    // The same for a Rowan board: burst length 4 (1536-bit bursts) or 8
    // (3072-bit bursts), compatibility mode for compat 1 exactly.
    // Throws: SimException "Invalid burst size for ROWAN board." and as
    // getLarchConfig.
    static MemoryControllerConfigPtr getRowanConfig(int burstLength, uint32_t wordWidth, uint32_t checkLevel,
                                                   uint32_t compat, uint32_t commandFifoDepth);

private:
    // The cached default, made from the record on the first call.
    static MemoryControllerConfigPtr defaultConfig(const MemoryControllerConfigParams& params);
    void resolveRAMSize(uint64_t busWidth);
    void resolveRAMFile();

    EnumBoardType m_boardType;
    FifoConfig m_streamFifo;
    uint64_t m_burstWordSize;
    uint64_t m_commandFifoDepth;
    uint64_t m_commandWidth;
    MemoryControllerCommandPtr m_commandFormat;
    std::string m_ramFile;
    uint64_t m_ramSize;
    uint32_t m_wordWidth;
    EnumMemCheckLevel m_memCheckLevel;
    bool m_larchCompatMode;
};

} // namespace kelvrasim

#endif
