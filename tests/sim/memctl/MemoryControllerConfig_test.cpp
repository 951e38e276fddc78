// The memory configuration: its validation, the DRAM size and file it
// resolves from parameters, environment and defaults (each such test in a
// process of its own, since the factories cache one configuration per
// process and the environment is read at construction), and the shared
// default of the factories.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "sim/memctl/MemoryControllerConfig.h"
#include "sim/memctl/MemoryControllerRAM.h"
#include "tests/sim/MessageCheck.h"
#include "tests/sim/memctl/MemctlTestSupport.h"

using namespace kelvrasim;
using namespace memctltest;

namespace {

// Builds a parameter record from the four fields the tests vary; the remaining fields take fixed
// values, so each test changes only what it names on the returned copy.
MemoryControllerConfigParams params(EnumBoardType board, EnumBurstSize burst, uint64_t size,
                                    const std::string& file)
{
    return MemoryControllerConfigParams{board, burst, size, file, 0, 72, mclNone, false, 512, 512};
}

// Makes the configuration with standard output captured; returns the text.
std::string resolve(const MemoryControllerConfigParams& p, MemoryControllerConfigPtr& config)
{
    // The constructor reports the resolved size and file on standard output, so capture starts
    // before construction and the tests can compare the exact text.
    testing::internal::CaptureStdout();
    config = boost::make_shared<MemoryControllerConfig>(p);
    return testing::internal::GetCapturedStdout();
}

// This is the first line printed when neither the size parameter nor QORRAMSIZE gives a size; it
// is followed by the board's default size.
const std::string kNoSize = "No value in QORRAMSIZE. Using default.\n";

} // namespace

// Each invalid board, burst, reserved mode or check level is rejected with its own message, while
// the valid codes map to the expected levels and widths.
TEST(MemoryControllerConfig, RefusesInvalidParameters)
{
    // Every check below fails before the environment is read or a file is
    // made.
    MemoryControllerConfigParams badBoard = params(btLarch, bs768, 4096, "/nonexistent/x");
    // Only btLarch and btRowan appear as board types, so code 2 falls outside every accepted
    // value.
    badBoard.boardType = EnumBoardType(2);
    MemoryControllerConfigParams reserved = params(btRowan, bs1536, 4096, "/nonexistent/x");
    reserved.reservedMode = 1;
    // Each case pairs a label, an action and the exact text that action must report, and
    // expectSimMessage checks them one by one.
    const MessageCase cases[] = {
        {"board type 2", [&] { MemoryControllerConfig c(badBoard); }, "Unknown board type \n"},
        {"Larch with 1536-bit bursts", [] { MemoryControllerConfig c(params(btLarch, bs1536, 4096, "/x")); },
         "Invalid burst size for Larch \n"},
        {"Rowan with 768-bit bursts", [] { MemoryControllerConfig c(params(btRowan, bs768, 4096, "/x")); },
         "Invalid burst size for Rowan \n"},
        {"reserved mode 1", [&] { MemoryControllerConfig c(reserved); }, "Not implemented.\n"},
        {"burst code 3", [] { MemoryControllerConfig c(params(btRowan, EnumBurstSize(3), 4096, "/x")); },
         "Unknown burst size\n"},
        {"check level 3", [] { intToMCL(3); }, "Unknown Parity/ECC level configuration."},
        {"Rowan burst length 6", [] { MemoryControllerConfig::getRowanConfig(6, 72, 0, 0, 512); },
         "Invalid burst size for ROWAN board."},
        {"burst width of board 2", [] { MemoryControllerConfig::getMaxMemoryBurstWordSize(EnumBoardType(2)); },
         "Unknown board type \n"},
        {"bus width of board 2", [] { MemoryControllerConfig::getMaxMemoryBusBitWidth(EnumBoardType(2)); },
         "Unknown board type \n"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);

    // Codes 0, 1 and 2 are the only check levels that intToMCL accepts; code 3 above is refused.
    EXPECT_EQ(mclNone, intToMCL(0));
    EXPECT_EQ(mclParity, intToMCL(1));
    EXPECT_EQ(mclECC, intToMCL(2));
    // Both boards allow two words per burst, but the Rowan bus is four times as wide: 1536 bits
    // against 384 on Larch.
    EXPECT_EQ(2u, MemoryControllerConfig::getMaxMemoryBurstWordSize(btLarch));
    EXPECT_EQ(2u, MemoryControllerConfig::getMaxMemoryBurstWordSize(btRowan));
    EXPECT_EQ(384u, MemoryControllerConfig::getMaxMemoryBusBitWidth(btLarch));
    EXPECT_EQ(1536u, MemoryControllerConfig::getMaxMemoryBusBitWidth(btRowan));
}

TEST(MemoryControllerConfig, BitsToEncodeAValueIsTheFloorOfItsLogarithm)
{
    // Reference: the position of the highest set bit, found by shifting.
    auto reference = [](uint32_t v) {
        // This counts the right shifts until v reaches zero, for example 5 becomes 2, then 1, then
        // 0, which gives 2.
        uint32_t bits = 0;
        while (v >>= 1)
            ++bits;
        return bits;
    };
    // Each power of two is tried with its neighbours on both sides, where a floor-of-logarithm
    // result changes; at shift 0 the lower neighbour is 0.
    for (uint32_t shift = 0; shift < 32; ++shift)
        for (uint32_t v : {uint32_t(1) << shift, (uint32_t(1) << shift) - 1, (uint32_t(1) << shift) + 1})
            EXPECT_EQ(reference(v), MemoryControllerConfig::getNumberOfBitsToEncodeValue(v)) << v;
    // Zero gives 0 rather than a failure, the same result as 1.
    EXPECT_EQ(0u, MemoryControllerConfig::getNumberOfBitsToEncodeValue(0));
    // The largest 32-bit value still gives 31, so the result never reaches 32.
    EXPECT_EQ(31u, MemoryControllerConfig::getNumberOfBitsToEncodeValue(4294967295u));
}

TEST(MemoryControllerConfig, ShapesOfTheBoards)
{
    // The image file of each shape is made inside this directory, and every shape reuses the same
    // name.
    TempDir dir;
    // One row of this table is one board setup together with the command format and sizes it must
    // produce.
    struct Shape {
        EnumBoardType board;
        EnumBurstSize burst;
        bool compat;
        uint64_t streamDepth;
        uint64_t busWidth, burstWords, size, sizeBits;
    };
    // Burst words = burst bits / bus width before narrowing; the size
    // field takes floor(log2 depth) - 1 bits, at most 8 (depths 0 and 1
    // wrap to 8); compatibility divides the size by 1536 / 384 on Rowan.
    const Shape shapes[] = {
        {btLarch, bs768, false, 512, 384, 2, 1 << 20, 8},
        {btRowan, bs1536, false, 64, 1536, 1, 1 << 20, 5},
        {btRowan, bs3072, false, 2, 1536, 2, 1 << 20, 0},
        {btRowan, bs3072, true, 1, 384, 2, 1 << 18, 8},
        {btLarch, bs768, true, 0, 384, 2, 1 << 20, 8},
        {btRowan, bs1536, false, 1 << 20, 1536, 1, 1 << 20, 8},
    };
    for (const Shape& s : shapes) {
        // Depth is the one value that differs across every row, so it names the failing shape.
        SCOPED_TRACE(s.streamDepth);
        // A nonzero size and a named file both come from the parameters, so these runs do not
        // depend on QORRAMSIZE or QORRAMFILE, which is why they can share one process.
        MemoryControllerConfigParams p = params(s.board, s.burst, 1 << 20, dir.path("image"));
        p.larchCompatMode = s.compat;
        p.streamFifoDepth = s.streamDepth;
        MemoryControllerConfigPtr config;
        resolve(p, config);
        EXPECT_EQ(s.board, config->getBoardType());
        EXPECT_EQ(s.busWidth, config->getStreamFIFOBitWidth());
        EXPECT_EQ(s.streamDepth, config->getStreamFIFOConfig().depth);
        // The command FIFO keeps width 64 and takes its depth of 512 from the record, whatever the
        // stream depth is.
        EXPECT_EQ(64u, config->getCommandFIFOConfig().width);
        EXPECT_EQ(512u, config->getCommandFIFOConfig().depth);
        EXPECT_EQ(s.burstWords, config->getBurstWordSize());
        EXPECT_EQ(s.size, config->getRAMSize());
        EXPECT_EQ(s.compat, config->isLarchCompatMode());
        // The maximum bus width follows the board alone, so compatibility mode does not change it.
        EXPECT_EQ(s.board == btLarch ? 384u : 1536u, config->getMaxMemoryBusBitWidth());
        EXPECT_EQ(s.sizeBits, config->getCommandFormat()->getSizeBits());
        // The size field and its padding always add up to 8 bits.
        EXPECT_EQ(8 - s.sizeBits, config->getCommandFormat()->getSizePadBits());
        // Address and increment widths do not vary across any of these shapes.
        EXPECT_EQ(27u, config->getCommandFormat()->getAddressBits());
        EXPECT_EQ(8u, config->getCommandFormat()->getIncrementBits());
    }
}

TEST(MemoryControllerConfig, RowanDefaultsWithoutSize)
{
    inOwnProcess([] {
        TempDir dir;
        // QORRAMSIZE is left unset, so a size of 0 in the parameters falls through to the Rowan
        // default.
        ScopedEnv size("QORRAMSIZE", nullptr);
        ScopedEnv file("QORRAMFILE", dir.path("dram").c_str());
        MemoryControllerConfigPtr config;
        // Size 0 and an empty file name both defer to the environment, which here names only the
        // file.
        const std::string out = resolve(params(btRowan, bs3072, 0, ""), config);
        // 0x600000000 bytes = 24 GiB; the named file did not exist.
        EXPECT_EQ(kNoSize + "Simulation DRAM size: 25769803776 bytes\nCreating " + dir.path("dram")
                      + "\nSimulation DRAM file: " + dir.path("dram") + "\n",
                  out);
        EXPECT_EQ(25769803776ull, config->getRAMSize());
        EXPECT_EQ(1536u, config->getStreamFIFOBitWidth());
        EXPECT_EQ(2u, config->getBurstWordSize());
        // The file is created as an empty regular file with mode 0600, so creating it does not
        // extend it to the DRAM size.
        struct stat status;
        ASSERT_EQ(0, ::stat(dir.path("dram").c_str(), &status));
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(0600u, status.st_mode & 07777);
        EXPECT_EQ(0, status.st_size);
    });
}

TEST(MemoryControllerConfig, CompatibilityModeNarrowsTheBus)
{
    inOwnProcess([] {
        TempDir dir;
        ScopedEnv size("QORRAMSIZE", "4096");
        ScopedEnv file("QORRAMFILE", dir.path("dram").c_str());
        // A Rowan board with 1536-bit bursts is one word per burst on its own 1536-bit bus.
        MemoryControllerConfigParams p = params(btRowan, bs1536, 0, "");
        p.larchCompatMode = true;
        MemoryControllerConfigPtr config;
        const std::string out = resolve(p, config);
        EXPECT_EQ("Simulation DRAM size: 4096 bytes\n"
                  "Activating LarchCompatMode with a burst size of 1 * 384 bits.\n"
                  "New DRAM size due to LarchCompatMode 1024 bytes.\n"
                  "Creating " + dir.path("dram") + "\nSimulation DRAM file: " + dir.path("dram") + "\n",
                  out);
        // 4096 bytes divided by 1536 / 384 = 4 gives 1024, and the stream FIFO narrows to 384
        // bits.
        EXPECT_EQ(1024u, config->getRAMSize());
        EXPECT_EQ(384u, config->getStreamFIFOBitWidth());
        EXPECT_EQ(1u, config->getBurstWordSize());
        // The maximum bus width still reports the board's 1536 bits even while narrowed.
        EXPECT_EQ(1536u, config->getMaxMemoryBusBitWidth());
    });
}

TEST(MemoryControllerConfig, SizeTextsFromTheEnvironment)
{
    struct SizeCase {
        const char* text;
        uint64_t size;
        bool invalid;
    };
    // strtoll's rule: leading blanks and a sign, digits up to the first
    // other character; no digits gives 0, which is not a size.
    const SizeCase cases[] = {{"12abc", 12, false},     {"  +3072", 3072, false},
                              {"-5", 0x300000000ull, true}, {"abc", 0x300000000ull, true},
                              {"", 0x300000000ull, true},   {"0", 0x300000000ull, true}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text runs in a fresh process because the environment is read only when a
        // configuration is constructed.
        inOwnProcess([&] {
            TempDir dir;
            ScopedEnv size("QORRAMSIZE", c.text);
            MemoryControllerConfigPtr config;
            // The file comes from the parameter, so only the size still comes from the
            // environment.
            const std::string out = resolve(params(btLarch, bs768, 0, dir.path("dram")), config);
            // The invalid message quotes the raw text, even the empty one, inside the parentheses.
            const std::string head = c.invalid ? "Invalid value in QORRAMSIZE(" + std::string(c.text)
                                                     + "). Using default.\n"
                                               : std::string();
            EXPECT_EQ(head + "Simulation DRAM size: " + std::to_string(c.size) + " bytes\n",
                      out.substr(0, out.find("Creating")));
            EXPECT_EQ(c.size, config->getRAMSize());
        });
    }
}

TEST(MemoryControllerConfig, ParametersWinOverTheEnvironment)
{
    inOwnProcess([] {
        TempDir dir;
        ScopedEnv size("QORRAMSIZE", "8192");
        ScopedEnv file("QORRAMFILE", dir.path("from-env").c_str());
        MemoryControllerConfigPtr config;
        // Both a nonzero size and a named file in the parameters override QORRAMSIZE and
        // QORRAMFILE.
        const std::string out = resolve(params(btLarch, bs768, 1536, dir.path("given")), config);
        EXPECT_EQ("Simulation DRAM size: 1536 bytes\nCreating " + dir.path("given")
                      + "\nSimulation DRAM file: " + dir.path("given") + "\n",
                  out);
        // The file named in the environment is never created when the parameter names another.
        EXPECT_FALSE(fileExists(dir.path("from-env")));

        // An existing regular file is taken as it is.
        MemoryControllerConfigPtr again;
        // The file now exists as a regular file, so the second configuration prints no creation
        // line.
        EXPECT_EQ("Simulation DRAM size: 1536 bytes\nSimulation DRAM file: " + dir.path("given") + "\n",
                  resolve(params(btLarch, bs768, 1536, dir.path("given")), again));
    });
}

TEST(MemoryControllerConfig, FallsBackToANewTemporaryFile)
{
    // The fallbacks make "/tmp/qor-sim-memory.mmap.XXXXXX"; each test
    // removes it at once.
    const std::string prefix = "/tmp/qor-sim-memory.mmap.";
    struct FileCase {
        const char* what;
        bool unset;
        bool directory;
        std::string head;
    };
    // In the three cases QORRAMFILE is unset, names a directory, or names a path that cannot be
    // accessed, and each case has its own message before the fallback path.
    const FileCase cases[] = {
        {"unset", true, false, "QORRAMFILE not set. Using: "},
        {"a directory", false, true, "Not a file: <dir>. Using default: "},
        {"not reachable", false, false, "Failed to access <dir>/file/x. Using default: "},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        inOwnProcess([&] {
            TempDir dir;
            // A path through a regular file fails with ENOTDIR.
            if (!c.unset && !c.directory) {
                // The regular file "file" makes "file/x" fail, because a path component is not a
                // directory.
                ASSERT_EQ(0, ::close(::open(dir.path("file").c_str(), O_CREAT | O_WRONLY, 0600)));
            }
            const std::string named = c.unset ? "" : c.directory ? dir.path() : dir.path("file/x");
            ScopedEnv size("QORRAMSIZE", "4096");
            ScopedEnv file("QORRAMFILE", c.unset ? nullptr : named.c_str());
            MemoryControllerConfigPtr config;
            // An empty file parameter sends the configuration to QORRAMFILE and then to the
            // fallback.
            const std::string out = resolve(params(btLarch, bs768, 0, ""), config);
            const std::string temp = config->getRAMFile();
            struct stat status;
            // The file is checked and then removed before any assertion can stop the test, so a
            // failed check does not leave a file in /tmp.
            const bool made = ::stat(temp.c_str(), &status) == 0;
            ::unlink(temp.c_str());
            EXPECT_EQ(prefix, temp.substr(0, prefix.size()));
            EXPECT_EQ(prefix.size() + 6, temp.size());
            ASSERT_TRUE(made);
            EXPECT_TRUE(S_ISREG(status.st_mode));
            EXPECT_EQ(0600u, status.st_mode & 07777);
            std::string head = c.head;
            // The temporary directory differs from run to run, so the "<dir>" placeholder is
            // replaced by its actual path before the compare.
            const std::string::size_type mark = head.find("<dir>");
            if (mark != std::string::npos)
                head.replace(mark, 5, dir.path());
            EXPECT_EQ("Simulation DRAM size: 4096 bytes\n" + head + temp + "\nSimulation DRAM file: " + temp + "\n",
                      out);
        });
    }
}

TEST(MemoryControllerConfig, NamedFileThatCannotBeCreated)
{
    inOwnProcess([] {
        TempDir dir;
        const std::string path = dir.path("missing/dram");
        ScopedEnv size("QORRAMSIZE", "4096");
        ScopedEnv file("QORRAMFILE", path.c_str());
        // Standard output is captured around the failing construction so that the lines printed
        // before the failure can be checked.
        testing::internal::CaptureStdout();
        expectSimMessage({"missing directory",
                          [] { MemoryControllerConfig c(params(btLarch, bs768, 0, "")); },
                          "Cannot create file: " + path + "\n"});
        // "Creating" is printed before the attempt, and no file line follows once creation fails.
        EXPECT_EQ("Simulation DRAM size: 4096 bytes\nCreating " + path + "\n", testing::internal::GetCapturedStdout());
    });
}

TEST(MemoryControllerConfig, NewFileIsNeverMadeThroughALink)
{
    inOwnProcess([] {
        TempDir dir;
        // A dangling link: the status query says ENOENT, but the file must
        // not appear at the link's target.
        ASSERT_EQ(0, ::symlink(dir.path("target").c_str(), dir.path("link").c_str()));
        testing::internal::CaptureStdout();
        expectSimMessage({"dangling link",
                          [&] { MemoryControllerConfig c(params(btLarch, bs768, 4096, dir.path("link"))); },
                          "Cannot create file: " + dir.path("link") + "\n"});
        testing::internal::GetCapturedStdout();
        // The refusal has to leave nothing behind at the link's target.
        EXPECT_FALSE(fileExists(dir.path("target")));
    });
}

// With QORRAMKEEP the image opens only the file itself, never through a
// link: the configuration refuses such a name with the image's own words,
// instead of accepting it for its target. Without it the image replaces
// the link by a new file, so the configuration accepts it as before.
TEST(MemoryControllerConfig, AKeptImageNamedThroughALinkIsRefusedAsTheImageRefusesIt)
{
    struct Case {
        const char* what;
        const char* keep;
        bool refused;
    };
    const Case cases[] = {
        {"kept", "1", true},
        {"not kept", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inOwnProcess([&] {
            TempDir dir;
            ASSERT_EQ(0, ::close(::open(dir.path("target").c_str(), O_CREAT | O_WRONLY, 0600)));
            ASSERT_EQ(0, ::symlink(dir.path("target").c_str(), dir.path("link").c_str()));
            // The value "1" sets QORRAMKEEP, while nullptr leaves it unset.
            ScopedEnv keep("QORRAMKEEP", c.keep);
            ScopedEnv size("QORRAMSIZE", "4096");
            ScopedEnv file("QORRAMFILE", dir.path("link").c_str());
            const std::string refusal = "RAM file " + dir.path("link")
                                        + " is a symbolic link; QORRAMKEEP keeps only a regular file named by its "
                                          "own path\n";
            if (c.refused) {
                testing::internal::CaptureStdout();
                expectSimMessage({"config", [] { MemoryControllerConfig config(params(btLarch, bs768, 0, "")); },
                                  refusal});
                // The image applies the same check to the same name.
                expectSimMessage({"image", [&] { MemoryControllerRAM ram(1536, 768, dir.path("link")); }, refusal});
                testing::internal::GetCapturedStdout();
            } else {
                MemoryControllerConfigPtr config;
                // Without QORRAMKEEP the link counts as an existing file, so nothing is created
                // and no creation line is printed.
                EXPECT_EQ("Simulation DRAM size: 4096 bytes\nSimulation DRAM file: " + dir.path("link") + "\n",
                          resolve(params(btLarch, bs768, 0, ""), config));
            }
            // In both cases the name is still a symbolic link afterwards; neither path replaces
            // it.
            struct stat status;
            ASSERT_EQ(0, ::lstat(dir.path("link").c_str(), &status));
            EXPECT_TRUE(S_ISLNK(status.st_mode));
        });
    }
}

TEST(MemoryControllerConfig, FactoriesShareOneDefault)
{
    inOwnProcess([] {
        TempDir dir;
        ScopedEnv size("QORRAMSIZE", nullptr);
        ScopedEnv file("QORRAMFILE", dir.path("dram").c_str());
        testing::internal::CaptureStdout();
        // The two calls differ only in the first argument, yet both are accepted and return one
        // object, resolved and printed only once.
        const MemoryControllerConfigPtr first = MemoryControllerConfig::getLarchConfig(99, 72, 2, 0);
        const MemoryControllerConfigPtr second = MemoryControllerConfig::getLarchConfig(-1, 72, 2, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        // Resolved and reported once; 0x300000000 bytes = 12 GiB.
        EXPECT_EQ(kNoSize + "Simulation DRAM size: 12884901888 bytes\nCreating " + dir.path("dram")
                      + "\nSimulation DRAM file: " + dir.path("dram") + "\n",
                  out);
        EXPECT_EQ(first.get(), second.get());
        // Argument 2 gives the ECC level, matching intToMCL(2).
        EXPECT_EQ(mclECC, first->getMemCheckLevel());
        EXPECT_EQ(72u, first->getWordWidth());
        EXPECT_FALSE(first->isLarchCompatMode());
        EXPECT_EQ(512u, first->getStreamFIFOConfig().depth);
        EXPECT_EQ(512u, first->getCommandFIFOConfig().depth);

        // Once the default exists, a request with another word width, a compatibility argument of
        // 5, or a Rowan board is refused with the same message.
        const MessageCase cases[] = {
            {"other word width", [] { MemoryControllerConfig::getLarchConfig(0, 64, 2, 0); },
             "Default Memory Configuration does not match."},
            {"compatibility", [] { MemoryControllerConfig::getLarchConfig(0, 72, 2, 5); },
             "Default Memory Configuration does not match."},
            {"Rowan after Larch", [] { MemoryControllerConfig::getRowanConfig(8, 72, 2, 0, 512); },
             "Default Memory Configuration does not match."},
        };
        for (const MessageCase& c : cases)
            expectSimMessage(c);
    });
}

TEST(MemoryControllerConfig, RowanFactoryTakesCompatibilityOnlyFromOne)
{
    inOwnProcess([] {
        TempDir dir;
        ScopedEnv size("QORRAMSIZE", "3072");
        ScopedEnv file("QORRAMFILE", dir.path("dram").c_str());
        testing::internal::CaptureStdout();
        // Burst length 4 gives one word per burst, check level 1 gives parity, compatibility
        // argument 2 leaves the mode off, and 128 becomes the command FIFO depth.
        const MemoryControllerConfigPtr config = MemoryControllerConfig::getRowanConfig(4, 64, 1, 2, 128);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(config->isLarchCompatMode());
        EXPECT_EQ(1u, config->getBurstWordSize());
        EXPECT_EQ(mclParity, config->getMemCheckLevel());
        EXPECT_EQ(128u, config->getCommandFIFOConfig().depth);
        // Repeating the identical arguments returns the cached object rather than a new one.
        EXPECT_EQ(config.get(), MemoryControllerConfig::getRowanConfig(4, 64, 1, 2, 128).get());
        // Argument 1 would turn compatibility on, so it no longer matches the cached default.
        expectSimMessage({"compat 1", [] { MemoryControllerConfig::getRowanConfig(4, 64, 1, 1, 128); },
                          "Default Memory Configuration does not match."});
        expectSimMessage({"burst length 8", [] { MemoryControllerConfig::getRowanConfig(8, 64, 1, 2, 128); },
                          "Default Memory Configuration does not match."});
    });
}

TEST(MemoryControllerConfig, EqualsComparesWhatTheRecordSets)
{
    TempDir dir;
    MemoryControllerConfigPtr config;
    // This configuration is the fixed one that every record in the table is compared with.
    resolve(params(btRowan, bs3072, 1 << 20, dir.path("dram")), config);
    struct EqualsCase {
        const char* what;
        std::function<void(MemoryControllerConfigParams&)> change;
        bool equal;
    };
    const EqualsCase cases[] = {
        {"the same", [](MemoryControllerConfigParams&) {}, true},
        {"size unset", [](MemoryControllerConfigParams& p) { p.ramSize = 0; }, true},
        {"file unset", [](MemoryControllerConfigParams& p) { p.ramFile.clear(); }, true},
        {"other size", [](MemoryControllerConfigParams& p) { p.ramSize = 4096; }, false},
        {"other file", [](MemoryControllerConfigParams& p) { p.ramFile += "x"; }, false},
        {"other board", [](MemoryControllerConfigParams& p) { p.boardType = btLarch; }, false},
        {"other word width", [](MemoryControllerConfigParams& p) { p.wordWidth = 64; }, false},
        {"other check level", [](MemoryControllerConfigParams& p) { p.memCheckLevel = mclECC; }, false},
        {"compatibility", [](MemoryControllerConfigParams& p) { p.larchCompatMode = true; }, false},
        {"command depth", [](MemoryControllerConfigParams& p) { p.commandFifoDepth = 256; }, false},
        {"stream depth", [](MemoryControllerConfigParams& p) { p.streamFifoDepth = 256; }, false},
        // two words per burst: burst codes 0 and 2 agree, code 1 does not
        {"burst code 0", [](MemoryControllerConfigParams& p) { p.burstSize = bs768; }, true},
        {"burst code 1", [](MemoryControllerConfigParams& p) { p.burstSize = bs1536; }, false},
        {"reserved mode", [](MemoryControllerConfigParams& p) { p.reservedMode = 1; }, true},
    };
    for (const EqualsCase& c : cases) {
        MemoryControllerConfigParams p = params(btRowan, bs3072, 1 << 20, dir.path("dram"));
        c.change(p);
        EXPECT_EQ(c.equal, config->equals(p)) << c.what;
    }
    // equals validates the burst code itself, so code 3 reports the same message the constructor
    // would.
    MemoryControllerConfigParams p = params(btRowan, EnumBurstSize(3), 1 << 20, dir.path("dram"));
    expectSimMessage({"burst code 3", [&] { config->equals(p); }, "Unknown burst size\n"});
}
