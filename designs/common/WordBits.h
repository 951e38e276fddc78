#ifndef KELVRA_DESIGNS_WORDBITS_H
#define KELVRA_DESIGNS_WORDBITS_H

#include <cstdint>
#include <cstring>

namespace kelvrasim {

// The IEEE-754 numbers that the stand-in kernels' words carry, to and from
// their bit patterns (the low 32 bits for single precision).
inline float floatFromBits(uint64_t bits)
{
    const uint32_t low = uint32_t(bits);
    float value;
    std::memcpy(&value, &low, sizeof value);
    return value;
}
inline uint64_t bitsOfFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline double doubleFromBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline uint64_t bitsOfDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace kelvrasim

#endif
