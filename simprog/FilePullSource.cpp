// The file stream source block.
#include "simprog/FilePullSource.h"

#include <sys/stat.h>

#include <cassert>
#include <iterator>

#include <boost/format.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

FilePullSource::FilePullSource(const std::string& name, const std::string& fileName, unsigned int width)
    : ManagerBlockSync(name), m_file_name(fileName), m_from_pipe(false), m_pipe_read(false),
      m_stream(&m_input), m_current(width), m_done(false)
{
    assert(width > 0);
    registerPullOutput("output");
    reset();
}

void FilePullSource::reset()
{
    openInput();
    m_done = false;
    readNextWord();
}

void FilePullSource::openInput()
{
    if (m_pipe_read) {
        m_pipe_content.clear();
        m_pipe_content.seekg(0);
        return;
    }
    struct stat info;
    if (::stat(m_file_name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (!S_ISFIFO(info.st_mode))
            SIM_THROW(SimException(boost::format("Error opening '%1%' file for read: not a regular file or a pipe.")
                                   % m_file_name));
        m_from_pipe = true;
    }
    if (m_input.is_open())
        m_input.close();
    m_input.clear();
    m_input.open(m_file_name.c_str(), std::ios::in | std::ios::binary);
    if (!m_input.is_open() || !m_input.good())
        SIM_THROW(SimException(boost::format("Error opening '%1%' file for read.") % m_file_name));
    if (!m_from_pipe)
        return;
    // What the pipe delivers is gone once read: keep all of it, so that a
    // reset replays it rather than opening the pipe again.
    const std::string content((std::istreambuf_iterator<char>(m_input)), std::istreambuf_iterator<char>());
    if (m_input.bad())
        SIM_THROW(SimException(boost::format("Error opening '%1%' file for read.") % m_file_name));
    m_input.close();
    m_pipe_content.str(content);
    m_pipe_read = true;
    m_stream = &m_pipe_content;
}

bool FilePullSource::runCycle()
{
    return false;
}

bool FilePullSource::readNextWord()
{
    // readBinary masks every limb to the word's width, so a foreign file
    // cannot produce a word with bits above it.
    if (m_current.readBinary(*m_stream))
        return true;
    m_done = true;
    return false;
}

const Data& FilePullSource::peekOutput(t_port_number) const
{
    return m_current;
}

void FilePullSource::pullOutput(t_port_number)
{
    readNextWord();
}

bool FilePullSource::isPullOutputEmpty(t_port_number) const
{
    return m_done;
}

bool FilePullSource::isPullOutputDone(t_port_number) const
{
    return m_done;
}

} // namespace kelvrasim
