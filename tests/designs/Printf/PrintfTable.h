// The printf program's table, the means of each value and its neighbours
// (worked out by hand) and the kernel's printf lines for it, as C's %f
// writes them.
#ifndef TESTS_DESIGNS_PRINTF_PRINTFTABLE_H
#define TESTS_DESIGNS_PRINTF_PRINTFTABLE_H

#include <vector>

namespace printftable {

inline const std::vector<float> kX = {1, 5, 6, 7, 2, 0, 1, 11};
inline const std::vector<float> kMeans = {3, 4, 6, 5, 3, 1, 4, 6};
inline const char* const kLines =
    "PrintfKernel: x[0] = 1.000000, y[0] = 3.000000\n"
    "PrintfKernel: x[1] = 5.000000, y[1] = 4.000000\n"
    "PrintfKernel: x[2] = 6.000000, y[2] = 6.000000\n"
    "PrintfKernel: x[3] = 7.000000, y[3] = 5.000000\n"
    "PrintfKernel: x[4] = 2.000000, y[4] = 3.000000\n"
    "PrintfKernel: x[5] = 0.000000, y[5] = 1.000000\n"
    "PrintfKernel: x[6] = 1.000000, y[6] = 4.000000\n"
    "PrintfKernel: x[7] = 11.000000, y[7] = 6.000000\n";

} // namespace printftable

#endif
