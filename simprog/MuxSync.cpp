// The stream selector blocks: multiplexer and demultiplexer.
#include "simprog/MuxSync.h"

#include <cassert>
#include <cstdint>

#include <boost/format.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

StreamSelectorSync::StreamSelectorSync(const std::string& name, unsigned int selectWidth)
    : ManagerBlockSync(name), m_held(1), m_first(0), m_count(0)
{
    m_select = registerMappedRegister(name + "_sel", Data(selectWidth, 0ul));
}

void StreamSelectorSync::reset()
{
    m_first = 0;
    m_count = 0;
}

int StreamSelectorSync::getSelectValue() const
{
    return int(int32_t(uint32_t(m_select->getData().toUInt64())));
}

void StreamSelectorSync::setHoldCapacity(std::size_t capacity)
{
    m_held.assign(capacity, Data());
    reset();
}

bool StreamSelectorSync::hold(const Data& word)
{
    if (m_count == m_held.size())
        return false;
    // A slot takes the width of the first word it holds; a stream keeps one
    // width, and a word of another width fails here as it would at the
    // output.
    m_held[(m_first + m_count) % m_held.size()] = word;
    ++m_count;
    return true;
}

void StreamSelectorSync::forwardOldest(t_port_number output)
{
    assert(m_count > 0);
    pushOutput(output, m_held[m_first]);
    m_first = (m_first + 1) % m_held.size();
    --m_count;
}

// ----------------------------------------------------------------- MuxSync

MuxSync::MuxSync(const std::string& name, unsigned int selectWidth, unsigned int)
    : StreamSelectorSync(name, selectWidth)
{
    registerPushOutput(name);
    // An input is open only while it is selected and nothing is held, but
    // the update pass latches the inputs' stall states one source after the
    // other. After a change of selection the newly selected input can be
    // found open before the input selected until then delivers the word it
    // already had on its way; both words must be kept. Only one input is
    // open per pass and each open latch needs an empty block, so no more
    // than two words are ever held.
    setHoldCapacity(2);
}

MuxSync& MuxSync::addInput(const std::string& name)
{
    const t_port_number port = registerPushInput(name);
    if (m_select_of_input.size() <= port)
        m_select_of_input.resize(port + 1, -1);
    m_select_of_input[port] = int(port);
    return *this;
}

void MuxSync::pushInput(t_port_number port, const Data& word)
{
    // Only a source that ignores its stall state, or a caller other than
    // the connection, gets here with the hold full.
    if (!hold(word))
        SIM_THROW(SimException(boost::format("%1%: a word arrived on input '%2%' while the hold is full")
                               % getName() % getPushInputName(port)));
}

bool MuxSync::isPushInputStalled(t_port_number port) const
{
    if (port >= m_select_of_input.size() || m_select_of_input[port] != getSelectValue())
        return true;
    return isHolding();
}

bool MuxSync::runCycle()
{
    if (!isHolding() || isPushOutputStalled(0))
        return false;
    forwardOldest(0);
    return true;
}

// ---------------------------------------------------------------- DemuxSync

DemuxSync::DemuxSync(const std::string& name, unsigned int selectWidth, unsigned int)
    : StreamSelectorSync(name, selectWidth)
{
    registerPushInput(name);
}

DemuxSync& DemuxSync::addOutput(const std::string& name)
{
    m_output_of_select.push_back(registerPushOutput(name));
    return *this;
}

void DemuxSync::pushInput(t_port_number, const Data& word)
{
    hold(word);
}

bool DemuxSync::isPushInputStalled(t_port_number) const
{
    return isHolding();
}

bool DemuxSync::runCycle()
{
    if (!isHolding())
        return false;
    const int select = getSelectValue();
    const t_port_number port = select >= 0 && std::size_t(select) < m_output_of_select.size()
                                   ? m_output_of_select[std::size_t(select)]
                                   : 0;
    if (isPushOutputStalled(port))
        return false;
    forwardOldest(port);
    return true;
}

} // namespace kelvrasim
