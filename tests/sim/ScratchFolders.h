#ifndef KELVRA_TESTS_SIM_SCRATCHFOLDERS_H
#define KELVRA_TESTS_SIM_SCRATCHFOLDERS_H

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

// Folders under /tmp for files that a test hands to the code under test
// (debug streams the design keeps open until it is destroyed). Each goes
// with its content when the test program ends; CTest runs every test case
// in a program run of its own, so that is the end of the test.
class ScratchFolders {
public:
    // A new folder "/tmp/<prefix>XXXXXX"; "/tmp" itself when none can be
    // made (the test then fails).
    static std::string make(const std::string& prefix)
    {
        std::string pattern = "/tmp/" + prefix + "XXXXXX";
        const char* dir = mkdtemp(&pattern[0]);
        EXPECT_NE(nullptr, dir) << pattern;
        if (!dir)
            return "/tmp";
        instance().m_paths.push_back(dir);
        return dir;
    }

    ~ScratchFolders()
    {
        for (const std::string& path : m_paths) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }

    ScratchFolders(const ScratchFolders&) = delete;
    ScratchFolders& operator=(const ScratchFolders&) = delete;

private:
    ScratchFolders() = default;
    static ScratchFolders& instance()
    {
        static ScratchFolders folders;
        return folders;
    }

    std::vector<std::string> m_paths;
};

#endif
