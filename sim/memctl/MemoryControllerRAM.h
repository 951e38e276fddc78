#ifndef KELVRASIM_MEMCTL_MEMORYCONTROLLERRAM_H
#define KELVRASIM_MEMCTL_MEMORYCONTROLLERRAM_H

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "sim/DynamicVarUInt.h"

namespace kelvrasim {

// The DRAM of a simulated card as the data streams see it: whole bursts
// read and written by burst address.
class MemoryControllerRAMInterface {
public:
    virtual ~MemoryControllerRAMInterface() {}
    // The burst at the burst address, a word of burstSize bits.
    virtual Data read(uint64_t address, uint64_t burstSize) const = 0;
    // Stores the burst (a word of burstSize bits) at the burst address.
    virtual void write(uint64_t address, uint64_t burstSize, Data data) = 0;
};

typedef boost::shared_ptr<MemoryControllerRAMInterface> MemoryControllerRAMInterfacePtr;

// The DRAM image: a file of the image size mapped shared, so that the file
// holds the DRAM content while the simulation runs. Burst b occupies bytes
// b * burstSize / 8 on; bits 64i .. 64i + 63 of a burst are the
// little-endian 64-bit word at byte 8i of it. No header; a new image reads
// as zero and takes no disk space until written.
//
// Unless "QORRAMKEEP" is set to a non-empty value, the image starts empty
// (an old file of that name is removed first) and its name leaves the
// directory as soon as the mapping exists; with it, the file and its
// content are kept from run to run.
//
// Used by the simulation thread only (the streams run inside the memory
// controller's cycle); the process-wide access counters of the progress
// marks are atomic, since several designs may share a process.
class MemoryControllerRAM : public MemoryControllerRAMInterface {
public:
    // Opens, sizes and maps the file of the path. Prints what happens to
    // the file name (twice, see UnlinkRAMFile). Without "QORRAMKEEP" the
    // file is made anew, exclusively; with it an existing file is opened
    // only when it is a regular file of this user and not a link. When a
    // later step fails, the descriptor is closed and a file this call made
    // is removed again (unless kept).
    // Throws: SimException "RAM burst size <bits> is not a positive
    // multiple of 64 bits that a word can hold\n", "RAM size must be
    // multiple of burst size (<bits> bits)\n", "No filename given!",
    // "Cannot create file: <path>\n", the link refusal of
    // refuseKeptLink, "RAM file <path> is not a regular file of this
    // user\n", "Cannot set size (<size>) of file: <path>\n"
    // and "MMAP failed.\n".
    MemoryControllerRAM(uint64_t imageSize, uint64_t burstSize, std::string imageFile);
    // Unmaps the image, closes the file and prints and applies the final
    // UnlinkRAMFile.
    ~MemoryControllerRAM() override;

    MemoryControllerRAM(const MemoryControllerRAM&) = delete;
    MemoryControllerRAM& operator=(const MemoryControllerRAM&) = delete;

    // With "QORRAMKEEP", refuses a path whose last component is a symbolic
    // link: a kept image is opened only as the regular file itself, so the
    // configuration that chooses the file and the image that opens it
    // apply this one check.
    // Throws: SimException "RAM file <path> is a symbolic link; QORRAMKEEP
    // keeps only a regular file named by its own path\n".
    static void refuseKeptLink(const std::string& path);

    // The burst of burstSize bits at the burst address, whose bytes start
    // at address * burstSize / 8. Every 500th read of the process prints
    // "r" (without a line end).
    // Throws: SimException "RAM read-access out of bounds: <byte offset of
    // the first word outside>\n" when the burst does not lie inside the
    // image, and the burst-size failure of the constructor.
    Data read(uint64_t address, uint64_t burstSize) const override;
    // Stores the burst; every 500th write of the process prints "w". A
    // burst that does not lie wholly inside the image stores nothing.
    // Throws: SimException "RAM write-access out of bounds: <memory
    // address of the first word outside>\n", "RAM burst of <bits> bits
    // given for a burst size of <bits>\n", and the burst-size failure of
    // the constructor.
    void write(uint64_t address, uint64_t burstSize, Data data) override;

    // Without "QORRAMKEEP": prints "Will delete RAM file <path> (set
    // QORRAMKEEP in order to keep it.)" ("Deleting RAM file ..." once the
    // destructor runs) and removes the name; once the file has been
    // opened, only while the name still refers to that file ("Unlink of
    // <path> skipped: the name no longer refers to this RAM file." else).
    // A failed removal is reported ("Unlink of <path> failed. (ErrNo:
    // <n>)"), not thrown. With it: prints "QORRAMKEEP is defined. Will
    // keep RAM file <path>" ("... Keeping RAM file ..." from the
    // destructor) and removes nothing.
    void UnlinkRAMFile();

    uint64_t getImageSize() const { return m_imageSize; }
    uint64_t getBurstSize() const { return m_burstSize; }
    const std::string& getImageFile() const { return m_imageFile; }

private:
    // Opens the file as the keep setting asks and records its identity;
    // returns the descriptor.
    int openImageFile(bool keep);
    // Closes the descriptor of a construction that failed and removes the
    // file again when this construction made it and does not keep it.
    void abandonConstruction(bool keep);
    // The byte offset of the burst, when all of it lies inside the image;
    // else throws the out-of-bounds failure of the access.
    uint64_t burstOffset(uint64_t address, uint64_t burstSize, bool write) const;

    uint8_t* m_memory;
    uint64_t m_imageSize;
    uint64_t m_burstSize;
    int m_fd;
    bool m_mapped;
    std::string m_imageFile;
    bool m_finalUnlink;
    // Whether this object made the file, and the device and inode of the
    // file it opened (valid once m_identified is set).
    bool m_created;
    bool m_identified;
    uint64_t m_device;
    uint64_t m_inode;
};

} // namespace kelvrasim

#endif
