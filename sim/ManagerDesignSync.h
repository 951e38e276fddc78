#ifndef KELVRASIM_MANAGERDESIGNSYNC_H
#define KELVRASIM_MANAGERDESIGNSYNC_H

#include <ostream>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "sim/ManagerBlockSync.h"

namespace kelvrasim {

class ManagerBlockIrqSync;

// A simulated manager: the ordered list of its blocks (the order in which
// the runner steps them), the one block that may raise the design's
// interrupt, and the default debug stream that kernel debug text and the
// runner's abort report go to. Host-visible elements are named by the block
// name, a full stop and the element name.
// The blocks are not owned: whoever built them keeps them alive as long as
// the design and its runner exist. The design is built on one thread before
// a runner is made; afterwards it is used by the runner's simulation thread,
// or by host operations while that thread is stopped.
class ManagerDesignSync {
public:
    // An empty design whose default debug stream is standard output.
    ManagerDesignSync();
    ~ManagerDesignSync();

    ManagerDesignSync(const ManagerDesignSync&) = delete;
    ManagerDesignSync& operator=(const ManagerDesignSync&) = delete;

    // Appends the block and links it to this design; an interrupt-capable
    // block (ManagerBlockIrqSync) becomes the design's interrupt block.
    // Throws: SimException "More than one interrupt source in the design"
    // for a second interrupt-capable block, which then stays appended and
    // linked all the same.
    void addBlock(ManagerBlockSync& block);

    // The blocks in the order they were added.
    const std::vector<ManagerBlockSync*>& getBlocks() const { return m_blocks; }
    // The blocks whose dynamic type is a T, in design order.
    template <class T>
    std::vector<T*> getBlocksOfType() const
    {
        std::vector<T*> result;
        for (ManagerBlockSync* block : m_blocks)
            if (T* typed = dynamic_cast<T*>(block))
                result.push_back(typed);
        return result;
    }
    // The design's interrupt block, or null when it has none.
    ManagerBlockIrqSync* getIrqBlock() const { return m_irq_block; }

    // Offers the parameter to every block in design order; a parameter no
    // block knows is ignored.
    void setSimParameter(const std::string& name, const std::string& value);
    // The value given by the first block, in design order, that knows the
    // parameter.
    // Throws: SimException "Simulation parameter '%1%' not found".
    std::string getSimParameter(const std::string& name);

    // Gives the register "block.element" the host address address + 64 (the
    // addresses below belong to the fixed capability registers). Only the
    // first block of that name is asked; an element it does not have is
    // ignored. The element name may itself contain full stops.
    // Throws: SimException "Register name '%1%' is not properly formatted."
    // for a name without a full stop, "Could not assign address to register
    // '%1%.%2%'" when no block has the name, and the block's exception when
    // the register already has an address.
    void assignMappedRegisterAddress(unsigned address, const std::string& name) const;
    // Gives the memory "block.element" the host address unchanged: every
    // block of that name, in design order, is offered it until one has it.
    // Throws: SimException "Mapped memory '%1%' is not properly formatted."
    // for a name without a full stop, "Could not assign address to memory
    // '%1%'" when no block took it, and the block's exception when the
    // memory already has an address.
    void assignMappedMemoryAddress(unsigned address, const std::string& name) const;

    // The current default debug stream.
    std::ostream& getDefaultDebugStream() const { return *m_default_debug_stream; }
    // Announces "Will write debug output to: <path>" on standard output and
    // makes a new file on path, truncated, the default debug stream. Whether
    // the file opened is not checked: text to a file that failed to open is
    // lost. The previous stream is released (closed once nobody holds it;
    // standard output is never closed).
    void redirectDefaultDebugStream(const std::string& path);
    // Announces "Will write debug output to file descriptor: <fd>" on
    // standard output and makes an unbuffered stream on fd (never closed by
    // the design) the default debug stream.
    void redirectDefaultDebugStream(int fd);

private:
    std::vector<ManagerBlockSync*> m_blocks;
    ManagerBlockIrqSync* m_irq_block;
    boost::shared_ptr<std::ostream> m_default_debug_stream;
};

} // namespace kelvrasim

#endif
