#ifndef KELVRA_DESIGNS_PASSTHROUGHKERNEL_H
#define KELVRA_DESIGNS_PASSTHROUGHKERNEL_H

#include <string>

#include "designs/common/StreamKernel.h"

namespace kelvrasim {

// The pass-through kernel: every 32-bit word of its input "x" goes out
// unchanged on "y", one per cycle.
class PassThroughKernel : public StreamKernel {
public:
    explicit PassThroughKernel(const std::string& name);

private:
    void onElement(uint64_t index, uint64_t word) override;
};

} // namespace kelvrasim

#endif
