#ifndef KELVRA_TESTS_SIM_MESSAGECHECK_H
#define KELVRA_TESTS_SIM_MESSAGECHECK_H

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sim/SimException.h"

// One expected failure: what to do and the message it must raise.
struct MessageCase {
    const char* what;
    std::function<void()> action;
    std::string message;
};

// Runs the action and checks that it throws a SimException whose text is
// exactly the message followed by the appended backtrace.
inline void expectSimMessage(const MessageCase& c)
{
    SCOPED_TRACE(c.what);
    try {
        c.action();
        ADD_FAILURE() << "no exception";
    } catch (const kelvrasim::SimException& e) {
        const std::string text = e.what();
        EXPECT_EQ(c.message + "\n Backtrace: ", text.substr(0, c.message.size() + 13));
    }
}

#endif
