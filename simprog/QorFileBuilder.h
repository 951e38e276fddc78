#ifndef KELVRASIM_QORFILEBUILDER_H
#define KELVRASIM_QORFILEBUILDER_H

#include <cstdint>
#include <string>
#include <utility>

#include "simprog/QorFile.h"

namespace kelvrasim {

// The building operations of a design container, for the functions that
// build the blocks of a design which more than one container carries (the
// BlahKernel design's kernel side, the host-stream topologies of the
// descriptor designs). Made by a container's constructor on itself and used
// only while that constructor runs, on its thread.
class QorFileBuilder {
public:
    explicit QorFileBuilder(QorFile& file) : m_file(file) {}

    QorFileBuilder(const QorFileBuilder&) = delete;
    QorFileBuilder& operator=(const QorFileBuilder&) = delete;

    // Creates a block that the container owns (destroyed newest first).
    // Throws: whatever the block's constructor throws.
    template <class T, class... Args>
    T& createBlock(Args&&... args)
    {
        return m_file.createBlock<T>(std::forward<Args>(args)...);
    }
    // Appends the block to the design's run order and records it under key.
    void addBlock(ManagerBlockSync& block, const std::string& key) { m_file.addBlock(block, key); }
    // Connects two ports by name (see QorFile::connectStream).
    template <class Source, class Sink>
    void connectStream(Source& source, const std::string& sourcePort, Sink& sink, const std::string& sinkPort)
    {
        m_file.connectStream(source, sourcePort, sink, sinkPort);
    }
    // Records the next PCIe stream of the design.
    void addPCIeStream(const std::string& name, QorFile::PCIeStreamDirection direction)
    {
        m_file.addPCIeStream(name, direction);
    }
    void setConstant(const std::string& name, int32_t value) { m_file.m_constants[name] = value; }
    void setStringConstant(const std::string& name, const std::string& value)
    {
        m_file.m_string_constants[name] = value;
    }
    ManagerDesignSync& getManagerDesign() { return m_file.m_design; }

private:
    QorFile& m_file;
};

} // namespace kelvrasim

#endif
