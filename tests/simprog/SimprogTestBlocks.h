#ifndef KELVRA_TESTS_SIMPROG_SIMPROGTESTBLOCKS_H
#define KELVRA_TESTS_SIMPROG_SIMPROGTESTBLOCKS_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/ManagerSync.h"
#include "sim/PullSync.h"
#include "sim/PushSync.h"

// Pushes its queued values, one per cycle while the output is not stalled.
struct WordSource : kelvrasim::ManagerBlockSync, kelvrasim::PushSourceSync {
    WordSource(const std::string& name, unsigned int width) : ManagerBlockSync(name), m_width(width)
    {
        registerPushOutput("output");
    }
    void reset() override {}
    bool runCycle() override
    {
        if (words.empty() || isPushOutputStalled(0))
            return false;
        pushOutput(0, kelvrasim::Data(m_width, words.front()));
        words.pop_front();
        return true;
    }
    unsigned int m_width;
    std::deque<uint64_t> words;
};

// Records the values delivered to it; stalls on request.
struct WordSink : kelvrasim::ManagerBlockSync, kelvrasim::PushSinkSync {
    explicit WordSink(const std::string& name) : ManagerBlockSync(name) { registerPushInput("input"); }
    void reset() override {}
    bool runCycle() override { return false; }
    bool isPushInputStalled(kelvrasim::t_port_number) const override { return stall; }
    void pushInput(kelvrasim::t_port_number, const kelvrasim::Data& word) override
    {
        got.push_back(word.toUInt64());
    }
    bool stall = false;
    std::vector<uint64_t> got;
};

// One pass of the design as the runner makes it: push connections, pull
// connections, then every block's cycle in design order; here on the test's
// thread, so that a test can act between two passes.
inline void stepPass(kelvrasim::ManagerDesignSync& design)
{
    for (kelvrasim::ManagerBlockSync* block : design.getBlocks())
        if (kelvrasim::PushSourceSync* source = dynamic_cast<kelvrasim::PushSourceSync*>(block))
            source->updateConnections();
    for (kelvrasim::ManagerBlockSync* block : design.getBlocks())
        if (kelvrasim::PullSinkSync* sink = dynamic_cast<kelvrasim::PullSinkSync*>(block))
            sink->updateConnections();
    for (kelvrasim::ManagerBlockSync* block : design.getBlocks())
        block->runCycle();
}

inline void stepPasses(kelvrasim::ManagerDesignSync& design, int passes)
{
    for (int i = 0; i < passes; ++i)
        stepPass(design);
}

// A fresh directory under the system's temporary directory, removed with
// its files at the end of the test.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kelvra_simprog_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_dir = pattern;
    }
    void TearDown() override
    {
        if (!m_dir.empty()) {
            ASSERT_EQ(0, system(("chmod -R u+rwx '" + m_dir + "' && rm -rf '" + m_dir + "'").c_str()));
        }
    }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    void writeFile(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(path(name).c_str(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    std::string readFile(const std::string& name) const
    {
        std::ifstream in(path(name).c_str(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_dir;
};

// Eight little-endian bytes of the value.
inline std::string le64(uint64_t value)
{
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes.push_back(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

// A 64-bit word in the raw limb form: bits 0-61, then bits 62-63, each as a
// little-endian 64-bit unit.
inline std::string rawWord64(uint64_t value)
{
    return le64(value & ((uint64_t(1) << 62) - 1)) + le64(value >> 62);
}

#endif
