#include "kernels/BlahKernel/BlahKernel.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <boost/format.hpp>

#include "sim/hwtypes/HWValueAccess.h"

namespace kelvrasim {

namespace {

// "%f" prints the value as the number type's stream output does: its
// double in fixed notation with six decimals, which is what the C library's
// "%.6f" makes of it. A format with that one directive and no other '%' is
// put together directly; any other goes through boost::format.
std::string formatValue(char const* format, HWFloat<11, 41> const& value)
{
    const char* percent = std::strchr(format, '%');
    if (percent != nullptr && percent[1] == 'f' && std::strchr(percent + 2, '%') == nullptr) {
        // The longest "%.6f" of a double has 309 digits before the point.
        char number[400];
        const int length = std::snprintf(number, sizeof number, "%.6f", hwdetail::floatToDouble(value));
        std::string text(format, percent);
        text.append(number, static_cast<size_t>(length));
        text.append(percent + 2);
        return text;
    }
    return (boost::format(format) % value).str();
}

// A format without directives is its own text.
std::string formatText(char const* format)
{
    if (std::strchr(format, '%') == nullptr)
        return format;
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
