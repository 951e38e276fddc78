#include "kernels/BlahKernel/BlahKernel.h"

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

} // namespace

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
