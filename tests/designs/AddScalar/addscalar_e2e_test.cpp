// The AddScalar design end to end: its descriptor object opens a device of
// the simulated device layer, which runs the design's model; the results
// against the host's own single-precision sums. Also the open that compares
// the image's checksum with the descriptor's.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "constants.h"
#include "daemon_internal.h"
#include "designs/common/design_inits.h"
#include "mapped_registers.h"
#include "orvaneos/orvaneos.h"
#include "qor_errors.h"
#include "run.h"
#include "tests/designs/common/SimDevice.h"

namespace {

using designtest::Descriptor;
using designtest::SimDevice;

TEST(AddScalarEndToEnd, SumsWithTheScalarInput)
{
    Descriptor qorfile(qor_qorfile_init_AddScalar());
    SimDevice device(qorfile.q);
    ASSERT_TRUE(device.ok("open"));
    // The add-scalar program's run, then a second one with new values.
    for (float b : {5.0f, -0.375f}) {
        std::vector<float> a(1024), c(1024, 0.0f);
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = b == 5.0f ? float(i + 1) : float(i) * 0.1f - 17.0f;
        qor_set_scalar_f(device.get(), "AddScalarKernel.b", b, FPGA_A);
        const int bytes = int(a.size() * sizeof(float));
        qor_run(device.get(), qor_input("a", a.data(), bytes), qor_output("c", c.data(), bytes),
                qor_runfor("AddScalarKernel", int(a.size())), qor_end());
        ASSERT_TRUE(device.ok("run"));
        for (std::size_t i = 0; i < a.size(); ++i) {
            volatile float expected = a[i];
            expected = expected + b;
            EXPECT_EQ(c[i], expected) << i;
        }
    }
}

// A device whose image is the AddScalar model, opened by the open that
// compares checksums: with the AddScalar descriptor it opens, with another
// design's descriptor it is refused (97) and names both checksums.
TEST(AddScalarEndToEnd, ChecksumMismatchIsRefusedAtOpen)
{
    Descriptor addScalar(qor_qorfile_init_AddScalar());
    Descriptor passThrough(qor_qorfile_init_PassThrough());
    ASSERT_STRNE(addScalar.q->bitstream_checksum, passThrough.q->bitstream_checksum);

    const int daemon = qor_daemon_connect(nullptr);
    ASSERT_GE(daemon, 0);
    qor_allocation_pool_t* pool = qor_daemon_pool_alloc();
    ASSERT_NE(pool, nullptr);
    char* topology = qor_jorl_build_topology_string(addScalar.q, "sim", 0);
    ASSERT_NE(topology, nullptr);
    qor_daemon_bitstream image = {addScalar.q->bitstream_checksum,
                                  qor_get_constant_from_qorfile(addScalar.q, "BITSTREAM_SIZE"),
                                  addScalar.q->bitstream};
    ASSERT_EQ(qor_daemon_create_pool_with_flags(daemon, pool, -2, 1, topology, 1, &image, 0, 0), 0);
    std::free(topology);
    int quantum = -1;
    ASSERT_EQ(qor_daemon_allocate_quanta(pool, 1, &quantum, 0), 1);
    const std::string name = qor_daemon_pool_device(pool, quantum, 0);

    // The open records its errors on the handle it returns.
    auto openChecked = [&](qor_qorfile_t* qorfile, std::string& trace) {
        qor_device_handle_t* device = qor_jorl_open_device_without_daemon_ext(
            qorfile, name.c_str(), designtest::keepTrace, MEC_CONTROL_PIO, 1, 0);
        char* text = qor_check_for_errors(device) ? qor_get_error_trace(device) : nullptr;
        trace = text ? text : "";
        qor_release_error_trace(text);
        qor_clear_error_trace(device);
        return device;
    };
    std::string trace;
    qor_device_handle_t* matching = openChecked(addScalar.q, trace);
    EXPECT_EQ(trace, "");
    qor_close_device(matching);

    qor_device_handle_t* other = openChecked(passThrough.q, trace);
    EXPECT_NE(trace.find("Bitstream checksum mismatch"), std::string::npos) << trace;
    EXPECT_NE(trace.find(addScalar.q->bitstream_checksum), std::string::npos) << trace;
    EXPECT_NE(trace.find(passThrough.q->bitstream_checksum), std::string::npos) << trace;
    qor_close_device(other);

    qor_daemon_release_quantum(pool, quantum);
    qor_daemon_release_pool(pool);
    qor_daemon_pool_free(pool);
}

} // namespace
