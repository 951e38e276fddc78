#include "sim/DebugStreams.h"

#include <cstring>
#include <fstream>

#include "sim/ManagerBlockSync.h"
#include "sim/ManagerDesignSync.h"
#include "sim/SimException.h"

namespace kelvrasim {

DebugStreams::DebugStreams(const ManagerBlockSync* owner, const std::string& blockName)
    : m_owner(owner), m_chars_used(0), m_block_name(blockName)
{
}

DebugStreams::~DebugStreams() {}

void DebugStreams::write(const std::string& stream, int key, const std::string& text)
{
    write(stream, key, text.data(), text.size());
}

void DebugStreams::write(const std::string& stream, int key, const char* text, std::size_t length)
{
    if (length != 0)
        std::memcpy(makeRoom(length), text, length);
    queue(stream, key, length);
}

char* DebugStreams::makeRoom(std::size_t maxLength)
{
    // The buffer only grows, so its zero fill is paid once per size.
    if (m_chars.size() - m_chars_used < maxLength)
        m_chars.resize(m_chars_used + maxLength);
    return m_chars.data() + m_chars_used;
}

void DebugStreams::queue(const std::string& stream, int key, std::size_t length)
{
    const unsigned index = stream.empty() ? 0 : streamIndex(stream);
    m_texts.push_back(Text{key, index, m_chars_used, length});
    m_chars_used += length;
}

unsigned DebugStreams::streamIndex(const std::string& name)
{
    // A kernel prints to a handful of names: a linear search is enough.
    for (std::size_t i = 0; i < m_named.size(); ++i)
        if (m_named[i].name == name)
            return unsigned(i + 1);
    m_named.push_back(NamedStream{name, nullptr});
    return unsigned(m_named.size());
}

std::ostream& DebugStreams::namedStream(unsigned index)
{
    NamedStream& named = m_named[index - 1];
    if (named.file)
        return *named.file;
    std::ostream& stream = getStream(named.name);
    // Only a dump file is remembered: it stays open until reset(), while
    // the default stream may be replaced by the design at any host
    // operation, and a name without a file takes a dump directory set later.
    if (&stream != &getDefaultDebugOStream())
        named.file = &stream;
    return stream;
}

void DebugStreams::clearQueue()
{
    m_texts.clear();
    m_chars_used = 0;
}

void DebugStreams::finishCycle()
{
    // Emptied however the output ends, so that a cycle whose output fails
    // leaves nothing behind to mix with the next cycle's text.
    struct ClearQueue {
        DebugStreams& streams;
        ~ClearQueue() { streams.clearQueue(); }
    } clear{*this};
    std::ostream& defaultStream = getDefaultDebugOStream();
    // Stable insertion sort by key: the texts mostly come in key order
    // already, and there are few of them.
    for (std::size_t i = 1; i < m_texts.size(); ++i) {
        const Text text = m_texts[i];
        std::size_t j = i;
        for (; j > 0 && m_texts[j - 1].key > text.key; --j)
            m_texts[j] = m_texts[j - 1];
        m_texts[j] = text;
    }
    // Consecutive texts for one stream that lie side by side in the buffer
    // go out in one write. No flush: see the class comment.
    std::size_t i = 0;
    while (i < m_texts.size()) {
        const unsigned index = m_texts[i].stream;
        const std::size_t begin = m_texts[i].offset;
        std::size_t end = begin + m_texts[i].length;
        for (++i; i < m_texts.size() && m_texts[i].stream == index && m_texts[i].offset == end; ++i)
            end += m_texts[i].length;
        if (end == begin)
            continue;
        std::ostream& out = index == 0 ? defaultStream : namedStream(index);
        out.write(m_chars.data() + begin, std::streamsize(end - begin));
    }
}

void DebugStreams::flush()
{
    getDefaultDebugOStream().flush();
    for (auto& entry : m_streams)
        entry.second->flush();
}

void DebugStreams::reset()
{
    clearQueue();
    m_named.clear();
    m_streams.clear();
}

void DebugStreams::setDumpDirectory(const std::string& dir)
{
    m_dump_directory = dir;
    // Names are resolved again; files already open are found in m_streams.
    for (NamedStream& named : m_named)
        named.file = nullptr;
}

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
