#ifndef KELVRASIM_SHAREDFIFO_H
#define KELVRASIM_SHAREDFIFO_H

#include <cstddef>
#include <string>

#include "sim/links/qor_shared_fifo.h"

namespace kelvrasim {

// A shared-memory byte FIFO that this process creates and owns for the
// object's lifetime, for a peer process that opens it by name (see
// qor_shared_fifo.h for the layout and the blocking rules). Every failed
// call throws. One thread reads and one writes; abort may come from any.
class SharedFIFO {
public:
    // Creates the shared-memory object `name` with a ring of `capacity`
    // bytes, empty and running; an existing object of that name is taken
    // over only when it is one of this user with mode 0600.
    // Throws: SimException "Failed to create shared FIFO '%1%' (%2%)." with
    // the name and the system's text for the error ("File exists" for an
    // object that is not taken over).
    SharedFIFO(const std::string& name, std::size_t capacity);
    // Destroys the FIFO's lock and conditions and removes the name. Failures
    // go to standard error (without a line end); never throws.
    // Requires: nobody waits on the FIFO.
    ~SharedFIFO();

    SharedFIFO(const SharedFIFO&) = delete;
    SharedFIFO& operator=(const SharedFIFO&) = delete;

    const std::string& getName() const { return m_name; }

    // Empties the FIFO and clears an abort; wakes nobody.
    // Throws: SimException "Failed to reset shared FIFO '%1%' (%2%).".
    void reset();
    // Makes every blocked and later transfer fail until a reset.
    // Throws: SimException "Failed to abort shared FIFO '%1%' (%2%).".
    void abort();
    // Blocks until all size bytes are in the ring.
    // Throws: SimException "Failed to write data to shared FIFO '%1%' (%2%)."
    // (aborted: "Software caused connection abort"); bytes moved before the
    // failure stay moved.
    void write(const void* data, std::size_t size);
    // Blocks until size bytes were read into buffer.
    // Throws: SimException "Failed to read data from shared FIFO '%1%' (%2%).".
    void read(void* buffer, std::size_t size);
    // Free bytes in the ring.
    // Throws: SimException "Failed to get space available for shared FIFO
    // '%1%' (%2%).".
    std::size_t getSpaceAvailable() const;
    // Bytes held in the ring.
    // Throws: SimException "Failed to get data available for shared FIFO
    // '%1%' (%2%).".
    std::size_t getDataAvailable() const;

private:
    std::string m_name;
    qor_shared_fifo_t m_fifo;
};

} // namespace kelvrasim

#endif
