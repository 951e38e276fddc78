// A team whose members' parts throw: the driver gets the first failure from
// advance() or finish(), and the team stops cleanly however many members
// fail together.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <boost/exception/get_error_info.hpp>

#include "sim/CycleTeam.h"
#include "sim/ManagerBlock.h"
#include "sim/SimException.h"

using kelvrasim::CycleTeam;
using kelvrasim::SimException;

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

TEST(CycleTeam, EveryRethrowOfTheFailureIsAnExceptionOfItsOwn)
{
    // advance() and then finish() (which the host's flush calls) throw the
    // failure of member 1 in cycle 5. What the first catcher attaches to
    // its exception must not reach the second: each gets a copy that
    // shares nothing, with the same type and text.
    CycleTeam team(2, kWindow, 0, [](unsigned, int64_t c) {
        if (c == 5)
            SIM_THROW(SimException("member 1 failed"));
    }, nullptr);
    try {
        for (int64_t c = 0; c < 1000; ++c)
            team.advance(c);
        FAIL() << "advance() did not throw";
    } catch (SimException& first) {
        first << kelvrasim::block_info("seen by the first catcher");
        try {
            team.finish();
            ADD_FAILURE() << "finish() did not throw";
        } catch (const SimException& second) {
            EXPECT_NE(&first, &second);
            EXPECT_EQ(nullptr, boost::get_error_info<kelvrasim::block_info>(second));
            EXPECT_STREQ(first.what(), second.what());
            EXPECT_EQ(std::string(second.what()).rfind("member 1 failed\n Backtrace: ", 0), 0u) << second.what();
        }
    }
}
