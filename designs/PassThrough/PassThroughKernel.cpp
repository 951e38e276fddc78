/*
 * Forwards each 32-bit input word unchanged; the element index is not used.
 */
#include "designs/PassThrough/PassThroughKernel.h"

namespace kelvrasim {

PassThroughKernel::PassThroughKernel(const std::string& name) : StreamKernel(name, "x", "y", 32) {}

void PassThroughKernel::onElement(uint64_t, uint64_t word) { emit(word); }

} // namespace kelvrasim
