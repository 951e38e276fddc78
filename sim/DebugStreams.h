#ifndef KELVRASIM_DEBUGSTREAMS_H
#define KELVRASIM_DEBUGSTREAMS_H

#include <map>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace kelvrasim {

class ManagerBlockSync;

// The sink of one kernel block's simulated printf text. The pipeline stages
// of a kernel produce their text in whatever order they happen to run; the
// text is held for the cycle and written out when the cycle ends, sorted by
// the printf node's key, so that the output does not depend on stage order.
// Text goes to a named stream: the design's default debug stream, or, once a
// dump directory is set, one file per block and stream name.
// Used on the simulation thread, or through the runner while that thread is
// stopped; no locks.
class DebugStreams {
public:
    // owner: the block the text belongs to, whose design supplies the
    // default stream; not owned, may be null (then every output fails).
    DebugStreams(const ManagerBlockSync* owner, const std::string& blockName);
    // Closes the dump files; pending text is dropped without output.
    ~DebugStreams();

    DebugStreams(const DebugStreams&) = delete;
    DebugStreams& operator=(const DebugStreams&) = delete;

    // Queues text for the stream under key; nothing is output yet. The
    // empty stream name means the design's default stream.
    void write(const std::string& stream, int key, const std::string& text);
    // Writes the queued text in ascending key order (write order within a
    // key), unchanged, then flushes; the queue is empty afterwards, also
    // when writing fails.
    // Throws: as getStream and flush.
    void finishCycle();
    // Flushes the default stream, then every open dump file.
    // Throws: as getDefaultDebugOStream.
    void flush();
    // Drops the queued text and closes the dump files; the dump directory
    // stays set and a later text reopens its file for appending.
    void reset();
    // Sets the directory of the dump files; files already open stay on
    // their old path until reset().
    void setDumpDirectory(const std::string& dir);

    // The stream for a name: the default stream for the empty name or when
    // no dump directory is set; otherwise the file "<dir>/<block>_<name>",
    // opened for appending on first use and kept open. A file that cannot
    // be opened silently loses its text.
    // Throws: as getDefaultDebugOStream, before anything else is looked at.
    std::ostream& getStream(const std::string& name);
    // The default debug stream of the owner's design.
    // Throws: SimException "No default debug output stream available." when
    // there is no owner, or the owner belongs to no design yet.
    std::ostream& getDefaultDebugOStream() const;

private:
    typedef std::vector<std::pair<std::string, std::string> > TextList;

    const ManagerBlockSync* m_owner;
    std::unordered_map<std::string, boost::shared_ptr<std::ostream> > m_streams;
    std::map<int, TextList> m_pending_text;
    std::string m_block_name;
    std::string m_dump_directory;
};

} // namespace kelvrasim

#endif
