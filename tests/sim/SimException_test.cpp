/*
 * Tests SimException and its subclasses. framesOf checks the layout of what(): the message, a
 * backtrace heading, then one to ten frame lines, each after a line feed. SIM_THROW attaches the
 * throwing function, the file path relative to the repository and the line. The exception's type
 * survives a trip through boost::exception_ptr. Error info added while the exception unwinds shows
 * up in boost::diagnostic_information.
 */
#include "sim/SimException.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>
#include <boost/exception_ptr.hpp>
#include <gtest/gtest.h>

#include "sim/DynamicVarUInt.h"

namespace {

using namespace kelvrasim;

// Separates the message from the frames; the diagnostic checks below search for message +
// BACKTRACE, so the heading must follow the message directly.
const std::string BACKTRACE = "\n Backtrace: ";

// Splits what() into the message and the frame lines that follow the
// backtrace heading; fails the test when the heading is missing.
std::vector<std::string> framesOf(const std::string& what, const std::string& message)
{
    // If the prefix differs, the failure is recorded here and parsing still goes on from the same
    // offset.
    EXPECT_EQ(what.substr(0, message.size() + BACKTRACE.size()), message + BACKTRACE);
    std::vector<std::string> frames;
    // pos always sits on the line feed before a frame; for "m" + BACKTRACE + "\na\nb" the loop
    // yields {"a", "b"}.
    size_t pos = message.size() + BACKTRACE.size();
    while (pos < what.size()) {
        EXPECT_EQ(what[pos], '\n') << "frame lines are each preceded by a line feed";
        // With no later line feed, end is npos and the last frame runs to the end of the string.
        const size_t end = what.find('\n', pos + 1);
        frames.push_back(what.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1));
        pos = end == std::string::npos ? what.size() : end;
    }
    return frames;
}

TEST(SimException, MessageIsFollowedByBacktrace)
{
    const SimException from_text(std::string("short text"));
    const std::vector<std::string> frames = framesOf(from_text.what(), "short text");
    // A backtrace needs at least one frame and is cut at ten.
    EXPECT_GE(frames.size(), 1u);
    EXPECT_LE(frames.size(), 10u);
    // The library is linked with exported symbols, so the capture itself is
    // named (the first frame, unless a sanitizer's interceptor comes first).
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                            [](const std::string& f) { return f.find("doBackTrace") != std::string::npos; }))
        << frames.front();

    // The formatted text, not the format string, is what must lead what().
    const SimException from_format(boost::format("value %1% of %2%") % 7 % "x");
    framesOf(from_format.what(), "value 7 of x");
}

TEST(SimException, DeepStacksAreCutAtTenFrames)
{
    // Each level builds the exception 30 calls deep, so the capture sees more frames than the cut
    // allows.
    std::function<std::string(int)> recurse = [&](int depth) -> std::string {
        if (depth == 0)
            return SimException(std::string("deep")).what();
        // Appending "" gives each level work after the call returns, so the recursion is not a
        // tail call and each level keeps its own frame.
        return recurse(depth - 1) + "";
    };
    // However deep the stack, exactly ten frames remain.
    EXPECT_EQ(framesOf(recurse(30), "deep").size(), 10u);
}

void throwCleanHalt(int& line)
{
    // Records the line of the SIM_THROW just below, which the thrown_line check compares against.
    line = __LINE__ + 1;
    SIM_THROW(SimCleanHaltException("All simulation outputs are done."));
}

TEST(SimException, ThrowCarriesLocation)
{
    int line = 0;
    try {
        throwCleanHalt(line);
        FAIL() << "no exception";
    } catch (const SimException& e) {
        const char* const* function = boost::get_error_info<boost::throw_function>(e);
        const char* const* file = boost::get_error_info<boost::throw_file>(e);
        const int* thrown_line = boost::get_error_info<boost::throw_line>(e);
        // get_error_info returns null when the info is absent; asserting here keeps the
        // dereferences below from running on null.
        ASSERT_TRUE(function && file && thrown_line);
        // Compilers spell signatures differently ("int&", "int &"): only
        // the name and the opening parenthesis are common to all.
        EXPECT_NE(std::string(*function).find("throwCleanHalt("), std::string::npos) << *function;
        // The file relative to the repository, wherever it was built.
        EXPECT_EQ(std::string(*file), "tests/sim/SimException_test.cpp");
        // Must equal the line set in throwCleanHalt, proving SIM_THROW records its own line.
        EXPECT_EQ(*thrown_line, line);
        const std::string diagnostic = boost::diagnostic_information(e);
        EXPECT_NE(diagnostic.find("SimCleanHaltException"), std::string::npos) << diagnostic;
        EXPECT_NE(diagnostic.find("All simulation outputs are done." + BACKTRACE), std::string::npos);
    }
}

// Throws from the library carry the library's file, also relative.
TEST(SimException, LibraryThrowsNameTheirFileRelativeToTheRepository)
{
    try {
        // Applying ~ to this default-constructed Data must throw from inside the library, so the
        // recorded file is the library's own.
        Data nan;
        (void)~nan;
        FAIL() << "no exception";
    } catch (const SimException& e) {
        const char* const* file = boost::get_error_info<boost::throw_file>(e);
        ASSERT_TRUE(file);
        EXPECT_EQ(std::string(*file), "sim/DynamicVarUInt.cpp");
    }
}

// The runner stores what ends the simulation thread and rethrows it on the
// controlling thread; the kind must survive that trip.
TEST(SimException, StoredExceptionKeepsItsType)
{
    boost::exception_ptr stored;
    int line = 0;
    try {
        throwCleanHalt(line);
    } catch (...) {
        // Stores the exception the way the runner hands it to another thread.
        stored = boost::current_exception();
    }
    try {
        // Rethrows it; a copy that had lost its type would reach the catch-all and fail the test.
        boost::rethrow_exception(stored);
    } catch (const SimCleanHaltException& e) {
        framesOf(e.what(), "All simulation outputs are done.");
    } catch (...) {
        FAIL() << "lost its type: " << boost::current_exception_diagnostic_information();
    }
}

TEST(SimException, InputExceptionsNameTheInput)
{
    struct Case {
        bool done;
        const char* input;
    } cases[] = {{true, "a"}, {false, "anon_input"}};
    for (const Case& c : cases) {
        boost::exception_ptr stored;
        try {
            // Done cases throw here; every other case falls through to the empty throw.
            if (c.done)
                SIM_THROW(InputDoneException(boost::format("input %1% done") % c.input, c.input));
            SIM_THROW(InputEmptyException(boost::format("input %1% empty") % c.input, c.input));
        } catch (...) {
            stored = boost::current_exception();
        }
        try {
            boost::rethrow_exception(stored);
        } catch (const InputException& e) {
            EXPECT_EQ(e.m_input_name, c.input);
            // Exactly one of the two derived types must match, according to the case.
            const bool is_done = dynamic_cast<const InputDoneException*>(&e) != nullptr;
            const bool is_empty = dynamic_cast<const InputEmptyException*>(&e) != nullptr;
            EXPECT_EQ(is_done, c.done);
            EXPECT_EQ(is_empty, !c.done);
            framesOf(e.what(), std::string("input ") + c.input + (c.done ? " done" : " empty"));
        } catch (...) {
            FAIL() << "not an InputException";
        }
    }
}

TEST(SimException, AttachedInformationAppearsInDiagnostic)
{
    // The tag struct is declared in place, only to key this piece of info.
    typedef boost::error_info<struct tag_context, std::string> context_info;
    try {
        try {
            SIM_THROW(SimException(std::string("inner")));
        } catch (boost::exception& e) {
            // Adds context to the in-flight exception; the bare throw then rethrows the same
            // object, so the outer catch still sees the context.
            e << context_info("Error working with mapped register r on block named b");
            throw;
        }
    } catch (const SimException& e) {
        const std::string diagnostic = boost::diagnostic_information(e);
        EXPECT_NE(diagnostic.find("Error working with mapped register r on block named b"), std::string::npos);
        // The message and backtrace must stay intact beside the attached info.
        EXPECT_NE(diagnostic.find("inner" + BACKTRACE), std::string::npos);
    }
}

} // namespace
