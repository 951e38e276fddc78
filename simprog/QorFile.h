#ifndef KELVRASIM_QORFILE_H
#define KELVRASIM_QORFILE_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/format.hpp>

#include "sim/ManagerBlock.h"
#include "sim/ManagerBlockSync.h"
#include "sim/ManagerDesignSync.h"
#include "sim/SimException.h"

namespace kelvrasim {

class PullSourceSync;
class PullSinkSync;
class PushSourceSync;
class PushSinkSync;

// The container of one simulated design: it owns every block, holds the
// design that steps them in run order, finds blocks by name and keeps the
// design's integer and text constants. Its constructor is generated per
// design (one unit per design defines it); the rest is shared. The design
// and whoever looks blocks up keep plain pointers, valid while the
// container lives; a runner stepping the design must be destroyed first.
// Built and used by one thread; the blocks then belong to the runner.
class QorFile {
public:
    // The direction of a PCIe stream between the host and the design.
    enum PCIeStreamDirection { STREAM_FROM_HOST, STREAM_TO_HOST };
    // One PCIe stream of the design; its block bears the stream's name.
    struct PCIeStream {
        std::string name;
        PCIeStreamDirection direction;
    };

    // Builds the design: creates its blocks, adds them to the design in run
    // order, records the constants, connects the streams and assigns the
    // registers' host addresses. The name is not kept.
    // Throws: whatever a block constructor, a connection or an address
    // assignment throws; the blocks built so far are destroyed in reverse.
    explicit QorFile(const std::string& name);
    // Empties the maps, destroys the design, then the blocks in the reverse
    // order of their creation.
    ~QorFile();

    QorFile(const QorFile&) = delete;
    QorFile& operator=(const QorFile&) = delete;

    ManagerDesignSync& getManagerDesign() { return m_design; }

    // The block recorded under the name, as a T; never null. An unknown
    // name stays recorded with no block (later lookups fail the same way).
    // Throws: SimException "Unknown block name: %1%" when no block has the
    // name or the block is not a T.
    template <class T>
    T* getManagerBlock(const std::string& name)
    {
        T* block = dynamic_cast<T*>(m_block_map[name]);
        if (!block)
            SIM_THROW(SimException(boost::format("Unknown block name: %1%") % name));
        return block;
    }

    // The design's PCIe streams in the design's stream order (none for a
    // design without host streams, such as the standalone one).
    const std::vector<PCIeStream>& getPCIeStreams() const { return m_pcie_streams; }

    // The integer constant of that name.
    // Throws: SimException "Param '%1%' not found in .qor file.".
    int32_t getParamValue(const std::string& name) const;

    // Connects the source's output to the sink's input by port names. A sink
    // that is a stream loop's near end is replaced by the loop's target; a
    // source that is a loop's far end is left alone (the loop's other side
    // makes the connection).
    // Throws: the endpoints' SimException for unknown port names.
    void connectStream(PullSourceSync& source, const std::string& sourcePort, PullSinkSync& sink,
                       const std::string& sinkPort);
    void connectStream(PushSourceSync& source, const std::string& sourcePort, PushSinkSync& sink,
                       const std::string& sinkPort);

private:
    // Builds a design on the container's behalf: the constructors share
    // their block builders through it.
    friend class QorFileBuilder;

    // Owns the blocks; destroys them newest first.
    struct OwnedBlocks {
        ~OwnedBlocks();
        std::vector<std::unique_ptr<ManagerBlockSync>> m_list;
    };

    // For the generated constructor: creates a block and keeps it.
    template <class T, class... Args>
    T& createBlock(Args&&... args)
    {
        T* block = new T(std::forward<Args>(args)...);
        m_blocks.m_list.emplace_back(block);
        return *block;
    }
    // Appends the block to the design and records it under the key.
    void addBlock(ManagerBlockSync& block, const std::string& key);
    // Records the next PCIe stream of the design.
    void addPCIeStream(const std::string& name, PCIeStreamDirection direction)
    {
        m_pcie_streams.push_back(PCIeStream{name, direction});
    }

    OwnedBlocks m_blocks;
    ManagerDesignSync m_design;
    std::unordered_map<std::string, ManagerBlock*> m_block_map;
    std::unordered_map<std::string, int32_t> m_constants;
    std::unordered_map<std::string, std::string> m_string_constants;
    std::vector<PCIeStream> m_pcie_streams;
};

} // namespace kelvrasim

#endif
