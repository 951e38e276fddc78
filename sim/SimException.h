#ifndef KELVRASIM_SIMEXCEPTION_H
#define KELVRASIM_SIMEXCEPTION_H

#include <exception>
#include <string>

#include <boost/exception/exception.hpp>
#include <boost/format.hpp>
#include <boost/throw_exception.hpp>

// Throws a simulator exception together with its throw location (the
// throwing function's full signature, the source file and the line).
// Every simulator exception must leave through this macro: the runner
// captures it with boost::current_exception(), which keeps the exception's
// dynamic type and message only for exceptions thrown through boost's throw
// function. Usage: SIM_THROW(SimException(boost::format("... %1%") % x));
#define SIM_THROW(exception) BOOST_THROW_EXCEPTION(exception)

namespace kelvrasim {

// The root of every failure of the simulator and of its orderly end. Carries
// the formatted message followed by a backtrace of the place where the
// exception object was made; as a boost exception it also carries the throw
// location and whatever error information code on the way attaches.
// Thrown and caught on any thread; one object is never shared by two threads
// (the runner stores a copy and rethrows fresh copies).
class SimException : public virtual boost::exception, public virtual std::exception {
public:
    // Builds the message from the formatted text and appends the backtrace.
    // Throws nothing of its own (only std::bad_alloc on memory exhaustion).
    explicit SimException(const boost::format& message);
    // Uses the text as the message and appends the backtrace.
    explicit SimException(const std::string& message);
    ~SimException() noexcept override;

    // The message, followed by "\n Backtrace: " and up to ten frame lines.
    const char* what() const noexcept override;

protected:
    // Appends "\n Backtrace: " and, for at most 10 frames of the calling
    // thread, a line feed and the frame's symbol line. When the C library
    // cannot supply the symbol lines the frame addresses are written
    // instead; the message itself always survives.
    void doBackTrace();

    std::string m_message;
};

// The orderly end of a simulation run (every output done). Catchers tell it
// apart from errors by its type.
class SimCleanHaltException : public SimException {
public:
    explicit SimCleanHaltException(const std::string& message);
};

// A kernel had to read one of its inputs and could not. The name of the
// input is public so that the catcher can report it.
class InputException : public SimException {
public:
    // The SimException part from the formatted message, then the input name.
    InputException(const boost::format& message, const std::string& input);

    std::string m_input_name;
};

// A kernel had to read an input whose stream has ended.
class InputDoneException : public InputException {
public:
    InputDoneException(const boost::format& message, const std::string& input);
};

// A kernel had to read an input that holds no word.
class InputEmptyException : public InputException {
public:
    InputEmptyException(const boost::format& message, const std::string& input);
};

} // namespace kelvrasim

#endif // KELVRASIM_SIMEXCEPTION_H
