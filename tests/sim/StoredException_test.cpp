// A kept exception comes back, each time it is thrown again, with its type,
// text and error information, and as an exception of its own: what one
// catcher attaches never reaches the next.
#include "sim/StoredException.h"

#include <functional>
#include <stdexcept>
#include <string>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>
#include <gtest/gtest.h>

#include "sim/SimException.h"

using namespace kelvrasim;

namespace {

typedef boost::error_info<struct tag_test_note, std::string> test_note;

// Throws the case's exception and keeps it.
StoredException keep(const std::function<void()>& thrower)
{
    StoredException stored;
    try {
        thrower();
    } catch (...) {
        stored.storeCurrent();
    }
    return stored;
}

} // namespace

TEST(StoredException, EmptyUntilStoredAndAfterClear)
{
    StoredException stored;
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ("<empty>", stored.diagnosticText());
    stored = keep([] { SIM_THROW(SimException("gone")); });
    EXPECT_FALSE(stored.empty());
    stored.clear();
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ("<empty>", stored.diagnosticText());
}

// Rethrows the kept exception and returns what() of it, caught as E.
template <class E>
std::string rethrownText(const StoredException& stored)
{
    try {
        stored.rethrow();
    } catch (const E& e) {
        return e.what();
    }
}

// Each rethrow is caught by the exception's own type with its text (the
// simulator's append "\n Backtrace: "); a note attached to one catch must
// be missing from the next, and the kept diagnostic stays as it was.
TEST(StoredException, EveryRethrowIsACopyOfItsOwn)
{
    struct Case {
        const char* what;
        std::function<void()> thrower;
        std::string (*caughtText)(const StoredException&);
        const char* textStart;
    };
    const Case cases[] = {
        {"clean halt", [] { SIM_THROW(SimCleanHaltException("halted")); },
         &rethrownText<SimCleanHaltException>, "halted\n Backtrace: "},
        {"input done", [] { SIM_THROW(InputDoneException(boost::format("input %1% done") % "p", "p")); },
         &rethrownText<InputDoneException>, "input p done\n Backtrace: "},
        {"standard error", [] { throw std::out_of_range("index 9 of 4"); }, &rethrownText<std::out_of_range>,
         "index 9 of 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StoredException stored = keep(c.thrower);
        const std::string diagnostic = stored.diagnosticText();
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(0u, c.caughtText(stored).rfind(c.textStart, 0));
            try {
                stored.rethrow();
            } catch (boost::exception& e) {
                EXPECT_EQ(nullptr, boost::get_error_info<test_note>(e)) << "round " << round;
                e << test_note("attached by round " + std::to_string(round));
            }
        }
        EXPECT_EQ(diagnostic, stored.diagnosticText());
    }
}

// The input exceptions keep the name of their input.
TEST(StoredException, AnInputExceptionKeepsItsInputName)
{
    StoredException stored = keep([] { SIM_THROW(InputEmptyException(boost::format("empty %1%") % "q", "q")); });
    try {
        stored.rethrow();
    } catch (const InputException& e) {
        EXPECT_EQ("q", e.m_input_name);
    }
}
