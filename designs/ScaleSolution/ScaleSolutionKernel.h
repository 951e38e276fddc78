#ifndef KELVRA_DESIGNS_SCALESOLUTIONKERNEL_H
#define KELVRA_DESIGNS_SCALESOLUTIONKERNEL_H

#include <string>
#include <vector>

#include "designs/common/StreamKernel.h"

namespace kelvrasim {

// The image-scaling kernel: its input "input" is an RGB image of `width` x
// `height` pixels (the scalar inputs "width" and "height"), row by row,
// three single-precision samples per pixel; its output "output" is the
// image halved in both directions, (width / 2) x (height / 2) pixels
// (rounded down: an odd last column or row is dropped), each sample the
// mean of the 2 x 2 block of input samples of its channel, summed in single
// precision in input order. A sample leaves with the input sample that
// completes its block. One cycle per input element; inputs past the image
// are read and ignored. Width and height are at most 178956970, the longest
// side of an image the host can stream (w x h x 12 bytes below 2^31); a
// host write above it is refused with a SimException naming the register,
// which keeps its value, and the simulation goes on. A run scales the image
// of the width and height at the reset that starts it; the reset refuses
// the run with a SimException naming the kernel, and the simulation goes
// on, when w x h x 12 is 2^31 or more or the sums of a row cannot be
// allocated.
class ScaleSolutionKernel : public StreamKernel {
public:
    explicit ScaleSolutionKernel(const std::string& name);

private:
    void onElement(uint64_t index, uint64_t word) override;
    // Takes width and height and sizes the row sums for them.
    // Throws: SimException "<kernel>: an image of <w> x <h> pixels is
    // <bytes> stream bytes, not below 2^31; the run is refused", or
    // "<kernel>: no memory for the <n> bytes of the row sums of an image of
    // <w> x <h> pixels; the run is refused"; either leaves no image, whose
    // run's elements are read and ignored.
    void prepareRun() override;

    MappedRegisterPtr m_width_register;
    MappedRegisterPtr m_height_register;
    uint64_t m_width;
    uint64_t m_height;
    // The position of the next input sample.
    uint64_t m_x;
    uint64_t m_y;
    unsigned m_channel;
    // The partial sums of one output row, (width / 2) x 3 samples, or
    // none for an image of one row.
    std::vector<float> m_sums;
};

} // namespace kelvrasim

#endif
