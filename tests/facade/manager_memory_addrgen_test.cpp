// The two sides of the system meet in the address generator's registers: a
// memory setting committed by the host runtime writes them, and the
// simulated address generator walks the pattern they describe. Here the
// values a setting writes (read back from the mock card) are loaded into a
// simulated generator, and the burst addresses it visits are compared with
// the ones the access pattern describes.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AddrgenHostSide.h"
#include "sim/memctl/AddressGenerator.h"
#include "sim/memctl/MemoryControllerCommand.h"
#include "tests/sim/StreamBench.h"
#include "tests/sim/memctl/MemctlTestSupport.h"

namespace {

using kelvrasim::AddressGeneratorSync;
using kelvrasim::Data;
using kelvrasim::MemoryControllerCommand;

// The simulated side: one strided generator "AG" feeding a collector.
class SimSide {
public:
  SimSide()
  {
    testing::internal::CaptureStdout();
    config = memctltest::smallConfig(dir.path("image"), kelvrasim::btLarch, 3 << 20, 512);
    testing::internal::GetCapturedStdout();
    ag.reset(new AddressGeneratorSync("AG", 1, config, kelvrasim::STRIDED2D));
    bench.add(*ag);
    output.reset(new streambench::PushCollector(&bench.pass));
    bench.add(*output);
    ag->connectPushOutput("AG_0", *output, "input");
    bench.start();
  }
  // Loads a register with the host's 32-bit word, cut to its width.
  void load(const std::string &element, uint32_t word)
  {
    uint32_t width = ag->getRegisterSize(element);
    uint64_t mask = width >= 64 ? ~0ULL : (1ULL << width) - 1;
    ag->getMappedReg(element)->setData(Data(width, (unsigned long)(word & mask)));
  }
  // Resets, runs the walk to its end and expands every command's bursts.
  std::vector<uint64_t> visited()
  {
    testing::internal::CaptureStdout();
    ag->reset();
    testing::internal::GetCapturedStdout();
    for (unsigned n = 0; n < 100000 && !ag->isDone(); ++n)
      bench.step();
    bench.step();
    std::vector<uint64_t> addresses;
    for (const Data &word : output->words)
      for (uint64_t k = 0; k < MemoryControllerCommand::getNumberOfBursts(word); ++k)
        addresses.push_back(MemoryControllerCommand::getAddress(word)
                            + k * MemoryControllerCommand::getIncrement(word));
    return addresses;
  }
  memctltest::TempDir dir;
  kelvrasim::MemoryControllerConfigPtr config;
  streambench::Bench bench;
  std::unique_ptr<AddressGeneratorSync> ag;
  std::unique_ptr<streambench::PushCollector> output;
};

// The rows first to last starting at `first` and going round: first, ...,
// n - 1, 0, ..., first - 1.
std::vector<int64_t> rotated(int64_t n, int64_t first)
{
  std::vector<int64_t> order;
  for (int64_t k = 0; k < n; ++k)
    order.push_back((first + k) % n);
  return order;
}


// What the pattern describes. Linear mode: nz rows of nx x ny consecutive
// bursts, row r at start + r x z_stride, from row `offset` round to the row
// before it. Strided mode: for each of the nx x ny elements i (from element
// `offset` round), its nz bursts at start + i + z x z_stride.
std::vector<uint64_t> described(const Pattern &p)
{
  int64_t n = static_cast<int64_t>(p.nx) * p.ny;
  int64_t z_stride = p.three_d ? n : p.z_stride;
  std::vector<uint64_t> addresses;
  if (p.stride_mode == 0) {
    for (int64_t row : rotated(p.nz, p.offset))
      for (int64_t k = 0; k < n; ++k)
        addresses.push_back(p.start + row * z_stride + k);
  } else {
    for (int64_t i : rotated(n, p.offset))
      for (int64_t z = 0; z < p.nz; ++z)
        addresses.push_back(p.start + i + z * z_stride);
  }
  return addresses;
}

TEST(MemorySettingMeetsAddressGenerator, RegistersMakeTheGeneratorWalkThePattern)
{
  // Strides below 128 or multiples of 512, for which the fast stride the
  // host computes is exact.
  const Pattern patterns[] = {
      {"linear 3D, commands of 10", 10, true, 8, 3, 5, 0, 0, 0, 100},
      {"linear rows 40 apart, from row 2", 16, false, 6, 3, 4, 40, 0, 2, 1000},
      {"strided, stride 100, from element 1", 4, false, 2, 3, 7, 100, 1, 1, 50},
      {"strided, stride 1024", 8, false, 4, 1, 5, 1024, 1, 0, 0},
      {"strided, stride 512, from element 3", 128, false, 3, 2, 9, 512, 1, 3, 7},
      {"strided, one element", 2, false, 1, 1, 6, 64, 1, 0, 300},
  };
  for (const Pattern &p : patterns) {
    SCOPED_TRACE(p.what);
    SimSide sim;
    for (const auto &[element, word] : committed_registers(p))
      sim.load(element, word);
    EXPECT_EQ(sim.visited(), described(p));
  }
}

}  // namespace
