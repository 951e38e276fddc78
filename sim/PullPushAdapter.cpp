#include "sim/PullPushAdapter.h"

namespace kelvrasim {

PullToPushAdapterSync::PullToPushAdapterSync(const std::string& name)
    : ManagerBlockSync(name), m_holding(false), m_output(registerPushOutput("output")),
      m_input(registerPullInput("input"))
{
}

void PullToPushAdapterSync::reset() { m_holding = false; }

bool PullToPushAdapterSync::runCycle()
{
    bool progress = false;
    if (m_holding) {
        // With the output stalled nothing is pulled either: there is only
        // room for one word.
        if (isPushOutputStalled(m_output))
            return false;
        pushOutput(m_output, m_held);
        m_holding = false;
        progress = true;
    }
    if (isPullInputEmpty(m_input))
        return progress;
    m_held = pullInput(m_input);
    m_holding = true;
    return true;
}

} // namespace kelvrasim
