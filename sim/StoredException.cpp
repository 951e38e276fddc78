#include "sim/StoredException.h"

#include <boost/exception/diagnostic_information.hpp>

namespace kelvrasim {

namespace {

// A copy of the stored exception that shares nothing with it: the stored
// one is thrown (as a copy that shares its error information) and caught
// here, and boost's capture of the caught exception clones it, error
// information included. The shared copy is gone when this returns.
boost::exception_ptr independentCopy(const boost::exception_ptr& stored)
{
    try {
        boost::rethrow_exception(stored);
    } catch (...) {
        return boost::current_exception();
    }
}

} // namespace

void StoredException::storeCurrent()
{
    m_kept = boost::current_exception();
}

void StoredException::clear()
{
    m_kept = boost::exception_ptr();
}

void StoredException::rethrow() const
{
    boost::rethrow_exception(independentCopy(m_kept));
}

std::string StoredException::diagnosticText() const
{
    if (!m_kept)
        return "<empty>";
    try {
        boost::rethrow_exception(m_kept);
    } catch (...) {
        return boost::current_exception_diagnostic_information();
    }
}

} // namespace kelvrasim
