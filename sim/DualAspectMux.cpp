/*
 * Splits each wide word pulled from "input" into `multiple` narrow words and pushes them on
 * "output" in successive cycles, least significant part first. m_remaining counts the parts of
 * m_wide still to push. When it reaches zero, the next wide word is pulled in that same cycle, so
 * a steady stream leaves one narrow word per cycle. m_done is updated only when no part is
 * pending.
 */
#include "sim/DualAspectMux.h"

#include "sim/BlockChecks.h"

namespace kelvrasim {

namespace {

unsigned wideWidth(const std::string& name, uint64_t outputWidth, uint64_t multiple)
{
    requirePositive(name, "the output width", outputWidth);
    requirePositive(name, "the multiple", multiple);
    return requireCombinedWidth(name, outputWidth, multiple);
}

} // namespace

DualAspectMuxSync::DualAspectMuxSync(const std::string& name, uint64_t outputWidth, uint64_t multiple)
    : ManagerBlockSync(name), m_output_width(outputWidth), m_multiple(multiple), m_remaining(0),
      m_wide(wideWidth(name, outputWidth, multiple)), m_done(false), m_output(registerPushOutput("output")),
      m_input(registerPullInput("input"))
{
}

bool DualAspectMuxSync::isPushOutputDone(t_port_number) const { return m_done; }

void DualAspectMuxSync::reset()
{
    m_remaining = 0;
    m_done = false;
}

bool DualAspectMuxSync::runCycle()
{
    bool progress = false;
    if (m_remaining == 0) {
        // Taken only between wide words, and a cycle after the last part
        // was pushed, so that part has been delivered by then.
        m_done = isPullInputDone(m_input);
    } else {
        m_done = false;
        if (isPushOutputStalled(m_output))
            return false;
        // This is the index of the part to push. For example, with multiple 4, remaining 4 gives
        // part 0 at bit 0, and remaining 1 gives part 3 at bit 3 × the output width.
        const uint64_t part = m_multiple - m_remaining;
        pushOutput(m_output, m_wide.slice(unsigned(part * m_output_width), unsigned(m_output_width)));
        --m_remaining;
        progress = true;
        if (m_remaining > 0)
            return true;
    }
    if (isPullInputEmpty(m_input))
        return progress;
    m_wide = pullInput(m_input);
    m_remaining = m_multiple;
    return true;
}

} // namespace kelvrasim
