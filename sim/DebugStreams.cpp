#include "sim/DebugStreams.h"

#include <fstream>

#include "sim/ManagerBlockSync.h"
#include "sim/ManagerDesignSync.h"
#include "sim/SimException.h"

namespace kelvrasim {

DebugStreams::DebugStreams(const ManagerBlockSync* owner, const std::string& blockName)
    : m_owner(owner), m_block_name(blockName)
{
}

DebugStreams::~DebugStreams() {}

void DebugStreams::write(const std::string& stream, int key, const std::string& text)
{
    m_pending_text[key].push_back(std::make_pair(stream, text));
}

void DebugStreams::finishCycle()
{
    // Taken out first, so that a cycle whose output fails leaves nothing
    // behind to mix with the next cycle's text.
    std::map<int, TextList> pending;
    pending.swap(m_pending_text);
    for (const auto& entry : pending)
        for (const auto& item : entry.second)
            getStream(item.first) << item.second;
    flush();
}

void DebugStreams::flush()
{
    getDefaultDebugOStream().flush();
    for (auto& entry : m_streams)
        entry.second->flush();
}

void DebugStreams::reset()
{
    m_pending_text.clear();
    m_streams.clear();
}

void DebugStreams::setDumpDirectory(const std::string& dir) { m_dump_directory = dir; }

std::ostream& DebugStreams::getStream(const std::string& name)
{
    std::ostream& defaultStream = getDefaultDebugOStream();
    if (name.empty())
        return defaultStream;
    auto it = m_streams.find(name);
    if (it != m_streams.end())
        return *it->second;
    // Without a dump directory nothing is remembered, so that a directory
    // set later still takes effect for this name.
    if (m_dump_directory.empty())
        return defaultStream;
    const std::string path = m_dump_directory + "/" + m_block_name + "_" + name;
    boost::shared_ptr<std::ostream> file(new std::ofstream(path.c_str(), std::ios::out | std::ios::app));
    m_streams[name] = file;
    return *file;
}

std::ostream& DebugStreams::getDefaultDebugOStream() const
{
    // A block that is not in a design yet has no default stream either.
    const ManagerDesignSync* design = m_owner ? m_owner->getManagerDesign() : 0;
    if (!design)
        SIM_THROW(SimException(std::string("No default debug output stream available.")));
    return design->getDefaultDebugStream();
}

} // namespace kelvrasim
