/*
 * Passes each pushed word unchanged to its output within the same pushInput call and answers stall
 * from that output; it holds no state, so reset and runCycle do nothing.
 */
#include "sim/StructToGroupDummy.h"

namespace kelvrasim {

StructToGroupPushDummy::StructToGroupPushDummy(const std::string& name, uint32_t unused)
    : ManagerBlockSync(name), m_unused(unused), m_input(registerPushInput("input"))
{
    m_output = registerPushOutput("output");
}

bool StructToGroupPushDummy::isPushInputStalled(t_port_number) const { return isPushOutputStalled(m_output); }

void StructToGroupPushDummy::pushInput(t_port_number, const Data& word) { pushOutput(m_output, word); }

void StructToGroupPushDummy::reset() {}

bool StructToGroupPushDummy::runCycle() { return false; }

} // namespace kelvrasim
