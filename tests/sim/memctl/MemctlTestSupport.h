#ifndef KELVRA_TESTS_SIM_MEMCTL_MEMCTLTESTSUPPORT_H
#define KELVRA_TESTS_SIM_MEMCTL_MEMCTLTESTSUPPORT_H

// Helpers of the memory-controller tests: a private temporary directory,
// environment settings undone at the end of a scope, a child process for
// tests whose configuration is cached per process, an independent reader
// of image files, and small memory configurations.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "sim/memctl/MemoryControllerConfig.h"

namespace memctltest {

// A fresh directory of this test, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvra_memctl_XXXXXX";
        if (!::mkdtemp(&pattern[0]))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets (or, with a null value, unsets) a variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had;
};

// The child's side of inOwnProcess: runs the body, writes its failures to
// standard error and exits with 1 when there were any.
[[noreturn]] inline void runAsChild(const std::function<void()>& body)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        body();
    }
    int failures = 0;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (result.failed()) {
            ++failures;
            std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
                         result.message());
        }
    }
    std::exit(failures == 0 ? 0 : 1);
}

// Runs the body in a child process of its own, so that what it caches per
// process (the default memory configuration) or sets in the environment
// does not reach other tests. The child's failures fail the test and are
// shown with it.
inline void inOwnProcess(const std::function<void()>& body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runAsChild(body), ::testing::ExitedWithCode(0), "");
}

// Captures standard output from construction to text(), or to the end of
// the scope when a failure leaves it early.
class StdoutCapture {
public:
    StdoutCapture() { ::testing::internal::CaptureStdout(); }
    ~StdoutCapture()
    {
        if (m_active)
            ::testing::internal::GetCapturedStdout();
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string text()
    {
        m_active = false;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool m_active = true;
};

// The little-endian 64-bit word at a byte offset of a file, read with
// plain file reads.
inline uint64_t fileWord(const std::string& path, uint64_t offset)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    unsigned char bytes[8] = {0};
    EXPECT_EQ(8, ::pread(fd, bytes, 8, off_t(offset)));
    ::close(fd);
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

inline bool fileExists(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// A configuration with its size (3 MiB, which every burst size divides)
// and file given, so that the environment
// plays no part: a Larch board (384-bit bus, 2 words per burst) or a Rowan
// board with 1536-bit bursts (1 word per burst).
inline kelvrasim::MemoryControllerConfigPtr smallConfig(const std::string& file, kelvrasim::EnumBoardType board,
                                                        uint64_t ramSize = 3 << 20, uint64_t streamDepth = 16,
                                                        uint64_t commandDepth = 4)
{
    const kelvrasim::MemoryControllerConfigParams params = {
        board,     board == kelvrasim::btLarch ? kelvrasim::bs768 : kelvrasim::bs1536,
        ramSize,   file,
        0,         72,
        kelvrasim::mclNone, false,
        commandDepth, streamDepth};
    return boost::make_shared<kelvrasim::MemoryControllerConfig>(params);
}

} // namespace memctltest

#endif
