// The file sink of a design's output stream.
#include "sim/FilePushSink.h"

#include <boost/format.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

// Opens (and truncates) the file at construction, so a path that cannot be opened throws here.
FilePushSink::FilePushSink(const std::string& name, const std::string& path, unsigned width,
                           int terminationCount)
    : ManagerBlockSync(name),
      m_file_name(path),
      m_width(width),
      m_input_port(registerPushInput("input")),
      m_termination_count(terminationCount),
      m_words_written(0)
{
    // Reserving the size of one flush means the buffer is normally not reallocated while words are
    // added.
    m_held.reserve(BUFFER_BYTES);
    openFile();
}

FilePushSink::~FilePushSink()
{
    // Writes any held bytes before closing, without checking for errors, so the destructor never
    // throws.
    if (m_file.is_open()) {
        writeHeld();
        m_file.close();
    }
}

// Reopening truncates the file and discards what earlier runs wrote; held bytes are written out
// first.
void FilePushSink::reset()
{
    openFile();
    m_words_written = 0;
}

void FilePushSink::close()
{
    if (!m_file.is_open())
        return;
    writeHeld();
    m_file.flush();
    // The stream state is read before close so that a failed flush is still reported after close
    // changes that state.
    const bool flushed = !m_file.fail();
    m_file.close();
    if (!flushed || m_file.fail())
        SIM_THROW(SimException(boost::format("Error writing to file '%1%'.") % m_file_name));
}

bool FilePushSink::writeHeld()
{
    if (!m_held.empty())
        m_file.write(m_held.data(), std::streamsize(m_held.size()));
    m_held.clear();
    return !m_file.fail();
}

void FilePushSink::openFile()
{
    if (m_file.is_open()) {
        writeHeld();
        m_file.close();
    }
    m_held.clear();
    // Clears old error flags so that a fail from an earlier stream does not make this open look
    // failed.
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
    // A closed file, or one that refused bytes, takes no more words.
    if (!m_file.is_open() || m_file.fail())
        SIM_THROW(SimException(boost::format("Error writing to file '%1%'.") % m_file_name));
    // The raw limb form of writeBinary: each limb as 8 bytes, least
    // significant first.
    const unsigned limbs = (m_width + DynamicVarUInt::LIMB_BITS - 1) / DynamicVarUInt::LIMB_BITS;
    const std::size_t at = m_held.size();
    m_held.resize(at + 8 * std::size_t(limbs));
    char* out = m_held.data() + at;
    for (unsigned i = 0; i < limbs; ++i) {
        const uint64_t limb = value.get_chunk(i);
        for (unsigned b = 0; b < 8; ++b)
            out[8 * i + b] = static_cast<char>(limb >> (8 * b));
    }
    // Flushes once the buffer reaches BUFFER_BYTES, which can overshoot by less than one word.
    if (m_held.size() >= BUFFER_BYTES && !writeHeld())
        SIM_THROW(SimException(boost::format("Error writing to file '%1%'.") % m_file_name));
    // Counted only after the word's bytes are buffered and any flush has succeeded.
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
    // A count of 0 or below turns the limit off; a count of 3 is reached on the third word.
    return m_termination_count > 0 && m_words_written >= m_termination_count;
}

} // namespace kelvrasim
