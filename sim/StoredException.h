#ifndef KELVRASIM_STOREDEXCEPTION_H
#define KELVRASIM_STOREDEXCEPTION_H

#include <string>

#include <boost/exception_ptr.hpp>

namespace kelvrasim {

// An exception caught on one thread and kept to be thrown again later, on
// other threads and by several of them at once: the exception that ended a
// run, the failure of a member of a kernel's thread team.
//
// Copies that boost makes of one exception share its error information (the
// throw location and whatever code on the way attached), and the count of
// their holders is a plain integer: two threads that throw and catch copies
// of one stored exception at the same time corrupt it. So every rethrow
// here throws an exception of the calling thread's own: a copy of the kept
// one with its dynamic type, text and error information, sharing nothing
// with it or with the copies other threads hold. (An exception that is
// neither a boost exception thrown with its location nor one of the
// standard ones is thrown again as the one object it is; nothing in the
// simulator throws such a one.)
//
// Not locked itself: the owner guards it with the lock that guards what the
// exception belongs to, or keeps it to one thread at a time.
class StoredException {
public:
    // Keeps a copy of the exception being handled, in place of any kept
    // before. Requires: called while an exception is being handled.
    void storeCurrent();
    // Forgets the kept exception.
    void clear();
    bool empty() const { return !m_kept; }

    // Throws a copy of the kept exception (see the class comment).
    // Requires: !empty().
    [[noreturn]] void rethrow() const;
    // boost's diagnostic text of the kept exception (throw location,
    // dynamic type, what() and error information), or "<empty>".
    std::string diagnosticText() const;

private:
    boost::exception_ptr m_kept;
};

} // namespace kelvrasim

#endif
