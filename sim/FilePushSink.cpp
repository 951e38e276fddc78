// The file sink of a design's output stream.
#include "sim/FilePushSink.h"

#include <boost/format.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

FilePushSink::FilePushSink(const std::string& name, const std::string& path, unsigned width,
                           int terminationCount)
    : ManagerBlockSync(name),
      m_file_name(path),
      m_width(width),
      m_input_port(registerPushInput("input")),
      m_termination_count(terminationCount),
      m_words_written(0)
{
    openFile();
}

FilePushSink::~FilePushSink()
{
    if (m_file.is_open())
        m_file.close();
}

void FilePushSink::reset()
{
    openFile();
    m_words_written = 0;
}

void FilePushSink::close()
{
    if (!m_file.is_open())
        return;
    m_file.flush();
    const bool flushed = !m_file.fail();
    m_file.close();
    if (!flushed || m_file.fail())
        SIM_THROW(SimException(boost::format("Error writing to file '%1%'.") % m_file_name));
}

void FilePushSink::openFile()
{
    if (m_file.is_open())
        m_file.close();
    m_file.clear();
    m_file.open(m_file_name, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!m_file)
        SIM_THROW(SimException(boost::format("Error opening '%1%' file for write.") % m_file_name));
}

bool FilePushSink::runCycle()
{
    return false;
}

void FilePushSink::pushInput(t_port_number, const Data& value)
{
    if (value.size() != m_width)
        SIM_THROW(SimException(boost::format("Unexpected word size when writing to file '%1%'.") % m_file_name));
    if (!value.writeBinary(m_file))
        SIM_THROW(SimException(boost::format("Error writing to file '%1%'.") % m_file_name));
    ++m_words_written;
}

bool FilePushSink::isPushInputStalled(t_port_number) const
{
    return false;
}

bool FilePushSink::isDone()
{
    return isPushInputDone(m_input_port);
}

bool FilePushSink::isTerminationCountReached() const
{
    return m_termination_count > 0 && m_words_written >= m_termination_count;
}

} // namespace kelvrasim
