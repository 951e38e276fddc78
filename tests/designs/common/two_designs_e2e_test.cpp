// Two designs in one host program on the simulated device layer, one after
// the other and open at once: every device runs the model that its own
// descriptor carries, whatever other models are or were loaded, and a
// closed device leaves neither its model nor a descriptor behind.
#include <dirent.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "designs/common/design_inits.h"
#include "run.h"
#include "tests/designs/common/SimDevice.h"

namespace {

using designtest::Descriptor;
using designtest::SimDevice;

// Words i * 2654435761 + seed (Knuth's multiplicative hash constant), so
// that the words of two runs differ.
std::vector<uint32_t> passThroughWords(uint32_t seed)
{
    std::vector<uint32_t> x(256);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = uint32_t(i) * 2654435761u + seed;
    return x;
}

// A PassThrough run: every word comes back unchanged.
void expectPassThrough(SimDevice& device, uint32_t seed)
{
    const std::vector<uint32_t> x = passThroughWords(seed);
    std::vector<uint32_t> y(x.size(), 0);
    const int bytes = int(x.size() * sizeof(uint32_t));
    qor_run(device.get(), qor_input("x", x.data(), bytes), qor_output("y", y.data(), bytes),
            qor_runfor("PassThroughKernel", int(x.size())), qor_end());
    ASSERT_TRUE(device.ok("PassThrough run"));
    EXPECT_EQ(y, x);
}

// The standard normal quantile of p by bisection on the distribution
// function 0.5 * erfc(-x / sqrt 2) of the C library.
double normalQuantile(double p)
{
    double low = -40.0, high = 40.0;
    for (int i = 0; i < 200 && high - low > 1e-15; ++i) {
        const double mid = 0.5 * (low + high);
        if (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p)
            low = mid;
        else
            high = mid;
    }
    return 0.5 * (low + high);
}

// An InverseCDF run (mean 0, deviation 1) on the probabilities (k + 0.5) / 16.
void expectInverseCdf(SimDevice& device)
{
    std::vector<double> p(16), q(16, 0.0);
    for (std::size_t k = 0; k < p.size(); ++k)
        p[k] = (double(k) + 0.5) / 16.0;
    const int bytes = int(p.size() * sizeof(double));
    qor_run(device.get(), qor_input("p", p.data(), bytes), qor_output("q", q.data(), bytes),
            qor_runfor("InverseCDFKernel", int(p.size())), qor_end());
    ASSERT_TRUE(device.ok("InverseCDF run"));
    for (std::size_t k = 0; k < p.size(); ++k)
        EXPECT_NEAR(q[k], normalQuantile(p[k]), 1e-9) << "p " << p[k];
}

enum class Design { PassThrough, InverseCDF };

qor_qorfile_t* descriptorOf(Design design)
{
    return design == Design::PassThrough ? qor_qorfile_init_PassThrough()
                                         : qor_qorfile_init_InverseCDF();
}

void expectRun(SimDevice& device, Design design)
{
    if (design == Design::PassThrough)
        expectPassThrough(device, 1);
    else
        expectInverseCdf(device);
}

// Opens a device of the design, runs it and closes it.
void openRunClose(Design design)
{
    Descriptor qorfile(descriptorOf(design));
    SimDevice device(qorfile.q);
    ASSERT_TRUE(device.ok("open"));
    expectRun(device, design);
}

// The descriptors the process holds.
int openDescriptors()
{
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    while (readdir(folder) != nullptr)
        ++count;
    closedir(folder);
    return count;
}

// The simulation models mapped into the process: the simulated layer loads
// each from a memory file of that name.
int loadedModels()
{
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        count += line.find("orvaneos-sim-model") != std::string::npos
                 && line.find(" r-xp ") != std::string::npos;
    return count;
}

struct Order {
    const char* name;
    Design first, second;
};

void PrintTo(const Order& order, std::ostream* out)
{
    *out << order.name;
}

class DesignsOneAfterTheOther : public testing::TestWithParam<Order> {};

TEST_P(DesignsOneAfterTheOther, EachRunsItsOwnModel)
{
    openRunClose(GetParam().first);
    openRunClose(GetParam().second);
    EXPECT_EQ(loadedModels(), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, DesignsOneAfterTheOther,
                         testing::Values(Order{"PassThroughFirst", Design::PassThrough, Design::InverseCDF},
                                         Order{"InverseCdfFirst", Design::InverseCDF, Design::PassThrough}),
                         [](const testing::TestParamInfo<Order>& info) { return info.param.name; });

TEST(TwoDesignsAtOnce, RunsInterleavedEachGetItsOwnResults)
{
    Descriptor passThrough(qor_qorfile_init_PassThrough());
    Descriptor inverseCdf(qor_qorfile_init_InverseCDF());
    SimDevice first(passThrough.q);
    ASSERT_TRUE(first.ok("open PassThrough"));
    SimDevice second(inverseCdf.q);
    ASSERT_TRUE(second.ok("open InverseCDF"));
    for (int round = 0; round < 2; ++round) {
        expectPassThrough(first, uint32_t(round));
        expectInverseCdf(second);
    }
}

// Each device has a model of its own: the runs of one leave the other's
// words alone.
TEST(OneDesignOnTwoDevices, EachGetsItsOwnWords)
{
    Descriptor qorfile(qor_qorfile_init_PassThrough());
    SimDevice first(qorfile.q);
    ASSERT_TRUE(first.ok("open first"));
    SimDevice second(qorfile.q);
    ASSERT_TRUE(second.ok("open second"));
    for (uint32_t round = 0; round < 2; ++round) {
        expectPassThrough(first, 2 * round);
        expectPassThrough(second, 2 * round + 1);
    }
}

// Every round loads a model and unloads it again: the process ends the
// rounds with the descriptors it had and no model loaded.
TEST(OpenRounds, AlternatingDesignsKeepNoDescriptorOrModel)
{
    const int descriptors = openDescriptors();
    ASSERT_GT(descriptors, 0);
    for (int round = 0; round < 60; ++round) {
        const Design design = round % 2 == 0 ? Design::PassThrough : Design::InverseCDF;
        Descriptor qorfile(descriptorOf(design));
        SimDevice device(qorfile.q);
        ASSERT_TRUE(device.ok("open")) << "round " << round;
        if (round % 10 < 2)
            expectRun(device, design);
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(loadedModels(), 0);
}

} // namespace
