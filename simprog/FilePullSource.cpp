// The file stream source block.
#include "simprog/FilePullSource.h"

#include <cassert>

#include <boost/format.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

FilePullSource::FilePullSource(const std::string& name, const std::string& fileName, unsigned int width)
    : ManagerBlockSync(name), m_file_name(fileName), m_current(width), m_done(false)
{
    assert(width > 0);
    registerPullOutput("output");
    reset();
}

void FilePullSource::reset()
{
    if (m_input.is_open())
        m_input.close();
    m_input.clear();
    m_input.open(m_file_name.c_str(), std::ios::in | std::ios::binary);
    if (!m_input.is_open() || !m_input.good())
        SIM_THROW(SimException(boost::format("Error opening '%1%' file for read.") % m_file_name));
    m_done = false;
    readNextWord();
}

bool FilePullSource::runCycle()
{
    return false;
}

bool FilePullSource::readNextWord()
{
    // readBinary masks every limb to the word's width, so a foreign file
    // cannot produce a word with bits above it.
    if (m_current.readBinary(m_input))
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
