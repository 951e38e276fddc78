// The Printf simulation model driven through its host interface: its
// outputs and its printf lines.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/designs/common/ModelChecks.h"
#include "tests/designs/common/ModelRun.h"
#include "tests/designs/Printf/PrintfTable.h"

#include "design_chain.h"
#include "design_checksum.h"

namespace {

using designtest::ModelRun;

TEST(PrintfModel, RegisterMapIsTheChain)
{
    kelvrasim::QorFile design("test");
    designtest::expectRegisterMap(design, design_chain, DESIGN_CHAIN_COUNT);
    designtest::expectChecksumMemory(design, DESIGN_CHECKSUM);
    EXPECT_EQ(design.getParamValue("CHAIN_LENGTH"), 35);
}

// The means of each value and its neighbours, worked out by hand: the
// printf program's table, a run of four (both ends only), a constant run.
TEST(PrintfModel, MeansOfNeighbours)
{
    struct Case {
        std::vector<float> x;
        std::vector<float> y;
    };
    const Case cases[] = {
        {printftable::kX, printftable::kMeans},
        {{2, 4, 6, 8}, {3, 4, 6, 7}},
        {{-1.5f, -1.5f, -1.5f, -1.5f, -1.5f, -1.5f, -1.5f, -1.5f},
         {-1.5f, -1.5f, -1.5f, -1.5f, -1.5f, -1.5f, -1.5f, -1.5f}},
    };
    ModelRun model(design_chain, DESIGN_CHAIN_COUNT);
    for (const Case& c : cases) {
        const std::vector<float> y = designtest::unpack<float>(
            model.run("PrintfKernel", c.x.size(), designtest::pack(c.x), designtest::wordsFor<float>(c.x.size())),
            c.x.size());
        EXPECT_EQ(y, c.y);
    }
}

// One line per element, in element order, in the design's debug output.
TEST(PrintfModel, PrintsOneLinePerElement)
{
    char dir[] = "/tmp/printf_model_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/debug.txt";
    {
        ModelRun model(design_chain, DESIGN_CHAIN_COUNT);
        ASSERT_EQ(qor_zolt_redirect_debug_output(model.handle(), path.c_str()), 0);
        const std::vector<float>& x = printftable::kX;
        model.run("PrintfKernel", x.size(), designtest::pack(x), designtest::wordsFor<float>(x.size()));
        // Stopping the simulation for a host call flushes the debug text.
        ASSERT_EQ(qor_zolt_flush_watchnodes(model.handle()), 0);
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ(text.str(), printftable::kLines);
    }
    std::remove(path.c_str());
    rmdir(dir);
}

} // namespace
