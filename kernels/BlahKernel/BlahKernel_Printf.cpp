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

// Writes the format with its sole "%f" replaced by the value at out: the
// head characters before the directive, the value, the tail characters
// after it (at percent + 2). out holds head + tail + FIXED_SIX_ROOM
// characters; returns the length.
std::size_t formFixedText(char const* format, const char* percent, std::size_t head, std::size_t tail,
                          HWFloat<11, 41> const& value, char* out)
{
    std::memcpy(out, format, head);
    const std::size_t length = head + formatFixedSix(hwdetail::floatToDouble(value), out + head);
    std::memcpy(out + length, percent + 2, tail);
    return length + tail;
}

std::string formatValue(char const* format, HWFloat<11, 41> const& value)
{
    if (const char* percent = soleFixedDirective(format)) {
        const std::size_t head = std::size_t(percent - format);
        const std::size_t tail = std::strlen(percent + 2);
        std::string text(head + tail + FIXED_SIX_ROOM, '\0');
        text.resize(formFixedText(format, percent, head, tail, value, &text[0]));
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

const BlahKernel::PrintfFormat& BlahKernel::printfFormat(char const* format)
{
    auto takeApart = [format] {
        PrintfFormat parts;
        parts.format = format;
        parts.percent = soleFixedDirective(format);
        if (parts.percent != nullptr) {
            parts.head = std::size_t(parts.percent - format);
            parts.tail = std::strlen(parts.percent + 2);
        }
        return parts;
    };
    for (int i = 0; i < PRINTF_NODES; ++i) {
        PrintfFormat& known = m_printf_formats[i];
        if (known.format == format)
            return known;
        if (known.format == nullptr) {
            known = takeApart();
            return known;
        }
    }
    // More formats than nodes: taken apart at every text.
    PrintfFormat& other = m_printf_formats[PRINTF_NODES];
    other = takeApart();
    return other;
}

void BlahKernel::printfNode(int nodeId, const HWOffsetFix<1, 0, UNSIGNED>& enable, char const* format,
                            const HWFloat<11, 41>& value, FormatWithValue withValue, FormatTextOnly textOnly)
{
    if (!(m_fill_level > PRINTF_STAGE) || (m_flushing && m_flush_level > PRINTF_STAGE))
        return;
    if (enable.getValueAsLong() == 0) {
        m_debug_streams.write(kDefaultStream, nodeId, (this->*textOnly)(""));
        return;
    }
    // The kernel's own format functions make the text of a sole "%f" as
    // formFixedText does: then it is formed straight in the debug streams'
    // buffer, without a string of its own.
    const PrintfFormat& parts = printfFormat(format);
    if (parts.percent != nullptr &&
        (withValue == &BlahKernel::format_string_BlahKernel_1 || withValue == &BlahKernel::format_string_BlahKernel_3 ||
         withValue == &BlahKernel::format_string_BlahKernel_5)) {
        m_debug_streams.writeFormed(kDefaultStream, nodeId, parts.head + parts.tail + FIXED_SIX_ROOM, [&](char* out) {
            return formFixedText(format, parts.percent, parts.head, parts.tail, value, out);
        });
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
