/*
 * Gathers `multiple` narrow words pulled from "input" into one wide word and offers it on "output"
 * only when it is complete. m_count counts the gathered words. runCycle takes no input while the
 * word is full. pullOutput clears the count so that gathering starts again. The wide word's bits
 * need no clearing because every old bit is shifted out.
 */
#include "sim/DualAspectReg.h"

#include <iostream>

#include <boost/format.hpp>

#include "sim/BlockChecks.h"
#include "sim/SimException.h"

namespace kelvrasim {

namespace {

unsigned wideWidth(const std::string& name, uint64_t inputWidth, uint64_t multiple)
{
    requirePositive(name, "the input width", inputWidth);
    requirePositive(name, "the multiple", multiple);
    return requireCombinedWidth(name, inputWidth, multiple);
}

} // namespace

DualAspectRegSync::DualAspectRegSync(const std::string& name, uint64_t inputWidth, uint64_t multiple)
    : ManagerBlockSync(name), m_input_width(inputWidth), m_multiple(multiple),
      m_input(registerPullInput("input")), m_output(registerPullOutput("output")), m_count(0),
      m_wide(wideWidth(name, inputWidth, multiple)), m_partial_reported(false)
{
}

// The output is offered only when it is full. m_wide then stays unchanged until pullOutput,
// because runCycle refuses input at full count.
bool DualAspectRegSync::isPullOutputEmpty(t_port_number) const { return m_count != m_multiple; }

const Data& DualAspectRegSync::peekOutput(t_port_number) const { return m_wide; }

void DualAspectRegSync::pullOutput(t_port_number) { m_count = 0; }

bool DualAspectRegSync::isPullOutputDone(t_port_number) const
{
    if (m_count == m_multiple || !isPullInputDone(m_input))
        return false;
    // A partial word is reported once until reset. The call is still done, and its gathered words
    // are never offered.
    if (m_count != 0 && !m_partial_reported) {
        m_partial_reported = true;
        std::cout << boost::format("%1%: the input ended inside a wide word; its %2% of %3% narrow words are "
                                   "dropped.\n")
                         % getName() % m_count % m_multiple
                  << std::flush;
    }
    return true;
}

void DualAspectRegSync::reset()
{
    m_count = 0;
    m_partial_reported = false;
}

bool DualAspectRegSync::runCycle()
{
    if (m_count >= m_multiple || isPullInputEmpty(m_input))
        return false;
    const Data& word = pullInput(m_input);
    if (word.size() != m_input_width)
        SIM_THROW(SimException(boost::format("input data size %1% but expected %2%") % word.size()
                               % m_input_width));
    // Every narrow word enters at the top and the gathered ones move down
    // by one narrow width, so after `multiple` words the first one is at
    // the bottom and nothing older is left to clear.
    Data part(m_wide.size(), word);
    // Example: input width 8, multiple 3, so m_wide is 24 bits. Each word is placed at bits 16–23,
    // and m_wide moves down by 8. After three words, the first is at bits 0–7 and the third at
    // 16–23.
    part <<= (m_multiple - 1) * m_input_width;
    m_wide >>= m_input_width;
    m_wide |= part;
    ++m_count;
    return true;
}

} // namespace kelvrasim
