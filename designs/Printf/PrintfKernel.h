#ifndef KELVRA_DESIGNS_PRINTFKERNEL_H
#define KELVRA_DESIGNS_PRINTFKERNEL_H

#include <string>

#include "designs/common/StreamKernel.h"

namespace kelvrasim {

// The printf kernel: a moving mean over single-precision values. Output i
// on "y" is the mean of input i of "x" and its neighbours, three values
// inside the run and two at either end (one alone for a run of one). Output
// i leaves in the cycle after input i + 1 arrives (the last in the cycle
// after the last input), and with it the kernel prints, through its debug
// output, the line
//     "PrintfKernel: x[%d] = %f, y[%d] = %f\n"
// with i, input i, i again and output i (C's %f: six decimals).
// One cycle per element.
class PrintfKernel : public StreamKernel {
public:
    explicit PrintfKernel(const std::string& name);

    // The mean of `count` values (2 or 3) summed in order in single
    // precision.
    static float mean(const float* values, int count);

private:
    void onElement(uint64_t index, uint64_t word) override;
    void onInputEnd() override;
    // Sends output `index`, the mean of m_window[first .. m_filled - 1],
    // and prints its line with x, input `index`.
    void send(uint64_t index, float x, int first);

    // The last three inputs, oldest first; m_filled of them are valid.
    float m_window[3];
    int m_filled;
};

} // namespace kelvrasim

#endif
