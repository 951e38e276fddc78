// The file stream source block.
#include "simprog/FilePullSource.h"

#include <endian.h>
#include <sys/stat.h>

#include <cassert>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <boost/format.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

FilePullSource::FilePullSource(const std::string& name, const std::string& fileName, unsigned int width)
    : ManagerBlockSync(name), m_file_name(fileName), m_from_pipe(false), m_pipe_read(false),
      m_stream(&m_input), m_begin(0), m_end(0),
      m_word_bytes(8 * ((width + DynamicVarUInt::LIMB_BITS - 1) / DynamicVarUInt::LIMB_BITS)),
      m_current(width), m_done(false)
{
    assert(width > 0);
    registerPullOutput("output");
    reset();
}

void FilePullSource::reset()
{
    openInput();
    m_begin = 0;
    m_end = 0;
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

bool FilePullSource::fillBuffer()
{
    if (m_buffer.size() < BLOCK_BYTES + m_word_bytes)
        m_buffer.resize(BLOCK_BYTES + m_word_bytes);
    const std::size_t kept = m_end - m_begin;
    if (kept != 0 && m_begin != 0)
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, kept);
    m_begin = 0;
    m_end = kept;
    // A regular file or the pipe's copy gives less than asked only at its
    // end (or on an error, which ends the words too).
    while (m_end < m_word_bytes) {
        m_stream->read(m_buffer.data() + m_end, static_cast<std::streamsize>(m_buffer.size() - m_end));
        const std::streamsize got = m_stream->gcount();
        if (got <= 0)
            break;
        m_end += static_cast<std::size_t>(got);
    }
    return m_end >= m_word_bytes;
}

bool FilePullSource::readNextWord()
{
    if (m_end - m_begin < m_word_bytes && !fillBuffer()) {
        m_done = true;
        return false;
    }
    // Each limb's 8 bytes, least significant first. set_chunk drops the
    // spare bits 62 and 63 and the bits above the width, so a foreign file
    // cannot produce a word with bits outside it.
    const char* bytes = m_buffer.data() + m_begin;
    for (std::size_t i = 0; 8 * i < m_word_bytes; ++i) {
        uint64_t limb;
        std::memcpy(&limb, bytes + 8 * i, sizeof limb);
        m_current.set_chunk(static_cast<unsigned>(i), le64toh(limb));
    }
    m_begin += m_word_bytes;
    return true;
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
