#include "designs/ScaleSolution/ScaleSolutionKernel.h"

#include "designs/common/WordBits.h"

namespace kelvrasim {

namespace {

const unsigned kChannels = 3;
// The longest side of an image the host can hand over: w x h pixels move
// w x h x 12 stream bytes, which must stay below 2^31 (the stream sizes are
// signed 32-bit), so even with the other side 1 no side exceeds this.
const uint64_t kMaxSide = ((uint64_t(1) << 31) - 1) / (kChannels * 4);
const char* const kMaxSideWhy = "the longest side of an image whose width x height x 12 stream bytes stay below 2^31";

} // namespace

ScaleSolutionKernel::ScaleSolutionKernel(const std::string& name)
    : StreamKernel(name, "input", "output", 32), m_width(0), m_height(0), m_x(0), m_y(0), m_channel(0)
{
    // Bounded, as the row buffer is sized from the width at once.
    m_width_register = addRegister("width", 32, kMaxSide, kMaxSideWhy);
    m_height_register = addRegister("height", 32, kMaxSide, kMaxSideWhy);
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
