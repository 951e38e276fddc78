#ifndef KELVRASIM_WATCHSYNC_H
#define KELVRASIM_WATCHSYNC_H

#include <cstdint>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/PushSync.h"

namespace kelvrasim {

// Turns the values of one column of a watch trace into text. The design
// supplies one writer per watched stream or constant; how a hardware type is
// printed, and how many columns its heading takes, is the writer's choice.
class DataWriter {
public:
    virtual ~DataWriter() {}
    // Writes the text of the value for this column.
    virtual void writeValue(const Data& value, std::ostream& out) = 0;
    // Writes the column heading(s) for this label.
    virtual void writeHeader(const std::string& label, std::ostream& out) = 0;
};

typedef boost::shared_ptr<DataWriter> DataWriterPtr;

// Records the values of watched push streams into the text file
// "<dir>/watch_<watch name>.csv": a header line, then one comma-separated
// line for every cycle in which each watched stream delivered a value,
// followed by the fixed values of the watch's constants. Columns appear in
// the order inputs and constants were added (inputs are added first). The
// block only observes: it never stalls and has no output.
// Inputs and constants are added while the design is built. enable,
// disable, flush and restrict_ are the host's requests; they serialise on
// the block's lock, and the host must also keep them from overlapping the
// simulation thread (WatchRequests.h makes them with the thread stopped).
// pushInput and reset run on the simulation thread.
class WatchSync : public ManagerBlockSync, public PushSinkSync {
public:
    // A disabled, unrestricted watch with no inputs.
    WatchSync(const std::string& name, const std::string& watchName);
    ~WatchSync() override;

    WatchSync(const WatchSync&) = delete;
    WatchSync& operator=(const WatchSync&) = delete;

    // Registers a watched push input; returns its port number.
    // Throws: SimException "Watch error: can't add inputs while the watch
    // block is enabled.Was trying to add input '<name>'." while enabled.
    t_port_number addInput(const std::string& name, const std::string& label, const DataWriterPtr& writer);
    // Registers a constant column (a push input that is never connected);
    // returns its port number.
    // Throws: SimException "Watch error: can't add constants while the
    // watch block is enabled.Was trying to add constant '<name>'." while
    // enabled.
    t_port_number addConstant(const std::string& name, const std::string& label, const DataWriterPtr& writer,
                              const Data& value);

    // Starts a new trace file (created or truncated) in dir with a fresh
    // header, dropping values received so far. A file that cannot be opened
    // is not reported: its lines are lost.
    void enable(const std::string& dir);
    // Closes the trace file; values received from then on are dropped.
    void disable();
    // Flushes the trace file, if enabled.
    void flush();
    // Marks the block restricted; when name is this block's watch name,
    // only the complete cycles start .. end (inclusive, counted from 1 after
    // a reset) are written. A block restricted by a request naming another
    // watch, and never given a window of its own, writes no lines.
    void restrict_(const std::string& name, int start, int end);

    bool isEnabled() const { return m_enabled; }
    const std::string& getWatchName() const { return m_watch_name; }

    // Records the value; once every input has delivered one, counts a cycle
    // and writes its line (inside the window, if restricted).
    // Throws: SimException "Watch error: Input '<name>' doesn't exist." for
    // a port that is not an input, "Watch error: Input '<name>' set twice in
    // what seems to be one cycle." when a line is due and one input
    // delivered twice.
    void pushInput(t_port_number port, const Data& value) override;
    // Never stalls.
    bool isPushInputStalled(t_port_number port) const override;
    // No work of its own per cycle.
    bool runCycle() override;
    // Restarts the cycle count; keeps the file, the window and enabled.
    void reset() override;

private:
    typedef std::map<t_port_number, DataWriterPtr> WriterMap;

    void writeCSVHeader();
    void writeCSVDataLine();

    std::string m_watch_name;
    bool m_enabled;
    std::ofstream m_output;
    WriterMap m_input_writers;
    std::vector<std::pair<t_port_number, Data>> m_pending;
    std::map<t_port_number, std::string> m_labels;
    WriterMap m_constant_writers;
    std::map<t_port_number, Data> m_constant_values;
    bool m_restricted;
    int32_t m_cycle;
    int32_t m_window_start;
    int32_t m_window_end;
    boost::recursive_mutex m_lock;
};

} // namespace kelvrasim

#endif
