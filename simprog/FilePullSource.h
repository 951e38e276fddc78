#ifndef KELVRASIM_FILEPULLSOURCE_H
#define KELVRASIM_FILEPULLSOURCE_H

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/PullSync.h"

namespace kelvrasim {

// A block that offers the words of a binary file, one after the other, on
// its single pull output "output". The file holds words in the raw limb form
// of DynamicVarUInt (the form the file sink writes), with no header; bytes
// after the last whole word are never delivered. The next word is always
// read ahead, so the source reports empty and done together as soon as the
// last word has been handed out. The file is read in blocks of
// BLOCK_BYTES, one read call each, and the words are cut from the block.
// A regular file is read from disk again at every reset. A pipe (a named
// pipe, or a link to one) can be read only once: its whole content is read
// into memory when the source is built and every reset starts again from
// its first byte there. Any other kind of file is refused.
// Used by the thread that builds the design, then by the simulation thread.
class FilePullSource : public ManagerBlockSync, public PullSourceSync {
public:
    // The most bytes one read of the file asks for.
    static const std::size_t BLOCK_BYTES = 1 << 16;

    // Registers the output, opens the file and reads its first word (a pipe:
    // reads all of it, until its writers close it).
    // Requires: width > 0.
    // Throws: SimException "Error opening '<file>' file for read." when the
    // file cannot be opened or read, "Error opening '<file>' file for read:
    // not a regular file or a pipe." for a directory, a device or a socket.
    FilePullSource(const std::string& name, const std::string& fileName, unsigned int width);

    FilePullSource(const FilePullSource&) = delete;
    FilePullSource& operator=(const FilePullSource&) = delete;

    // Reopens the file and starts again from its first word.
    // Throws: as the constructor.
    void reset() override;
    // Nothing to do per cycle: the pull connection moves the words.
    bool runCycle() override;

    // Reads the next word into the current word; false (and done from then
    // on) when the file held less than a whole word.
    bool readNextWord();

    // The current word; valid until the next pullOutput. The port is
    // ignored: the block has one output.
    const Data& peekOutput(t_port_number port) const override;
    // Drops the current word by reading the next one.
    void pullOutput(t_port_number port) override;
    // Both true once the file is exhausted.
    bool isPullOutputEmpty(t_port_number port) const override;
    bool isPullOutputDone(t_port_number port) const override;

private:
    // Opens the file, or replays the pipe's content; then m_stream reads it.
    void openInput();
    // Keeps the unread bytes of the block and reads up to a block's worth
    // after them; false when less than a whole word is left.
    bool fillBuffer();

    std::string m_file_name;
    std::ifstream m_input;
    // A pipe's content, read once; m_from_pipe tells which of the two
    // streams m_stream reads.
    std::istringstream m_pipe_content;
    bool m_from_pipe;
    bool m_pipe_read;
    std::istream* m_stream;
    // Bytes read from m_stream; m_buffer[m_begin .. m_end) are not yet cut
    // into words. A word is m_word_bytes bytes: 8 per 62-bit limb.
    std::vector<char> m_buffer;
    std::size_t m_begin;
    std::size_t m_end;
    std::size_t m_word_bytes;
    Data m_current;
    bool m_done;
};

} // namespace kelvrasim

#endif
