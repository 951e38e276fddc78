/*
 * Wraps a message in an I/O failure whose what() returns exactly that message.
 */
#include "sim/OutputFileFailure.h"

namespace kelvrasim {

OutputFileFailure::OutputFileFailure(const std::string& message) : std::ios_base::failure(message), m_message(message)
{
}

const char* OutputFileFailure::what() const noexcept
{
    return m_message.c_str();
}

} // namespace kelvrasim
