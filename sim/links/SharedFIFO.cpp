// The owning C++ side of the shared-memory FIFO.
#include "sim/links/SharedFIFO.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include <boost/format.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

namespace {

// The system's text for an error number (thread-safe, unlike strerror).
std::string errorText(int code)
{
    char buffer[256];
    return strerror_r(code, buffer, sizeof buffer);
}

// Throws the failure of a C call, when there was one.
void check(int code, const char* message, const std::string& name)
{
    if (code != 0)
        SIM_THROW(SimException(boost::format(message) % name % errorText(code)));
}

} // namespace

SharedFIFO::SharedFIFO(const std::string& name, std::size_t capacity) : m_name(name), m_fifo(nullptr)
{
    check(qor_shared_fifo_create(m_name.c_str(), capacity, &m_fifo), "Failed to create shared FIFO '%1%' (%2%).",
          m_name);
}

SharedFIFO::~SharedFIFO()
{
    // Through std::cerr, which is tied to std::cout: debug text still held
    // in the standard output's buffer is written out before the message.
    const int code = qor_shared_fifo_destroy(m_fifo);
    if (code != 0)
        std::cerr << boost::format("Failed to destroy shared FIFO '%1%' (%2%).") % m_name % errorText(code);
    if (shm_unlink(m_name.c_str()) != 0) {
        const int unlinkError = errno;
        std::cerr << boost::format("Failed to unlink shared FIFO '%1%' (%2%).") % m_name % errorText(unlinkError);
    }
}

void SharedFIFO::reset()
{
    check(qor_shared_fifo_reset(m_fifo), "Failed to reset shared FIFO '%1%' (%2%).", m_name);
}

void SharedFIFO::abort()
{
    check(qor_shared_fifo_abort(m_fifo), "Failed to abort shared FIFO '%1%' (%2%).", m_name);
}

void SharedFIFO::write(const void* data, std::size_t size)
{
    check(qor_shared_fifo_write(m_fifo, data, size), "Failed to write data to shared FIFO '%1%' (%2%).", m_name);
}

void SharedFIFO::read(void* buffer, std::size_t size)
{
    check(qor_shared_fifo_read(m_fifo, buffer, size), "Failed to read data from shared FIFO '%1%' (%2%).", m_name);
}

std::size_t SharedFIFO::getSpaceAvailable() const
{
    std::size_t count = 0;
    check(qor_shared_fifo_get_space_available(m_fifo, &count),
          "Failed to get space available for shared FIFO '%1%' (%2%).", m_name);
    return count;
}

std::size_t SharedFIFO::getDataAvailable() const
{
    std::size_t count = 0;
    check(qor_shared_fifo_get_data_available(m_fifo, &count),
          "Failed to get data available for shared FIFO '%1%' (%2%).", m_name);
    return count;
}

} // namespace kelvrasim
