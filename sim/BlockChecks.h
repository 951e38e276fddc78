#ifndef KELVRASIM_BLOCKCHECKS_H
#define KELVRASIM_BLOCKCHECKS_H

#include <cstdint>
#include <string>

#include <boost/format.hpp>

#include "sim/DynamicVarUInt.h"
#include "sim/SimException.h"

namespace kelvrasim {

// Construction checks shared by the standard stream blocks, so that a block
// built with sizes it cannot work with fails at once with a message naming
// the block, instead of misbehaving in the middle of a run.

// Throws: SimException "<block>: <what> must be positive, not <value>"
// unless value > 0.
template <class T>
void requirePositive(const std::string& block, const char* what, T value)
{
    if (!(value > 0))
        SIM_THROW(SimException(boost::format("%1%: %2% must be positive, not %3%") % block % what % value));
}

// The width of a word made of `multiple` parts of `width` bits each.
// Throws: SimException "<block>: a word of <multiple> x <width> bits is
// wider than the word type allows" when the product does not fit the
// word type's width.
// Requires: width > 0 and multiple > 0.
inline unsigned requireCombinedWidth(const std::string& block, uint64_t width, uint64_t multiple)
{
    const uint64_t limit = DynamicVarUInt::MAX_WIDTH;
    if (width > limit / multiple)
        SIM_THROW(SimException(boost::format("%1%: a word of %2% x %3% bits is wider than the word type allows")
                               % block % multiple % width));
    return unsigned(width * multiple);
}

} // namespace kelvrasim

#endif
