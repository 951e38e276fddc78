#include "sim/memctl/MemoryControllerRAM.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <boost/format.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

namespace {

const char* const kKeepVariable = "QORRAMKEEP";
// Accesses between two progress marks.
const uint64_t kMarkInterval = 500;

// Counted over every image of the process: several designs may run in one.
std::atomic<uint64_t> g_reads(0);
std::atomic<uint64_t> g_writes(0);

typedef unsigned __int128 u128;

bool keepRequested()
{
    const char* keep = std::getenv(kKeepVariable);
    return keep && *keep;
}

[[noreturn]] void throwKeptLink(const std::string& path)
{
    SIM_THROW(SimException(boost::format("RAM file %1% is a symbolic link; %2% keeps only a regular file named by its "
                                         "own path\n") % path % kKeepVariable));
}

// Decimal or 0x-prefixed hexadecimal digits of a value that may exceed 64
// bits (an offset of a far burst address).
std::string digitsOf(u128 value, unsigned base)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdef"[unsigned(value % base)]);
        value /= base;
    } while (value != 0);
    return base == 16 ? "0x" + digits : digits;
}

void countAccess(std::atomic<uint64_t>& counter, char mark)
{
    if ((counter.fetch_add(1, std::memory_order_relaxed) + 1) % kMarkInterval == 0)
        std::cout << mark << std::flush;
}

// A burst size a word can hold and that consists of whole 64-bit words.
void checkBurstSize(uint64_t burstSize)
{
    if (burstSize == 0 || burstSize % 64 != 0 || burstSize > UINT_MAX)
        SIM_THROW(SimException(
            boost::format("RAM burst size %1% is not a positive multiple of 64 bits that a word can hold\n")
            % burstSize));
}

} // namespace

MemoryControllerRAM::MemoryControllerRAM(uint64_t imageSize, uint64_t burstSize, std::string imageFile)
    : m_memory(nullptr), m_imageSize(imageSize), m_burstSize(burstSize), m_fd(-1), m_mapped(false),
      m_imageFile(imageFile), m_finalUnlink(false), m_created(false), m_identified(false), m_device(0),
      m_inode(0)
{
    checkBurstSize(burstSize);
    // Compared in bytes: the burst is whole 64-bit words, and the size in
    // bits could exceed 64 bits.
    if (imageSize % (burstSize / 8) != 0)
        SIM_THROW(SimException(boost::format("RAM size must be multiple of burst size (%1% bits)\n") % burstSize));
    if (m_imageFile.empty())
        SIM_THROW(SimException(std::string("No filename given!")));

    const bool keep = keepRequested();
    UnlinkRAMFile();
    m_fd = openImageFile(keep);
    if (imageSize > uint64_t(INT64_MAX) || ::ftruncate(m_fd, off_t(imageSize)) != 0) {
        abandonConstruction(keep);
        SIM_THROW(SimException(boost::format("Cannot set size (%1%) of file: %2%\n") % imageSize % m_imageFile));
    }
    void* mapping = ::mmap(nullptr, imageSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (mapping == MAP_FAILED) {
        abandonConstruction(keep);
        SIM_THROW(SimException(std::string("MMAP failed.\n")));
    }
    m_memory = static_cast<uint8_t*>(mapping);
    m_mapped = true;
    // Without keeping, the name goes now; the descriptor and the mapping
    // hold the storage until they are released.
    UnlinkRAMFile();
}

MemoryControllerRAM::~MemoryControllerRAM()
{
    m_finalUnlink = true;
    if (m_mapped) {
        ::munmap(m_memory, m_imageSize);
        ::close(m_fd);
        UnlinkRAMFile();
    }
}

int MemoryControllerRAM::openImageFile(bool keep)
{
    // A new file is always made exclusively and never through a link: the
    // name of a removed image is known, and whatever appears under it
    // meanwhile is not ours to size and map.
    const int createFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = -1;
    if (keep) {
        fd = ::open(m_imageFile.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        // A kept image is never opened through a link, not even one that
        // took the name after the configuration checked it.
        if (fd < 0 && errno == ELOOP)
            throwKeptLink(m_imageFile);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(m_imageFile.c_str(), createFlags, 0600);
            m_created = fd >= 0;
        }
    } else {
        fd = ::open(m_imageFile.c_str(), createFlags, 0600);
        m_created = fd >= 0;
    }
    if (fd < 0)
        SIM_THROW(SimException(boost::format("Cannot create file: %1%\n") % m_imageFile));

    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(fd);
        SIM_THROW(SimException(boost::format("RAM file %1% is not a regular file of this user\n") % m_imageFile));
    }
    m_identified = true;
    m_device = status.st_dev;
    m_inode = status.st_ino;
    return fd;
}

void MemoryControllerRAM::refuseKeptLink(const std::string& path)
{
    struct stat named;
    if (keepRequested() && ::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode))
        throwKeptLink(path);
}

void MemoryControllerRAM::abandonConstruction(bool keep)
{
    ::close(m_fd);
    m_fd = -1;
    struct stat named;
    if (m_created && !keep && ::lstat(m_imageFile.c_str(), &named) == 0 && named.st_dev == m_device
        && named.st_ino == m_inode)
        ::unlink(m_imageFile.c_str());
}

void MemoryControllerRAM::UnlinkRAMFile()
{
    if (keepRequested()) {
        std::cout << kKeepVariable << (m_finalUnlink ? " is defined. Keeping RAM file " : " is defined. Will keep RAM file ")
                  << m_imageFile << std::endl;
        return;
    }
    std::cout << (m_finalUnlink ? "Deleting RAM file " : "Will delete RAM file ") << m_imageFile << " (set "
              << kKeepVariable << " in order to keep it.)" << std::endl;
    if (m_identified) {
        // Another file may have taken the name since (another simulation
        // using the same path): only the file this image opened goes.
        struct stat named;
        if (::lstat(m_imageFile.c_str(), &named) != 0) {
            std::cout << "Unlink of " << m_imageFile << " failed. (ErrNo: " << errno << ")" << std::endl;
            return;
        }
        if (named.st_dev != m_device || named.st_ino != m_inode) {
            std::cout << "Unlink of " << m_imageFile << " skipped: the name no longer refers to this RAM file."
                      << std::endl;
            return;
        }
    }
    if (::unlink(m_imageFile.c_str()) != 0)
        std::cout << "Unlink of " << m_imageFile << " failed. (ErrNo: " << errno << ")" << std::endl;
}

uint64_t MemoryControllerRAM::burstOffset(uint64_t address, uint64_t burstSize, bool write) const
{
    // In 128 bits: a far burst address must not wrap into the image.
    const u128 offset = u128(burstSize / 8) * address;
    if (offset + burstSize / 8 <= m_imageSize)
        return uint64_t(offset);
    // The image is whole 64-bit words, so a burst that starts inside it
    // first leaves it at its end.
    const u128 outside = offset < m_imageSize ? u128(m_imageSize) : offset;
    if (write)
        SIM_THROW(SimException(boost::format("RAM write-access out of bounds: %1%\n")
                               % digitsOf(u128(reinterpret_cast<uintptr_t>(m_memory)) + outside, 16)));
    SIM_THROW(SimException(boost::format("RAM read-access out of bounds: %1%\n") % digitsOf(outside, 10)));
}

Data MemoryControllerRAM::read(uint64_t address, uint64_t burstSize) const
{
    checkBurstSize(burstSize);
    countAccess(g_reads, 'r');
    const uint8_t* burst = m_memory + burstOffset(address, burstSize, false);
    Data data((unsigned int)burstSize);
    for (uint64_t i = 0; i < burstSize / 64; ++i) {
        uint64_t word;
        std::memcpy(&word, burst + 8 * i, sizeof word);
        data.set_bits(int(64 * i), 64, le64toh(word));
    }
    return data;
}

void MemoryControllerRAM::write(uint64_t address, uint64_t burstSize, Data data)
{
    checkBurstSize(burstSize);
    if (data.size() != burstSize)
        SIM_THROW(SimException(boost::format("RAM burst of %1% bits given for a burst size of %2%\n") % data.size()
                               % burstSize));
    countAccess(g_writes, 'w');
    uint8_t* burst = m_memory + burstOffset(address, burstSize, true);
    for (uint64_t i = 0; i < burstSize / 64; ++i) {
        const uint64_t word = htole64(data.get_bits(int(64 * i), 64));
        std::memcpy(burst + 8 * i, &word, sizeof word);
    }
}

} // namespace kelvrasim
