// A team whose members' parts throw: the driver gets the first failure from
// advance() or finish(), and the team stops cleanly however many members
// fail together.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "sim/CycleTeam.h"

using kelvrasim::CycleTeam;

namespace {

const int64_t kWindow = 3;

// Drives cycles 0 .. last and returns the message of what advance() or
// finish() threw ("" when nothing was thrown).
std::string drive(CycleTeam& team, int64_t last)
{
    try {
        for (int64_t c = 0; c <= last; ++c)
            team.advance(c);
        team.finish();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(CycleTeam, EveryMemberComputesEveryCycleInOrder)
{
    const unsigned members = 4;
    std::atomic<int64_t> next[members] = {};
    std::atomic<bool> inOrder{true};
    CycleTeam team(members, kWindow, 0, [&](unsigned m, int64_t c) {
        if (next[m].load() != c)
            inOrder = false;
        next[m] = c + 1;
    }, nullptr);
    EXPECT_EQ(drive(team, 999), "");
    EXPECT_TRUE(inOrder);
    for (unsigned m = 1; m < members; ++m)
        EXPECT_EQ(next[m].load(), 1000) << "member " << m;
}

TEST(CycleTeam, TheDriverGetsAMembersFailure)
{
    // One member fails, or all three at the same cycle.
    for (unsigned failing : {1u, 7u}) {
        SCOPED_TRACE(testing::Message() << "failing members mask " << failing);
        CycleTeam team(4, kWindow, 0, [&](unsigned m, int64_t c) {
            if (c == 50 && (failing & (1u << (m - 1))))
                throw std::runtime_error("member " + std::to_string(m) + " failed");
        }, nullptr);
        const std::string message = drive(team, 999);
        EXPECT_EQ(message.rfind("member ", 0), 0u) << message;
        EXPECT_NE(message.find(" failed"), std::string::npos) << message;
    }
}
