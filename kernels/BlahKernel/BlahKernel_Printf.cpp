#include "kernels/BlahKernel/BlahKernel.h"

#include <string>

#include <boost/format.hpp>

#include "sim/hwtypes/HWValueAccess.h"

namespace kelvrasim {

namespace {

// The value goes through the number type's stream output, which prints its
// double value in a decimal stream, so %f gives six decimals.
std::string formatValue(char const* format, HWFloat<11, 41> const& value)
{
    return (boost::format(format) % value).str();
}

std::string formatText(char const* format)
{
    return boost::format(format).str();
}

const std::string kDefaultStream;

} // namespace

void BlahKernel::printfNode(int nodeId, const HWOffsetFix<1, 0, UNSIGNED>& enable, char const* format,
                            const HWFloat<11, 41>& value, FormatWithValue withValue, FormatTextOnly textOnly)
{
    if (!(m_fill_level > PRINTF_STAGE) || (m_flushing && m_flush_level > PRINTF_STAGE))
        return;
    const std::string text = enable.getValueAsLong() != 0 ? (this->*withValue)(format, value) : (this->*textOnly)("");
    m_debug_streams.write(kDefaultStream, nodeId, text);
}

// The three pairs belong to the three printf nodes and are alike.
std::string BlahKernel::format_string_BlahKernel_1(char const* format, HWFloat<11, 41> const& value)
{
    return formatValue(format, value);
}

std::string BlahKernel::format_string_BlahKernel_2(char const* format)
{
    return formatText(format);
}

std::string BlahKernel::format_string_BlahKernel_3(char const* format, HWFloat<11, 41> const& value)
{
    return formatValue(format, value);
}

std::string BlahKernel::format_string_BlahKernel_4(char const* format)
{
    return formatText(format);
}

std::string BlahKernel::format_string_BlahKernel_5(char const* format, HWFloat<11, 41> const& value)
{
    return formatValue(format, value);
}

std::string BlahKernel::format_string_BlahKernel_6(char const* format)
{
    return formatText(format);
}

} // namespace kelvrasim
