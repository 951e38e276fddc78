// The demo programs' stream word rule (apps/demo_streams.h) against the
// designs' own manager graphs, and the refusal it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "demo_streams.h"
#include "designs/common/design_inits.h"
#include "manager_graph.h"
#include "qor_list.h"
#include "qorfile.h"

namespace {

struct DesignCase {
    const char* name;
    qor_qorfile_t* (*init)();
};

void PrintTo(const DesignCase& c, std::ostream* out) { *out << c.name; }

class DemoStreamWord : public ::testing::TestWithParam<DesignCase> {};

// The widest edge of the path between the host and the kernel is the word
// every transfer must fill: 128 bits both where the host words are 128
// bits wide and where 64-bit host words are paired. Every narrower edge
// divides it, so the kernel's values fill it whole.
TEST_P(DemoStreamWord, IsTheWidestEdgeOfTheDesignsGraph)
{
    qor_qorfile_t* q = GetParam().init();
    ASSERT_NE(q, nullptr);
    int widest = 0, edges = 0;
    for (const qor_list* node = q->manager_streams; node != nullptr && node->data != nullptr; node = node->next) {
        const auto* edge = static_cast<const qor_manager_graph_stream*>(node->data);
        ASSERT_GT(edge->width, 0) << edge->src_name << " -> " << edge->dest_name;
        EXPECT_EQ(DEMO_STREAM_WORD_BITS % edge->width, 0) << edge->src_name << " -> " << edge->dest_name;
        widest = std::max(widest, edge->width);
        edges++;
    }
    EXPECT_GT(edges, 0);
    EXPECT_EQ(widest, DEMO_STREAM_WORD_BITS);
    qor_destroy(q);
}

// The designs of the programs that take a size or an image.
const DesignCase kDesigns[] = {
    {"Copula", qor_qorfile_init_Copula},
    {"ScaleSolution", qor_qorfile_init_ScaleSolution},
    {"InverseCDF", qor_qorfile_init_InverseCDF},
};

INSTANTIATE_TEST_SUITE_P(Designs, DemoStreamWord, ::testing::ValuesIn(kDesigns),
                         [](const ::testing::TestParamInfo<DesignCase>& info) {
                             return std::string(info.param.name);
                         });

struct FitCase {
    const char* name;
    demo_stream streams[3];
    int fits;
    const char* err;
};

void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class DemoStreamsFit : public ::testing::TestWithParam<FitCase> {};

// Whole words are 16 bytes: two doubles or four floats; the first stream
// that is not whole words is the one named.
TEST_P(DemoStreamsFit, RefusesTheFirstStreamOfNoWholeWords)
{
    const FitCase& c = GetParam();
    testing::internal::CaptureStderr();
    const int fits = demo_streams_fit(c.streams, 3, "the rule holds", "Size %d", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(fits, c.fits);
}

const FitCase kFitCases[] = {
    {"AllWhole", {{"a", 2, 8}, {"b", 0, 8}, {"c", 12, 4}}, 1, ""},
    {"OddDoubles", {{"a", 2, 8}, {"b", 3, 8}, {"c", 1, 8}}, 0,
     "Size 7 cannot be streamed: stream \"b\" would carry 24 bytes, no whole number of the design's 128-bit "
     "words (2 values each), so the rule holds.\n"},
    {"SixFloats", {{"in", 6, 4}, {"out", 4, 4}, {"x", 0, 4}}, 0,
     "Size 7 cannot be streamed: stream \"in\" would carry 24 bytes, no whole number of the design's 128-bit "
     "words (4 values each), so the rule holds.\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DemoStreamsFit, ::testing::ValuesIn(kFitCases),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
