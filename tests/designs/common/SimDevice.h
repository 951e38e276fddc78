// A device of the simulated device layer opened with a design's descriptor
// through the public runtime calls, for the designs' end-to-end tests. The
// test programs run with the simulated edition of the device layer on
// their library path.
#ifndef TESTS_DESIGNS_SIMDEVICE_H
#define TESTS_DESIGNS_SIMDEVICE_H

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon.h"
#include "error_handling.h"
#include "qorfile.h"

namespace designtest {

// One entry of a handle's error list: its code and its text after the
// source position.
struct ErrorEntry {
    int code;
    std::string text;
    bool operator==(const ErrorEntry& other) const { return code == other.code && text == other.text; }
    bool operator<(const ErrorEntry& other) const
    {
        return code != other.code ? code < other.code : text < other.text;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ErrorEntry& entry)
{
    return out << "{" << entry.code << ", \"" << entry.text << "\"}";
}

// Appends the entries of the handle's error list, oldest first.
inline void appendEntries(const qor_device_handle_t* device, std::vector<ErrorEntry>& list)
{
    for (const qor_list* node = &device->error_list; node != nullptr && node->data != nullptr;
         node = node->next) {
        const auto* error = static_cast<const orvane_error_t*>(node->data);
        const std::string text = error->message;
        const std::size_t dash = text.find(" - ");
        list.push_back({error->code, dash == std::string::npos ? text : text.substr(dash + 3)});
    }
}

// The error trace a handle last reported and every entry reported since the
// last check, kept by its handler; the test checks them after every call.
inline std::string& lastTrace()
{
    static std::string trace;
    return trace;
}
inline std::vector<ErrorEntry>& reportedEntries()
{
    static std::vector<ErrorEntry> list;
    return list;
}
inline void keepTrace(qor_device_handle_t* device, const char*, const char* trace)
{
    lastTrace() = trace;
    appendEntries(device, reportedEntries());
    qor_clear_error_trace(device);
}

// Opens a device with the descriptor (which the caller keeps and destroys
// after the device) and closes it at the end.
class SimDevice {
public:
    explicit SimDevice(qor_qorfile_t* qorfile)
    {
        lastTrace().clear();
        reportedEntries().clear();
        m_device = qor_open_device_with_error_handler(qorfile, "sim", keepTrace);
        EXPECT_NE(m_device, nullptr);
        EXPECT_EQ(lastTrace(), "") << "open";
    }
    ~SimDevice()
    {
        if (m_device)
            qor_close_device(m_device);
    }
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    qor_device_handle_t* get() const { return m_device; }
    // Whether the handle is usable and reported nothing since the last
    // check; clears what it reported.
    bool ok(const char* what)
    {
        const std::string trace = lastTrace();
        lastTrace().clear();
        reportedEntries().clear();
        EXPECT_EQ(trace, "") << what;
        return m_device != nullptr && trace.empty();
    }
    // The entries reported since the last check, oldest first; forgets
    // them and the trace.
    std::vector<ErrorEntry> takeEntries()
    {
        std::vector<ErrorEntry> taken;
        taken.swap(reportedEntries());
        lastTrace().clear();
        return taken;
    }

private:
    qor_device_handle_t* m_device = nullptr;
};

// A descriptor freed with qor_destroy when it goes.
struct Descriptor {
    explicit Descriptor(qor_qorfile_t* qorfile) : q(qorfile) {}
    ~Descriptor() { qor_destroy(q); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    qor_qorfile_t* q;
};

} // namespace designtest

#endif
