#ifndef KELVRASIM_OUTPUTFILEFAILURE_H
#define KELVRASIM_OUTPUTFILEFAILURE_H

#include <ios>
#include <string>

namespace kelvrasim {

// An output file (a memory dump, a run's result file) that could not be
// written. Its text is exactly the message given: std::ios_base::failure
// itself would append the error category's words (": iostream error").
class OutputFileFailure : public std::ios_base::failure {
public:
    explicit OutputFileFailure(const std::string& message);
    const char* what() const noexcept override;

private:
    std::string m_message;
};

} // namespace kelvrasim

#endif
