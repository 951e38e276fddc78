// Time of the Copula program's device work: the 4,950 correlation writes of
// a 100 x 100 matrix (with mu, sig and dim_len) through qor_set_scalar_f and
// one run of 100 probabilities, on the simulated device layer. Prints each
// repetition and the median in milliseconds. Usage: copula_bench [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "daemon.h"
#include "designs/common/design_inits.h"
#include "error_handling.h"
#include "mapped_registers.h"
#include "run.h"

int main(int argc, char** argv)
{
    // Defaults to 5 repetitions; a non-numeric argument parses to 0 and is rejected below with
    // exit status 2.
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
    if (repeats < 1) {
        std::fprintf(stderr, "usage: %s [REPEATS >= 1]\n", argv[0]);
        return 2;
    }
    qor_qorfile_t* qorfile = qor_qorfile_init_Copula();
    qor_device_handle_t* device = qor_open_device(qorfile, "sim");
    qor_set_terminate_on_error(device);
    const int n = 100;
    std::vector<double> p(n), out(n);
    // p[k] = (k + 1) / 101 runs from 1/101 to 100/101, so no probability is exactly 0 or 1.
    for (int k = 0; k < n; ++k)
        p[k] = double(k + 1) / double(n + 1);
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        qor_set_scalar_f(device, "CopulaKernel.mu", 0.0, FPGA_A);
        qor_set_scalar_f(device, "CopulaKernel.sig", 2.0, FPGA_A);
        qor_set_scalar_f(device, "CopulaKernel.dim_len", n, FPGA_A);
        char name[32];
        for (int i = 2; i <= n; ++i)
            for (int j = 1; j < i; ++j) {
                // The longest name, "CopulaKernel.c10099" for i = 100, j = 99, is 19 characters
                // and fits the 32-byte buffer.
                std::snprintf(name, sizeof name, "CopulaKernel.c%d%d", i, j);
                // Values cycle through 1/6 to 5/6; for example i = 2, j = 1 gives (3 % 5 + 1) / 6
                // = 4/6.
                qor_set_scalar_f(device, name, double((i + j) % 5 + 1) / 6.0, FPGA_A);
            }
        // This timestamp splits the register writes from the streamed run, so each part can be
        // reported separately.
        const auto written = std::chrono::steady_clock::now();
        // n * 8 is the byte count of 100 doubles, 800 bytes, for each stream.
        qor_run(device, qor_input("p", p.data(), n * 8), qor_output("copula_value", out.data(), n * 8),
                qor_runfor("CopulaKernel", n), qor_end());
        const auto done = std::chrono::steady_clock::now();
        const double writes = std::chrono::duration<double, std::milli>(written - start).count();
        const double total = std::chrono::duration<double, std::milli>(done - start).count();
        // 4953 writes are the 4,950 correlations plus mu, sig and dim_len.
        std::printf("run %d: 4953 writes %.1f ms, run %.1f ms, together %.1f ms\n", r + 1, writes,
                    total - writes, total);
        times.push_back(total);
    }
    std::sort(times.begin(), times.end());
    // Index size / 2 is the middle value for an odd count (index 2 of 5) and the upper of the two
    // middle values for an even count.
    std::printf("median of %d: %.1f ms for the writes and the run together\n", repeats, times[times.size() / 2]);
    qor_close_device(device);
    qor_destroy(qorfile);
    return 0;
}
