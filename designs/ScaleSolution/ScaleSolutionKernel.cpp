#include "designs/ScaleSolution/ScaleSolutionKernel.h"

#include "designs/common/WordBits.h"

namespace kelvrasim {

namespace {

const unsigned kChannels = 3;

} // namespace

ScaleSolutionKernel::ScaleSolutionKernel(const std::string& name)
    : StreamKernel(name, "input", "output", 32), m_width(0), m_height(0), m_x(0), m_y(0), m_channel(0)
{
    m_width_register = addRegister("width", 32);
    m_height_register = addRegister("height", 32);
}

void ScaleSolutionKernel::reloadRegisters()
{
    m_width = m_width_register->getData().toUInt64();
    m_height = m_height_register->getData().toUInt64();
    // Sized here, at a reset or a host write, never in a cycle.
    m_sums.assign(m_width / 2 * kChannels, 0.0f);
}

void ScaleSolutionKernel::onElement(uint64_t index, uint64_t word)
{
    if (index == 0) {
        m_x = 0;
        m_y = 0;
        m_channel = 0;
    }
    const float sample = floatFromBits(word);
    if (m_x < m_width / 2 * 2 && m_y < m_height / 2 * 2) {
        float& sum = m_sums[m_x / 2 * kChannels + m_channel];
        const bool first = m_x % 2 == 0 && m_y % 2 == 0;
        sum = first ? sample : sum + sample;
        if (m_x % 2 == 1 && m_y % 2 == 1)
            emit(bitsOfFloat(sum / 4.0f));
    }
    if (++m_channel == kChannels) {
        m_channel = 0;
        if (++m_x == m_width) {
            m_x = 0;
            ++m_y;
        }
    }
}

} // namespace kelvrasim
