#ifndef KELVRASIM_FILEPUSHSINK_H
#define KELVRASIM_FILEPUSHSINK_H

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "sim/ManagerBlockSync.h"
#include "sim/PushSync.h"

namespace kelvrasim {

// The block that receives one output stream of a design and writes every
// word to a binary file: the words one after the other in the raw limb form
// of DynamicVarUInt (a 64-bit word takes 16 bytes), no header. It accepts a
// word in every cycle on its push input "input". The words' bytes gather in
// a buffer of BUFFER_BYTES that goes to the file when full, and at close,
// reset and destruction. Besides, it counts the words written, so that a
// terminator can end the run after a given count.
// Built and reset while the simulation thread is stopped; pushInput runs on
// that thread.
class FilePushSink : public ManagerBlockSync, public PushSinkSync {
public:
    // The bytes of words held before they go to the file.
    static const std::size_t BUFFER_BYTES = 1 << 13;

    // Registers the input and opens (empties) the file.
    // terminationCount: words after which the run may end; below 1 means
    // never.
    // Throws: SimException "Error opening '%1%' file for write." when the
    // file cannot be opened.
    FilePushSink(const std::string& name, const std::string& path, unsigned width, int terminationCount);
    // Writes out the held words and closes the file if close() has not,
    // without checking: the run's outcome has been decided by then, so call
    // close() first.
    ~FilePushSink() override;

    FilePushSink(const FilePushSink&) = delete;
    FilePushSink& operator=(const FilePushSink&) = delete;

    // Closes the file (the held words go to it first, as a close would
    // write them) and opens it again, empty, and restarts the word count
    // with it.
    // Throws: SimException "Error opening '%1%' file for write.".
    void reset() override;
    // The checked close: writes out the held words, closes the file and
    // tests both; does nothing when the file is already closed. Whoever
    // declares a run complete calls it first, since a full disk shows only
    // when the buffer goes out. Words pushed afterwards fail until a reset.
    // Throws: SimException "Error writing to file '%1%'." when the file
    // refused any byte.
    void close();
    // Does nothing: the words are written as they arrive.
    bool runCycle() override;

    // Writes the word (the port is ignored: there is one input).
    // Throws: SimException "Unexpected word size when writing to file
    // '%1%'." when the word is not of the sink's width, "Error writing to
    // file '%1%'." when the file is closed or has refused bytes (which shows
    // when the buffer goes out).
    void pushInput(t_port_number port, const Data& value) override;
    // Never stalls.
    bool isPushInputStalled(t_port_number port) const override;

    // Whether the source feeding the input says its output is done.
    // Throws: SimException when the input is not connected.
    virtual bool isDone();
    // Whether the sink has a termination count: a count below 1 is never
    // reached, so it means none.
    bool hasTerminationCount() const { return m_termination_count > 0; }
    // Whether the termination count is positive and reached.
    bool isTerminationCountReached() const;

    // Words written since construction or the last reset.
    int getWordsWritten() const { return m_words_written; }

private:
    void openFile();
    // Hands the held bytes to the file and empties the buffer; returns
    // whether the file took them.
    bool writeHeld();

    std::string m_file_name;
    std::ofstream m_file;
    // Bytes of words not yet handed to m_file.
    std::vector<char> m_held;
    unsigned m_width;
    t_port_number m_input_port;
    int m_termination_count;
    int m_words_written;
};

} // namespace kelvrasim

#endif
