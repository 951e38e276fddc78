#include "designs/ScaleSolution/ScaleSolutionKernel.h"

#include <new>

#include <boost/format.hpp>

#include "designs/common/WordBits.h"
#include "sim/SimException.h"

namespace kelvrasim {

namespace {

const unsigned kChannels = 3;
// The most pixels of an image the host can hand over: w x h pixels move
// w x h x 12 stream bytes, which must stay below 2^31 (the stream sizes are
// signed 32-bit). With the other side 1 it is also the longest side.
const uint64_t kMaxPixels = ((uint64_t(1) << 31) - 1) / (kChannels * 4);
const char* const kMaxSideWhy = "the longest side of an image whose width x height x 12 stream bytes stay below 2^31";

} // namespace

ScaleSolutionKernel::ScaleSolutionKernel(const std::string& name)
    : StreamKernel(name, "input", "output", 32), m_width(0), m_height(0), m_x(0), m_y(0), m_channel(0)
{
    m_width_register = addRegister("width", 32, kMaxPixels, kMaxSideWhy);
    m_height_register = addRegister("height", 32, kMaxPixels, kMaxSideWhy);
}

void ScaleSolutionKernel::prepareRun()
{
    // The last run's image goes first: a refused run scales nothing (a
    // width of 0 takes no sample) and holds no buffer.
    m_width = 0;
    m_height = 0;
    std::vector<float>().swap(m_sums);
    const uint64_t width = m_width_register->getData().toUInt64();
    const uint64_t height = m_height_register->getData().toUInt64();
    if (width != 0 && height > kMaxPixels / width)
        SIM_THROW(SimException(boost::format("%1%: an image of %2% x %3% pixels is %4% stream bytes, not below "
                                             "2^31; the run is refused") %
                               getName() % width % height % (width * height * kChannels * 4)));
    // Only blocks of two rows use the sums, so an image of one row needs
    // none.
    const uint64_t sums = height >= 2 ? width / 2 * kChannels : 0;
    try {
        m_sums.assign(sums, 0.0f);
    } catch (const std::bad_alloc&) {
        SIM_THROW(SimException(boost::format("%1%: no memory for the %2% bytes of the row sums of an image of %3% x "
                                             "%4% pixels; the run is refused") %
                               getName() % (sums * sizeof(float)) % width % height));
    }
    m_width = width;
    m_height = height;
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
