#include "kernels/BlahKernel/BlahKernel.h"

#include <cstring>
#include <string>

#include <boost/format.hpp>

#include "sim/FixedDecimal.h"
#include "sim/hwtypes/HWValueAccess.h"

namespace kelvrasim {

namespace {

// "%f" prints the value as the number type's stream output does: its
// double in fixed notation with six decimals, which is what the C library's
// "%.6f" makes of it. A format with that one directive and no other '%' is
// put together directly: this returns the directive, or null for any other
// format, which goes through boost::format.
const char* soleFixedDirective(char const* format)
{
    const char* percent = std::strchr(format, '%');
    if (percent != nullptr && percent[1] == 'f' && std::strchr(percent + 2, '%') == nullptr)
        return percent;
    return nullptr;
}

// Room for the text of a format with its sole "%f" replaced.
std::size_t formedRoom(char const* format) { return std::strlen(format) - 2 + FIXED_SIX_ROOM; }

// Writes the format with its sole "%f" (at percent) replaced by the value at
// out, which holds formedRoom(format) characters; returns the length.
std::size_t formFixedText(char const* format, const char* percent, HWFloat<11, 41> const& value, char* out)
{
    const std::size_t head = std::size_t(percent - format);
    std::memcpy(out, format, head);
    const std::size_t length = head + formatFixedSix(hwdetail::floatToDouble(value), out + head);
    const std::size_t tail = std::strlen(percent + 2);
    std::memcpy(out + length, percent + 2, tail);
    return length + tail;
}

std::string formatValue(char const* format, HWFloat<11, 41> const& value)
{
    if (const char* percent = soleFixedDirective(format)) {
        std::string text(formedRoom(format), '\0');
        text.resize(formFixedText(format, percent, value, &text[0]));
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
    if (enable.getValueAsLong() == 0) {
        m_debug_streams.write(kDefaultStream, nodeId, (this->*textOnly)(""));
        return;
    }
    // The kernel's own format functions make the text of a sole "%f" with
    // formFixedText: then it is formed straight in the debug streams'
    // buffer, without a string of its own.
    const char* percent = soleFixedDirective(format);
    if (percent != nullptr &&
        (withValue == &BlahKernel::format_string_BlahKernel_1 || withValue == &BlahKernel::format_string_BlahKernel_3 ||
         withValue == &BlahKernel::format_string_BlahKernel_5)) {
        m_debug_streams.writeFormed(kDefaultStream, nodeId, formedRoom(format),
                                    [&](char* out) { return formFixedText(format, percent, value, out); });
        return;
    }
    m_debug_streams.write(kDefaultStream, nodeId, (this->*withValue)(format, value));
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
