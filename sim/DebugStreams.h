#ifndef KELVRASIM_DEBUGSTREAMS_H
#define KELVRASIM_DEBUGSTREAMS_H

#include <cstddef>
#include <ostream>
#include <string>
#include <unordered_map>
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
//
// A finished cycle's text is handed to its stream at once but not flushed:
// the stream's own buffer keeps it in order with everything else written to
// the same stream (the blocks' and the runner's messages on standard output
// share std::cout's buffer with it, other kernels share the default stream,
// and std::cerr flushes std::cout before it writes). It reaches the file
// when the buffer fills, when flush() is called (the runner does so whenever
// it stops the simulation thread for a host operation and when the run
// ends), or when the stream is closed.
//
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
    void write(const std::string& stream, int key, const char* text, std::size_t length);
    // Queues a text formed in place: fill(room) writes at most maxLength
    // characters at room and returns how many it wrote. Nothing is queued
    // when fill throws.
    template <class Fill>
    void writeFormed(const std::string& stream, int key, std::size_t maxLength, Fill fill)
    {
        char* room = makeRoom(maxLength);
        const std::size_t length = fill(room);
        queue(stream, key, length);
    }
    // Hands the queued text to its streams in ascending key order (write
    // order within a key), unchanged and without flushing; the queue is
    // empty afterwards, also when writing fails.
    // Throws: as getStream, also for a cycle without text.
    void finishCycle();
    // Flushes the default stream, then every open dump file.
    // Throws: as getDefaultDebugOStream.
    void flush();
    // Drops the queued text and closes the dump files (which writes out what
    // their buffers hold); the dump directory stays set and a later text
    // reopens its file for appending. Text of finished cycles on the default
    // stream stays in that stream's buffer, in order.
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
    // One queued text: its key, its stream (0 the default stream, n the
    // named stream m_named[n - 1]) and its characters in m_chars.
    struct Text {
        int key;
        unsigned stream;
        std::size_t offset;
        std::size_t length;
    };
    // A stream name seen since the last reset, and its dump file once the
    // name has been resolved to one (null until then, and while the name
    // goes to the default stream, which the design may replace).
    struct NamedStream {
        std::string name;
        std::ostream* file;
    };

    // Room for maxLength characters after the queued ones; valid until the
    // next call that queues text.
    char* makeRoom(std::size_t maxLength);
    // Queues the length characters at the end of m_chars (placed there by
    // the caller) as the next text.
    void queue(const std::string& stream, int key, std::size_t length);
    // The index of a stream name in Text::stream, added when new.
    unsigned streamIndex(const std::string& name);
    // The stream of a Text::stream index other than 0.
    std::ostream& namedStream(unsigned index);
    void clearQueue();

    const ManagerBlockSync* m_owner;
    std::unordered_map<std::string, boost::shared_ptr<std::ostream> > m_streams;
    // The queue of the current cycle. Its storage is kept from cycle to
    // cycle, so a cycle allocates nothing once the longest one has been
    // seen.
    std::vector<Text> m_texts;
    std::vector<char> m_chars;
    std::size_t m_chars_used;
    std::vector<NamedStream> m_named;
    std::string m_block_name;
    std::string m_dump_directory;
};

} // namespace kelvrasim

#endif
