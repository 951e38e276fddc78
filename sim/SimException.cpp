/*
 * Builds each simulator exception's message and appends a backtrace taken in the constructor; the
 * derived types only pass on their message and input name.
 */
#include "sim/SimException.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>

namespace kelvrasim {

namespace {
const int MAX_FRAMES = 10;
}

SimException::SimException(const boost::format& message) : m_message(message.str())
{
    doBackTrace();
}

SimException::SimException(const std::string& message) : m_message(message)
{
    doBackTrace();
}

SimException::~SimException() noexcept {}

const char* SimException::what() const noexcept
{
    return m_message.c_str();
}

void SimException::doBackTrace()
{
    void* frames[MAX_FRAMES];
    // The frames of doBackTrace and the constructor are counted too, so fewer than ten belong to
    // the code that made the exception.
    const int count = backtrace(frames, MAX_FRAMES);
    m_message += "\n Backtrace: ";
    char** symbols = backtrace_symbols(frames, count);
    for (int i = 0; i < count; ++i) {
        m_message += '\n';
        if (symbols != nullptr) {
            m_message += symbols[i];
        } else {
            // Without symbol strings (the C library could not allocate
            // them) the bare return address still locates the frame.
            char address[2 + 2 * sizeof(void*) + 1];
            std::snprintf(address, sizeof address, "%p", frames[i]);
            m_message += address;
        }
    }
    // free accepts a null pointer, so this line serves both paths.
    std::free(symbols);
}

SimCleanHaltException::SimCleanHaltException(const std::string& message) : SimException(message) {}

InputException::InputException(const boost::format& message, const std::string& input)
    : SimException(message), m_input_name(input)
{
}

InputDoneException::InputDoneException(const boost::format& message, const std::string& input)
    : InputException(message, input)
{
}

InputEmptyException::InputEmptyException(const boost::format& message, const std::string& input)
    : InputException(message, input)
{
}

} // namespace kelvrasim
