// The DRAM image file: where bursts land in the file (checked with plain
// file reads), bounds, the file's fate with and without "QORRAMKEEP", the
// safe handling of the file name, sparseness and the progress marks.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/memctl/MemoryControllerRAM.h"
#include "tests/sim/MessageCheck.h"
#include "tests/sim/memctl/MemctlTestSupport.h"

using namespace kelvrasim;
using namespace memctltest;

namespace {

const uint64_t kBurst = 768; // bits: two 384-bit bus words

// A burst of `bits` bits whose 64-bit word i is words[i].
Data burstOf(uint64_t bits, const std::vector<uint64_t>& words)
{
    Data burst((unsigned int)bits);
    for (std::size_t i = 0; i < words.size(); ++i)
        burst.set_bits(int(64 * i), 64, words[i]);
    return burst;
}

std::unique_ptr<MemoryControllerRAM> makeImage(uint64_t size, uint64_t burst, const std::string& path,
                                               std::string* out = nullptr)
{
    testing::internal::CaptureStdout();
    std::unique_ptr<MemoryControllerRAM> ram;
    try {
        ram.reset(new MemoryControllerRAM(size, burst, path));
    } catch (...) {
        const std::string text = testing::internal::GetCapturedStdout();
        if (out)
            *out = text;
        throw;
    }
    const std::string text = testing::internal::GetCapturedStdout();
    if (out)
        *out = text;
    return ram;
}

std::string destroy(std::unique_ptr<MemoryControllerRAM>& ram)
{
    testing::internal::CaptureStdout();
    ram.reset();
    return testing::internal::GetCapturedStdout();
}

int openDescriptors()
{
    int count = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    while (::readdir(fds))
        ++count;
    ::closedir(fds);
    return count;
}

std::string willDelete(const std::string& path)
{
    return "Will delete RAM file " + path + " (set QORRAMKEEP in order to keep it.)\n";
}

std::string willKeep(const std::string& path) { return "QORRAMKEEP is defined. Will keep RAM file " + path + "\n"; }

// Each test starts without "QORRAMKEEP" and with a directory of its own.
class MemoryControllerRAMTest : public testing::Test {
protected:
    ScopedEnv m_noKeep{"QORRAMKEEP", nullptr};
    TempDir m_dir;
};

} // namespace

TEST_F(MemoryControllerRAMTest, BurstsLandWhereTheLayoutPutsThem)
{
    ScopedEnv keep("QORRAMKEEP", "1");
    const std::string path = m_dir.path("image");
    std::mt19937_64 random(7);
    struct Placed {
        uint64_t bits, address;
        std::vector<uint64_t> words;
    };
    std::vector<Placed> placed;
    {
        std::unique_ptr<MemoryControllerRAM> ram = makeImage(3 << 20, kBurst, path);
        // Bursts of the image's own size and of others, at several
        // addresses: burst b of s bits starts at byte b * s / 8.
        for (uint64_t bits : std::vector<uint64_t>{768, 1536, 3072, 64})
            for (uint64_t address : std::vector<uint64_t>{0, 2, 7, (uint64_t(3) << 20) * 8 / bits - 1}) {
                Placed p{bits, address, {}};
                for (uint64_t i = 0; i < bits / 64; ++i)
                    p.words.push_back(random());
                ram->write(address, bits, burstOf(bits, p.words));
                // The mapping is shared: the file shows the burst at once.
                // A 768-bit burst at burst address 2 starts at byte 192.
                if (bits == 768 && address == 2) {
                    EXPECT_EQ(p.words[0], fileWord(path, 192));
                }
                EXPECT_EQ(burstOf(bits, p.words), ram->read(address, bits));
                placed.push_back(p);
            }
        destroy(ram);
    }
    // Later bursts may overlap earlier ones; check each against the file
    // as the last writer of its bytes left them.
    std::vector<uint64_t> expected((3 << 20) / 8, 0);
    std::vector<bool> written(expected.size(), false);
    for (const Placed& p : placed)
        for (uint64_t i = 0; i < p.words.size(); ++i) {
            expected[p.address * p.bits / 64 + i] = p.words[i];
            written[p.address * p.bits / 64 + i] = true;
        }
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (written[i] || i % 4096 == 0) {
            ASSERT_EQ(expected[i], fileWord(path, 8 * i)) << "word " << i;
        }
}

TEST_F(MemoryControllerRAMTest, KeptImageIsSparseUntilWritten)
{
    ScopedEnv keep("QORRAMKEEP", "yes");
    const uint64_t size = 3 << 20;
    const std::string path = m_dir.path("image");
    std::unique_ptr<MemoryControllerRAM> ram = makeImage(size, kBurst, path);
    ram->write(100, kBurst, burstOf(kBurst, {0xAB}));
    struct stat status;
    ASSERT_EQ(0, ::stat(path.c_str(), &status));
    EXPECT_EQ(off_t(size), status.st_size);
    EXPECT_EQ(0600u, status.st_mode & 07777);
    // One written burst takes a block or two, not the whole size.
    EXPECT_LT(uint64_t(status.st_blocks) * 512, size / 8);
    destroy(ram);
}

TEST_F(MemoryControllerRAMTest, RefusesAccessesOutsideTheImage)
{
    // 1536 bytes hold the 768-bit bursts 0 to 15.
    std::unique_ptr<MemoryControllerRAM> ram = makeImage(1536, kBurst, m_dir.path("image"));
    // A burst never written reads zero.
    EXPECT_EQ(Data((unsigned int)kBurst), ram->read(15, kBurst));
    ram->write(15, kBurst, burstOf(kBurst, {0x15}));
    EXPECT_EQ(0x15u, ram->read(15, kBurst).toUInt64());
    const MessageCase cases[] = {
        {"read burst 16", [&] { ram->read(16, kBurst); }, "RAM read-access out of bounds: 1536\n"},
        // 2^61 bursts of 96 bytes would wrap a 64-bit offset to 0.
        {"read a wrapping burst", [&] { ram->read(uint64_t(1) << 61, kBurst); },
         "RAM read-access out of bounds: 221360928884514619392\n"},
        // A 320-bit burst at address 38 starts inside, at byte 1520.
        {"read running past the end", [&] { ram->read(38, 320); }, "RAM read-access out of bounds: 1536\n"},
        {"burst size not of whole words", [&] { ram->read(0, 96); },
         "RAM burst size 96 is not a positive multiple of 64 bits that a word can hold\n"},
        {"burst size 0", [&] { ram->read(0, 0); },
         "RAM burst size 0 is not a positive multiple of 64 bits that a word can hold\n"},
        {"data of another width", [&] { ram->write(0, kBurst, Data(64)); },
         "RAM burst of 64 bits given for a burst size of 768\n"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
    // A refused write stores nothing, not even its words inside the image.
    for (uint64_t address : std::vector<uint64_t>{16, uint64_t(1) << 61}) {
        try {
            ram->write(address, kBurst, burstOf(kBurst, {0xEE}));
            ADD_FAILURE() << "no exception";
        } catch (const SimException& e) {
            EXPECT_EQ(0u, std::string(e.what()).find("RAM write-access out of bounds: 0x"));
        }
    }
    try {
        ram->write(38, 320, burstOf(320, std::vector<uint64_t>(5, 0xEE)));
        ADD_FAILURE() << "no exception";
    } catch (const SimException&) {
    }
    EXPECT_EQ(Data((unsigned int)kBurst), ram->read(14, kBurst));
    EXPECT_EQ(burstOf(kBurst, {0x15}), ram->read(15, kBurst));
    destroy(ram);
}

TEST_F(MemoryControllerRAMTest, RefusedConstructionLeavesNothingOpenOrBehind)
{
    const std::string path = m_dir.path("image");
    const int before = openDescriptors();
    std::string out;
    const MessageCase cases[] = {
        {"size not of whole bursts", [&] { makeImage(100, kBurst, path); },
         "RAM size must be multiple of burst size (768 bits)\n"},
        {"no file name", [&] { makeImage(1536, kBurst, ""); }, "No filename given!"},
        // 2^57 bursts of 96 bytes: more than a file can be long.
        {"size beyond a file's", [&] { makeImage(uint64_t(96) << 57, kBurst, path); },
         "Cannot set size (13835058055282163712) of file: " + path + "\n"},
        {"nothing to map", [&] { makeImage(0, kBurst, path); }, "MMAP failed.\n"},
        {"no directory", [&] { makeImage(1536, kBurst, m_dir.path("none/image"), &out); },
         "Cannot create file: " + m_dir.path("none/image") + "\n"},
    };
    for (const MessageCase& c : cases) {
        expectSimMessage(c);
        EXPECT_FALSE(fileExists(path)) << c.what;
        EXPECT_EQ(before, openDescriptors()) << c.what;
    }
    // Only the preliminary line was printed before the open failed.
    EXPECT_EQ(willDelete(m_dir.path("none/image")) + "Unlink of " + m_dir.path("none/image") + " failed. (ErrNo: 2)\n",
              out);
}

TEST_F(MemoryControllerRAMTest, WithoutKeepTheNameGoesAtOnce)
{
    ScopedEnv keep("QORRAMKEEP", "");
    const std::string path = m_dir.path("image");
    // An old image of that name is removed first: the new one starts empty.
    ASSERT_EQ(0, ::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0600)));
    ASSERT_EQ(0, ::truncate(path.c_str(), 1536));
    std::string out;
    std::unique_ptr<MemoryControllerRAM> ram = makeImage(1536, kBurst, path, &out);
    EXPECT_EQ(willDelete(path) + willDelete(path), out);
    EXPECT_FALSE(fileExists(path));
    ram->write(1, kBurst, burstOf(kBurst, {42}));
    EXPECT_EQ(42u, ram->read(1, kBurst).toUInt64());
    // The final removal finds the name gone: reported, not thrown (ENOENT).
    EXPECT_EQ("Deleting RAM file " + path + " (set QORRAMKEEP in order to keep it.)\nUnlink of " + path
                  + " failed. (ErrNo: 2)\n",
              destroy(ram));
}

TEST_F(MemoryControllerRAMTest, WithKeepTheImageSurvivesAndIsContinued)
{
    ScopedEnv keep("QORRAMKEEP", "1");
    const std::string path = m_dir.path("image");
    std::string out;
    std::unique_ptr<MemoryControllerRAM> ram = makeImage(1536, kBurst, path, &out);
    EXPECT_EQ(willKeep(path) + willKeep(path), out);
    ram->write(3, kBurst, burstOf(kBurst, {0x1111, 0x2222}));
    EXPECT_EQ("QORRAMKEEP is defined. Keeping RAM file " + path + "\n", destroy(ram));
    ASSERT_TRUE(fileExists(path));
    EXPECT_EQ(0x1111u, fileWord(path, 288));
    EXPECT_EQ(0x2222u, fileWord(path, 296));

    // A later run on the same file continues from its content; a larger
    // image reads zero beyond the old end.
    ram = makeImage(3072, kBurst, path);
    EXPECT_EQ(burstOf(kBurst, {0x1111, 0x2222}), ram->read(3, kBurst));
    EXPECT_EQ(Data((unsigned int)kBurst), ram->read(20, kBurst));
    destroy(ram);
}

TEST_F(MemoryControllerRAMTest, NeverWritesThroughALinkAtTheName)
{
    const std::string target = m_dir.path("precious");
    const std::string path = m_dir.path("image");
    ASSERT_EQ(0, ::close(::open(target.c_str(), O_CREAT | O_WRONLY, 0600)));
    ASSERT_EQ(0, ::symlink(target.c_str(), path.c_str()));
    {
        // Kept: the link is refused, saying so.
        ScopedEnv keep("QORRAMKEEP", "1");
        expectSimMessage({"link kept", [&] { makeImage(1536, kBurst, path); },
                          "RAM file " + path + " is a symbolic link; QORRAMKEEP keeps only a regular file named by its "
                                               "own path\n"});
    }
    {
        // Not kept: the link itself is removed and a new file made.
        ScopedEnv keep("QORRAMKEEP", nullptr);
        std::unique_ptr<MemoryControllerRAM> ram = makeImage(1536, kBurst, path);
        ram->write(0, kBurst, burstOf(kBurst, {9}));
        destroy(ram);
    }
    struct stat status;
    ASSERT_EQ(0, ::stat(target.c_str(), &status));
    EXPECT_EQ(0, status.st_size);
}

TEST_F(MemoryControllerRAMTest, FinalRemovalSparesAnotherFileOfTheName)
{
    const std::string path = m_dir.path("image");
    std::unique_ptr<MemoryControllerRAM> ram = makeImage(1536, kBurst, path);
    // Another simulation on the same path made its own image meanwhile.
    ASSERT_EQ(0, ::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0600)));
    EXPECT_EQ("Deleting RAM file " + path + " (set QORRAMKEEP in order to keep it.)\nUnlink of " + path
                  + " skipped: the name no longer refers to this RAM file.\n",
              destroy(ram));
    EXPECT_TRUE(fileExists(path));
}

TEST_F(MemoryControllerRAMTest, ProgressMarksEvery500Accesses)
{
    std::unique_ptr<MemoryControllerRAM> ram = makeImage(1536, kBurst, m_dir.path("image"));
    const Data burst = burstOf(kBurst, {1});
    // The counters are process-wide and may have counted already: 500
    // accesses of a kind make exactly one mark of that kind.
    testing::internal::CaptureStdout();
    for (int i = 0; i < 500; ++i)
        ram->read(0, kBurst);
    EXPECT_EQ("r", testing::internal::GetCapturedStdout());
    testing::internal::CaptureStdout();
    for (int i = 0; i < 1000; ++i)
        ram->write(0, kBurst, burst);
    EXPECT_EQ("ww", testing::internal::GetCapturedStdout());
    destroy(ram);
}
