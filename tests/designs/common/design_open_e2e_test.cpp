// Opens of a real design on the simulated device layer that cannot succeed:
// an image damaged before the pool is made, and host streams that the
// loaded design does not have. Each open ends at once, holding the errors
// of the failed step and then a line that names the design.
#include <elf.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "constants.h"
#include "daemon.h"
#include "designs/common/design_inits.h"
#include "error_handling.h"
#include "pcie_streams.h"
#include "qorfile.h"
#include "tests/designs/common/SimDevice.h"

namespace {

using designtest::Descriptor;
using Entry = designtest::ErrorEntry;

std::vector<Entry>& entries()
{
    static std::vector<Entry> list;
    return list;
}

// Keeps every entry of the list (code and the text after the source
// position) and clears it, so that the open goes on to its close.
void keepEntries(qor_device_handle_t* device, const char*, const char*)
{
    designtest::appendEntries(device, entries());
    qor_clear_error_trace(device);
}

// The line that names the design, by its rule: the descriptor's one kernel,
// the first 16 of the 64 digits of its checksum and an ellipsis, the device.
std::string designLine(const qor_qorfile_t* qorfile, const std::string& device)
{
    return "Cannot open the design of kernel AddScalarKernel (checksum "
           + std::string(qorfile->bitstream_checksum, 16) + "...) on device \"" + device + "\"";
}

// The device name the simulated daemon gave the pool, read from the
// board-open line that comes before the design line.
std::string grantedDevice(const std::vector<Entry>& list)
{
    const std::string prefix = "Failed to open board on device ";
    for (const Entry& e : list)
        if (e.text.compare(0, prefix.size(), prefix) == 0)
            return e.text.substr(prefix.size(), e.text.size() - prefix.size() - 1);
    return "";
}

// Opens through the daemon and reports how long the open took; the stream
// time-outs of the runtime are 30 s, so a wait on the model would show.
qor_device_handle_t* openTimed(qor_qorfile_t* qorfile, double& seconds)
{
    entries().clear();
    const auto start = std::chrono::steady_clock::now();
    qor_device_handle_t* device = qor_open_device_with_error_handler(qorfile, "sim", keepEntries);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return device;
}

// ---- An image that cannot be loaded ----

struct Damage {
    const char* what;
    void (*apply)(std::vector<char>& image, qor_qorfile_t* qorfile);
};

const Damage kDamages[] = {
    {"magic overwritten", [](std::vector<char>& image, qor_qorfile_t*) {
         std::memset(image.data(), 0, 4);
     }},
    {"all but the ELF header zeroed", [](std::vector<char>& image, qor_qorfile_t*) {
         std::memset(image.data() + 64, 0, image.size() - 64);
     }},
    // The image may carry zero padding after the ELF data; the data end
    // where the section headers end (they come last in the linker's
    // layout), and the cut falls halfway to there.
    {"cut to half of its ELF data", [](std::vector<char>& image, qor_qorfile_t* qorfile) {
         Elf64_Ehdr header;
         std::memcpy(&header, image.data(), sizeof header);
         const std::size_t end = header.e_shoff + std::size_t(header.e_shnum) * header.e_shentsize;
         ASSERT_LE(end, image.size());
         qor_add_constant(qorfile, "BITSTREAM_SIZE", int(end / 2));
     }},
    {"cut to 40 bytes, shorter than an ELF header",
     [](std::vector<char>&, qor_qorfile_t* qorfile) {
         qor_add_constant(qorfile, "BITSTREAM_SIZE", 40);
     }},
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.what; }

class DamagedImage : public testing::TestWithParam<Damage> {};

TEST_P(DamagedImage, OpenEndsNamingTheDesign)
{
    Descriptor qorfile(qor_qorfile_init_AddScalar());
    const int size = qor_get_constant_from_qorfile(qorfile.q, "BITSTREAM_SIZE");
    ASSERT_GT(size, 64);
    // The descriptor's copy of the image, damaged before the open makes the
    // pool from it; the descriptor's own image stays as it is.
    std::vector<char> image(qorfile.q->bitstream, qorfile.q->bitstream + size);
    GetParam().apply(image, qorfile.q);
    char* own = qorfile.q->bitstream;
    qorfile.q->bitstream = image.data();

    double seconds = 0;
    EXPECT_EQ(openTimed(qorfile.q, seconds), nullptr);
    qorfile.q->bitstream = own;
    EXPECT_LT(seconds, 5.0);

    const std::vector<Entry> list = entries();
    // The device layer's own error, the board-open line, the design line.
    ASSERT_GE(list.size(), 3u);
    const std::string device = grantedDevice(list);
    EXPECT_NE(device, "");
    const Entry& board = list[list.size() - 2];
    const Entry& design = list.back();
    EXPECT_EQ(board.code, QOR_ERR_OPEN_BOARD);
    EXPECT_EQ(board.text, "Failed to open board on device " + device + "\n");
    EXPECT_EQ(design.code, QOR_ERR_OPEN_BOARD);
    EXPECT_EQ(design.text, designLine(qorfile.q, device));
    EXPECT_NE(list.front().text.find(device), std::string::npos) << list.front().text;
}

INSTANTIATE_TEST_SUITE_P(Images, DamagedImage, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// ---- Host streams the design does not have ----

// The stream a case binds besides the design's own; set before each open.
struct ExtraStream {
    const char* what;
    int dir;
    int id;
    // The error of the binding, from the stream-count rule (the AddScalar
    // design has one host stream each way, a and c), which an id below 0
    // breaks as well.
    const char* expected;
};

const ExtraStream* g_extra = nullptr;

// The design's two streams as its descriptor binds them, then the extra
// one; a binding that fails is left for the open to report.
void initStreamsWithExtra(qor_device_handle_t* device)
{
    const struct {
        const char* name;
        int dir;
        int id;
    } streams[] = {{"a", STREAM_FROM_HOST, 0}, {"c", STREAM_TO_HOST, 0},
                   {"extra", g_extra->dir, g_extra->id}};
    for (const auto& s : streams) {
        qor_stream_handle_t* handle = qor_allocate_stream_handle();
        qor_init_stream_handle(device, handle, s.dir, s.id);
        if (qor_check_for_errors(device)) {
            std::free(handle);
            return;
        }
        qor_open_pcie_stream(device, handle);
        qor_add_pcie_stream(device, handle, s.name);
    }
}

const ExtraStream kExtras[] = {
    {"second_input", STREAM_FROM_HOST, 1,
     "Tried to initialise stream from host ID 1 but Simulated System only supports 1 streams "
     "from host (maximum ID 0)"},
    {"second_output", STREAM_TO_HOST, 1,
     "Tried to initialise stream to host ID 1 but Simulated System only supports 1 streams to "
     "host (maximum ID 0)"},
    {"far_input", STREAM_FROM_HOST, 7,
     "Tried to initialise stream from host ID 7 but Simulated System only supports 1 streams "
     "from host (maximum ID 0)"},
    {"negative_output", STREAM_TO_HOST, -1,
     "Tried to initialise stream to host ID -1 but Simulated System only supports 1 streams to "
     "host (maximum ID 0)"},
};

void PrintTo(const ExtraStream& extra, std::ostream* out) { *out << extra.what; }

class StreamMismatch : public testing::TestWithParam<ExtraStream> {};

TEST_P(StreamMismatch, OpenEndsNamingTheDesignAndStream)
{
    Descriptor qorfile(qor_qorfile_init_AddScalar());
    g_extra = &GetParam();
    qorfile.q->init_pcie_streams = initStreamsWithExtra;

    double seconds = 0;
    EXPECT_EQ(openTimed(qorfile.q, seconds), nullptr);
    EXPECT_LT(seconds, 5.0);

    const std::vector<Entry> list = entries();
    ASSERT_GE(list.size(), 3u);
    // The binding's error naming the stream, the step's line, the design.
    bool named = false;
    for (const Entry& e : list)
        named = named || e.text == GetParam().expected;
    EXPECT_TRUE(named) << GetParam().expected;
    EXPECT_EQ(list[list.size() - 2].code, QOR_ERR_GENERAL);
    EXPECT_EQ(list[list.size() - 2].text, "Error initialising PCIe streams");
    EXPECT_EQ(list.back().code, QOR_ERR_OPEN_BOARD);
    // Through the daemon the granted board is "simulated" and a number.
    const std::string prefix = designLine(qorfile.q, "simulated");
    EXPECT_EQ(list.back().text.compare(0, prefix.size() - 1, prefix, 0, prefix.size() - 1), 0)
        << list.back().text;
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamMismatch, testing::ValuesIn(kExtras),
                         [](const testing::TestParamInfo<ExtraStream>& info) {
                             return std::string(info.param.what);
                         });

// The same descriptor with the design's own streams opens: the failures
// above come from the damage, not from the way the test opens.
TEST(DesignOpen, UndamagedDescriptorOpens)
{
    Descriptor qorfile(qor_qorfile_init_AddScalar());
    double seconds = 0;
    qor_device_handle_t* device = openTimed(qorfile.q, seconds);
    EXPECT_NE(device, nullptr);
    EXPECT_TRUE(entries().empty());
    if (device)
        qor_close_device(device);
}

} // namespace
