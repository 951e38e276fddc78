#include "designs/Printf/PrintfKernel.h"

#include <cstdio>

#include "designs/common/WordBits.h"

namespace kelvrasim {

PrintfKernel::PrintfKernel(const std::string& name) : StreamKernel(name, "x", "y", 32), m_window(), m_filled(0)
{
}

float PrintfKernel::mean(const float* values, int count)
{
    float sum = 0.0f;
    for (int k = 0; k < count; ++k)
        sum += values[k];
    return sum / float(count);
}

void PrintfKernel::send(uint64_t index, float x, int first)
{
    const float y = mean(m_window + first, m_filled - first);
    emit(bitsOfFloat(y));
    m_debug_streams.writeFormed("", 0, 96, [&](char* room) {
        const int length = std::snprintf(room, 96, "PrintfKernel: x[%llu] = %f, y[%llu] = %f\n",
                                         (unsigned long long)index, double(x), (unsigned long long)index, double(y));
        return length < 0 ? std::size_t(0) : std::size_t(length < 96 ? length : 95);
    });
}

void PrintfKernel::onElement(uint64_t index, uint64_t word)
{
    if (index == 0)
        m_filled = 0;
    if (m_filled == 3) {
        m_window[0] = m_window[1];
        m_window[1] = m_window[2];
        m_filled = 2;
    }
    m_window[m_filled++] = floatFromBits(word);
    // Input i completes output i - 1: its window is the last three inputs
    // (two when i - 1 is the first).
    if (index >= 1)
        send(index - 1, m_window[m_filled - 2], 0);
}

void PrintfKernel::onInputEnd()
{
    const uint64_t count = getRunLength();
    if (count == 0)
        return;
    // The last output: the last two inputs (the only one for a run of one).
    send(count - 1, m_window[m_filled - 1], m_filled == 3 ? 1 : 0);
}

} // namespace kelvrasim
