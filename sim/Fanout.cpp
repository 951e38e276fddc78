#include "sim/Fanout.h"

#include <algorithm>
#include <iostream>

namespace kelvrasim {

namespace {

// Whether the low 32 bits of the select value name output `index`; wider
// select values repeat those bits.
bool isSelected(int32_t select, uint32_t index) { return (uint32_t(select) >> (index % 32)) & 1u; }

} // namespace

FanoutSync::FanoutSync(const std::string& name, uint32_t selectWidth, uint32_t)
    : ManagerBlockSync(name), m_select(registerMappedRegister(name + "_sel", Data(selectWidth))), m_holding(false)
{
    registerPushInput(name);
}

FanoutSync& FanoutSync::addOutput(const std::string& name)
{
    m_outputs.push_back(registerPushOutput(name));
    return *this;
}

bool FanoutSync::isPushInputStalled(t_port_number) const { return m_holding; }

void FanoutSync::pushInput(t_port_number, const Data& word)
{
    if (m_holding)
        return;
    m_held = word;
    m_holding = true;
}

void FanoutSync::reset()
{
    m_holding = false;
    std::cout << "Fanout " << getName() << " stream select: " << m_select->getData() << std::endl;
}

bool FanoutSync::runCycle()
{
    if (!m_holding)
        return false;
    const Data& select = m_select->getData();
    const int32_t bits = static_cast<int>(select);
    // An index beyond the outputs added has no port to go to; such a bit
    // selects nothing.
    const uint32_t count = std::min<uint32_t>(select.size(), uint32_t(m_outputs.size()));
    for (uint32_t i = 0; i < count; ++i)
        if (isSelected(bits, i) && isPushOutputStalled(m_outputs[i]))
            return false;
    for (uint32_t i = 0; i < count; ++i)
        if (isSelected(bits, i))
            pushOutput(m_outputs[i], m_held);
    m_holding = false;
    return true;
}

} // namespace kelvrasim
