#ifndef KELVRASIM_HWTYPES_INT2TYPE_H
#define KELVRASIM_HWTYPES_INT2TYPE_H

namespace kelvrasim {

// Empty tag type: Int2Type<1> selects the general form of a conversion
// template at compile time.
template <int V>
struct Int2Type {
  enum { value = V };
};

}  // namespace kelvrasim

#endif
