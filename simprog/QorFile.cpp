// The parts of the design container that every design shares.
#include "simprog/QorFile.h"

#include "sim/PullSync.h"
#include "sim/PushSync.h"

namespace kelvrasim {

// Pops one block at a time from the back, so each unique_ptr destroys its block in the reverse
// order of its creation.
QorFile::OwnedBlocks::~OwnedBlocks()
{
    while (!m_list.empty())
        m_list.pop_back();
}

// Only the maps are emptied here. The members then go in reverse declaration order, so the design,
// which holds plain block pointers, is destroyed before m_blocks destroys the blocks.
QorFile::~QorFile()
{
    m_string_constants.clear();
    m_constants.clear();
    m_block_map.clear();
}

int32_t QorFile::getParamValue(const std::string& name) const
{
    // Uses find, not operator[], so an unknown name is not inserted and the method can stay const.
    const auto it = m_constants.find(name);
    if (it == m_constants.end())
        SIM_THROW(SimException(boost::format("Param '%1%' not found in .qor file.") % name));
    return it->second;
}

void QorFile::connectStream(PullSourceSync& source, const std::string& sourcePort, PullSinkSync& sink,
                            const std::string& sinkPort)
{
    // Pull links are made on the sink's side, through connectPullInput, while push links below are
    // made on the source's side, through connectPushOutput.
    if (LoopPullSourceSync* loop = dynamic_cast<LoopPullSourceSync*>(&sink))
        loop->getTarget().connectPullInput(loop->getTargetPort(), source, sourcePort);
    else if (!dynamic_cast<LoopPullSinkSync*>(&source))
        sink.connectPullInput(sinkPort, source, sourcePort);
}

void QorFile::connectStream(PushSourceSync& source, const std::string& sourcePort, PushSinkSync& sink,
                            const std::string& sinkPort)
{
    if (LoopPushSourceSync* loop = dynamic_cast<LoopPushSourceSync*>(&sink))
        source.connectPushOutput(sourcePort, loop->getTarget(), loop->getTargetPort());
    else if (!dynamic_cast<LoopPushSinkSync*>(&source))
        source.connectPushOutput(sourcePort, sink, sinkPort);
}

void QorFile::addBlock(ManagerBlockSync& block, const std::string& key)
{
    m_design.addBlock(block);
    // A repeated key replaces the map entry, but the design keeps both blocks in its run order.
    m_block_map[key] = &block;
}

} // namespace kelvrasim
