/*
 * Resolves the simulated memory of one card from a parameter record, the environment and per-board
 * defaults. The constructor checks the board and burst and derives the bus words per burst. It
 * then resolves the DRAM size, which may narrow the stream FIFO width for compatibility mode,
 * before the backing file, and finally sizes the command word's burst-count field from the stream
 * FIFO depth. The two factories fill a record with fixed depths and an unset size and file and
 * hand it to defaultConfig, which builds one configuration per process under a mutex and refuses
 * later records that do not match it.
 */
#include "sim/memctl/MemoryControllerConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <vector>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include "sim/SimException.h"
#include "sim/memctl/MemoryControllerRAM.h"

namespace kelvrasim {

namespace {

const char* const kRamSizeVariable = "QORRAMSIZE";
const char* const kRamFileVariable = "QORRAMFILE";
const uint64_t kLarchDefaultRamSize = 0x300000000ull;
const uint64_t kRowanDefaultRamSize = 0x600000000ull;
const uint32_t kLarchBusWidth = 384;
const uint32_t kRowanBusWidth = 1536;
// Both FIFO depths of a Larch factory record and the stream depth of a Rowan one.
const uint64_t kFactoryFifoDepth = 512;

// The process-wide default configuration of the factories and the lock
// that keeps two threads building designs from making two of them.
std::mutex g_defaultMutex;
// Set once by defaultConfig, on its first successful construction, and touched only under
// g_defaultMutex.
MemoryControllerConfigPtr g_cachedDefaultConfig;

// [[noreturn]] lets the switches that end in these calls omit a return after their default case.
[[noreturn]] void throwUnknownBoardType() { SIM_THROW(SimException(std::string("Unknown board type \n"))); }

[[noreturn]] void throwUnknownBurstSize() { SIM_THROW(SimException(std::string("Unknown burst size\n"))); }

// The bits of one burst for a burst code.
uint64_t burstBits(int code)
{
    switch (code) {
    case bs768:
        return 768;
    case bs1536:
        return 1536;
    case bs3072:
        return 3072;
    default:
        throwUnknownBurstSize();
    }
}

} // namespace

EnumMemCheckLevel intToMCL(uint32_t code)
{
    // Not the identity: code 2 maps to mclECC, whose value is 8.
    switch (code) {
    case 0:
        return mclNone;
    case 1:
        return mclParity;
    case 2:
        return mclECC;
    default:
        SIM_THROW(SimException(std::string("Unknown Parity/ECC level configuration.")));
    }
}

MemoryControllerConfig::MemoryControllerConfig(const MemoryControllerConfigParams& params)
    : m_boardType(params.boardType),
      m_streamFifo{params.boardType == btLarch ? kLarchBusWidth : kRowanBusWidth, params.streamFifoDepth},
      m_burstWordSize(1), m_commandFifoDepth(params.commandFifoDepth), m_commandWidth(64),
      m_ramFile(params.ramFile), m_ramSize(params.ramSize), m_wordWidth(params.wordWidth),
      m_memCheckLevel(params.memCheckLevel), m_larchCompatMode(params.larchCompatMode)
{
    // The stream FIFO initializer has already taken the Rowan width for any type that is not
    // Larch; this check refuses such values before anything else uses them.
    if (m_boardType != btLarch && m_boardType != btRowan)
        throwUnknownBoardType();
    if (m_boardType == btLarch && params.burstSize != bs768)
        SIM_THROW(SimException(std::string("Invalid burst size for Larch \n")));
    if (m_boardType == btRowan && params.burstSize == bs768)
        SIM_THROW(SimException(std::string("Invalid burst size for Rowan \n")));
    if (params.reservedMode == 1)
        SIM_THROW(SimException(std::string("Not implemented.\n")));

    // Counted in words of the board's own bus, before any narrowing.
    m_burstWordSize = burstBits(params.burstSize) / m_streamFifo.width;

    // Passes the board's own width because resolveRAMSize overwrites m_streamFifo.width in
    // compatibility mode and still needs the old value for its divisor.
    resolveRAMSize(m_streamFifo.width);
    resolveRAMFile();

    // The burst-count field holds up to a FIFO of bursts; depths 0 and 1
    // wrap to the full 8 bits.
    const uint32_t depthBits = getNumberOfBitsToEncodeValue(uint32_t(params.streamFifoDepth));
    // Examples: depth 512 gives 9 - 1 = 8 bits; depth 1024 gives 9, capped to 8; depth 16 gives 3
    // bits, counting up to 7. The depth is cut to 32 bits first.
    uint32_t sizeBits = depthBits - 1;
    if (sizeBits > 8)
        sizeBits = 8;
    m_commandFormat = boost::make_shared<MemoryControllerCommand>(sizeBits, 27, 8);
}

void MemoryControllerConfig::resolveRAMSize(uint64_t busWidth)
{
    // Only a size of 0 consults the environment; a size given in the record is kept, though
    // compatibility mode still divides it below.
    if (m_ramSize == 0) {
        const char* text = std::getenv(kRamSizeVariable);
        int64_t size = 0;
        if (!text) {
            std::cout << "No value in " << kRamSizeVariable << ". Using default." << std::endl;
        } else {
            // strtoll reads a leading decimal number, so "12abc" gives 12, and text without digits
            // gives 0, which falls back to the default.
            size = std::strtoll(text, nullptr, 10);
            if (size <= 0)
                std::cout << "Invalid value in " << kRamSizeVariable << '(' << text << "). Using default."
                          << std::endl;
        }
        if (size > 0)
            m_ramSize = uint64_t(size);
        else
            m_ramSize = m_boardType == btLarch ? kLarchDefaultRamSize : kRowanDefaultRamSize;
    }
    std::cout << "Simulation DRAM size: " << m_ramSize << " bytes" << std::endl;

    if (m_larchCompatMode) {
        m_streamFifo.width = kLarchBusWidth;
        std::cout << "Activating LarchCompatMode with a burst size of " << m_burstWordSize << " * "
                  << kLarchBusWidth << " bits." << std::endl;
        // The narrower bus reaches the same share of every burst address.
        m_ramSize /= busWidth / kLarchBusWidth;
        std::cout << "New DRAM size due to LarchCompatMode " << m_ramSize << " bytes." << std::endl;
    }
}

void MemoryControllerConfig::resolveRAMFile()
{
    // Priority: the record's file, then QORRAMFILE, then a new temporary file.
    if (m_ramFile.empty()) {
        const char* named = std::getenv(kRamFileVariable);
        if (named)
            m_ramFile = named;
    }
    if (m_ramFile.empty()) {
        m_ramFile = createTempFile();
        std::cout << kRamFileVariable << " not set. Using: " << m_ramFile << std::endl;
    } else {
        // A kept image is never opened through a link: refused here already
        // rather than accepted for its target and refused by the image.
        MemoryControllerRAM::refuseKeptLink(m_ramFile);
        struct stat status;
        // A regular file is kept with its contents; any other kind of path, such as a directory,
        // is replaced by a temporary file.
        if (::stat(m_ramFile.c_str(), &status) == 0) {
            if (!S_ISREG(status.st_mode)) {
                std::cout << "Not a file: " << m_ramFile << ". Using default: " << std::flush;
                m_ramFile = createTempFile();
                std::cout << m_ramFile << std::endl;
            }
        } else if (errno == ENOENT) {
            std::cout << "Creating " << m_ramFile << std::endl;
            // Exclusive and without following a link: a name that appears
            // meanwhile is not ours to take over.
            const int fd = ::open(m_ramFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            // Any failure throws, including a name that appeared between stat and open; on success
            // the descriptor is closed at once, since only the file's existence matters.
            if (fd < 0)
                SIM_THROW(SimException(boost::format("Cannot create file: %1%\n") % m_ramFile));
            ::close(fd);
        } else {
            std::cout << "Failed to access " << m_ramFile << ". Using default: " << std::flush;
            m_ramFile = createTempFile();
            std::cout << m_ramFile << std::endl;
        }
    }
    std::cout << "Simulation DRAM file: " << m_ramFile << std::endl;
}

uint32_t MemoryControllerConfig::getMaxMemoryBurstWordSize(EnumBoardType type)
{
    if (type != btLarch && type != btRowan)
        throwUnknownBoardType();
    return 2;
}

uint32_t MemoryControllerConfig::getMaxMemoryBurstWordSize() const { return getMaxMemoryBurstWordSize(m_boardType); }

uint32_t MemoryControllerConfig::getMaxMemoryBusBitWidth(EnumBoardType type)
{
    switch (type) {
    case btLarch:
        return kLarchBusWidth;
    case btRowan:
        return kRowanBusWidth;
    default:
        throwUnknownBoardType();
    }
}

uint32_t MemoryControllerConfig::getMaxMemoryBusBitWidth() const { return getMaxMemoryBusBitWidth(m_boardType); }

bool MemoryControllerConfig::equals(const MemoryControllerConfigParams& params) const
{
    // Maps the burst code to the bus words per burst it would give: bs1536 to 1, bs768 and bs3072
    // to 2, so this comparison alone cannot tell bs768 from bs3072.
    bool burstAgrees = false;
    switch (params.burstSize) {
    case bs1536:
        burstAgrees = m_burstWordSize == 1;
        break;
    case bs768:
    case bs3072:
        burstAgrees = m_burstWordSize == 2;
        break;
    default:
        throwUnknownBurstSize();
    }
    // Size and file are compared with the resolved values, so a record that names the size from
    // QORRAMSIZE or the temporary path chosen still matches. In compatibility mode the resolved
    // size is the divided one.
    return params.boardType == m_boardType && (params.ramSize == 0 || params.ramSize == m_ramSize)
           && (params.ramFile.empty() || params.ramFile == m_ramFile) && params.wordWidth == m_wordWidth
           && params.memCheckLevel == m_memCheckLevel && params.larchCompatMode == m_larchCompatMode
           && params.commandFifoDepth == m_commandFifoDepth && params.streamFifoDepth == m_streamFifo.depth
           && burstAgrees;
}

uint32_t MemoryControllerConfig::getNumberOfBitsToEncodeValue(uint32_t v)
{
    // The de Bruijn multiply-and-lookup base-2 logarithm: smearing the top
    // bit down makes v one less than a power of two, whose product with
    // the sequence has a unique top five bits.
    static const uint32_t kPositions[32] = {0, 9,  1,  10, 13, 21, 2,  29, 11, 14, 16, 18, 22, 25, 3, 30,
                                            8, 12, 20, 28, 15, 17, 24, 7,  19, 27, 23, 6,  26, 5,  4, 31};
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    // Smearing turns every value from 4 (100) to 7 (111) into 7, so they share one lookup and one
    // result; v = 0 stays 0.
    return kPositions[uint32_t(v * 0x07C4ACDDu) >> 27];
}

std::string MemoryControllerConfig::createTempFile()
{
    std::string path = "/tmp/qor-sim-memory.mmap.XXXXXX";
    // mkostemp rewrites the trailing XXXXXX in place, so it is given a writable NUL-terminated
    // copy of the pattern.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        SIM_THROW(SimException(std::string("Cannot create file in /tmp (mkstemp failed).")));
    ::close(fd);
    return std::string(name.data());
}

MemoryControllerConfigPtr MemoryControllerConfig::defaultConfig(const MemoryControllerConfigParams& params)
{
    // The lock is held through construction, so a second thread waits and then compares its record
    // with the finished object. A constructor that throws leaves the cache empty for the next
    // call.
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    if (!g_cachedDefaultConfig)
        g_cachedDefaultConfig = boost::make_shared<MemoryControllerConfig>(params);
    else if (!g_cachedDefaultConfig->equals(params))
        SIM_THROW(SimException(std::string("Default Memory Configuration does not match.")));
    return g_cachedDefaultConfig;
}

MemoryControllerConfigPtr MemoryControllerConfig::getLarchConfig(int, uint32_t wordWidth, uint32_t checkLevel,
                                                                 uint32_t compat)
{
    // Size 0 and an empty file leave both to the environment or the defaults; the reserved mode is
    // 0.
    const MemoryControllerConfigParams params = {
        btLarch, bs768, 0, std::string(), 0, wordWidth, intToMCL(checkLevel), compat != 0, kFactoryFifoDepth,
        kFactoryFifoDepth};
    return defaultConfig(params);
}

MemoryControllerConfigPtr MemoryControllerConfig::getRowanConfig(int burstLength, uint32_t wordWidth,
                                                                 uint32_t checkLevel, uint32_t compat,
                                                                 uint32_t commandFifoDepth)
{
    // Burst length 4 maps to 1536-bit bursts and 8 to 3072-bit ones; any other length throws
    // before a record is made.
    EnumBurstSize burst;
    if (burstLength == 4)
        burst = bs1536;
    else if (burstLength == 8)
        burst = bs3072;
    else
        SIM_THROW(SimException(std::string("Invalid burst size for ROWAN board.")));
    // Unlike in the Larch factory, compatibility mode needs compat to be exactly 1, and the
    // command FIFO depth comes from the caller.
    const MemoryControllerConfigParams params = {
        btRowan, burst, 0, std::string(), 0, wordWidth, intToMCL(checkLevel), compat == 1, commandFifoDepth,
        kFactoryFifoDepth};
    return defaultConfig(params);
}

} // namespace kelvrasim
