// A simulation model's thread-local block under AddressSanitizer's leak
// check. The run-time's interceptor of __tls_get_addr takes a block that
// begins 16 bytes into a page for one of an old glibc, with a header before
// it, and records the bounds it reads there; the leak check at exit then
// scans those bounds and fails. The probe lays the heap out so that small
// blocks begin there when the model first reaches its thread-local data on
// the main thread; its leak check must still end cleanly. Only a build with
// AddressSanitizer can show it.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define MODEL_TLS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODEL_TLS_ASAN 1
#endif
#endif

namespace {

TEST(ModelThreadLocalBlock, LeakCheckEndsCleanlyWhereBlocksBeginSixteenBytesIntoAPage)
{
#ifndef MODEL_TLS_ASAN
    GTEST_SKIP() << "needs a build with AddressSanitizer";
#else
    // Freed blocks are reused at once only without the quarantine.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string command = std::string("ASAN_OPTIONS='") + (options ? options : "")
                                + ":quarantine_size_mb=0:detect_leaks=1:intercept_tls_get_addr=1' '"
                                + MODEL_TLS_PROBE + "' '" + LOOPBACK_MODEL + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output.find("LeakSanitizer has encountered a fatal error"), std::string::npos) << output;
    const std::size_t at = output.find("freed ");
    ASSERT_NE(at, std::string::npos) << output;
    // The layout took hold: some blocks began 16 bytes into a page.
    EXPECT_GT(std::atoi(output.c_str() + at + 6), 0) << output;
#endif
}

} // namespace
