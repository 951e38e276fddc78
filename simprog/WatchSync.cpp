// The watch trace block.
#include "simprog/WatchSync.h"

#include <algorithm>

#include <boost/format.hpp>
#include <boost/thread/lock_guard.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

namespace {

// Compares ports only, so stable_sort keeps values of the same port in arrival order and places
// them next to each other.
bool byPort(const std::pair<t_port_number, Data>& a, const std::pair<t_port_number, Data>& b)
{
    return a.first < b.first;
}

} // namespace

WatchSync::WatchSync(const std::string& name, const std::string& watchName)
    : ManagerBlockSync(name),
      m_watch_name(watchName),
      m_enabled(false),
      m_restricted(false),
      m_cycle(0),
      // An empty window: a block restricted without a window of its own
      // writes nothing.
      m_window_start(1),
      m_window_end(0)
{
    reset();
}

WatchSync::~WatchSync() {}

t_port_number WatchSync::addInput(const std::string& name, const std::string& label, const DataWriterPtr& writer)
{
    if (m_enabled)
        SIM_THROW(SimException(boost::format("Watch error: can't add inputs while the watch block is "
                                             "enabled.Was trying to add input '%1%'.")
                               % name));
    const t_port_number port = registerPushInput(name);
    // Writers are kept per port; m_pending is reserved to one slot per input, so collecting a
    // cycle's values allocates nothing once all inputs are added.
    m_input_writers[port] = writer;
    m_labels[port] = label;
    m_pending.reserve(m_input_writers.size());
    return port;
}

t_port_number WatchSync::addConstant(const std::string& name, const std::string& label,
                                     const DataWriterPtr& writer, const Data& value)
{
    if (m_enabled)
        SIM_THROW(SimException(boost::format("Watch error: can't add constants while the watch block is "
                                             "enabled.Was trying to add constant '%1%'.")
                               % name));
    // A constant also takes a push input port but no input writer, so a word pushed to it fails in
    // pushInput; its value is written on every data line.
    const t_port_number port = registerPushInput(name);
    m_constant_writers[port] = writer;
    m_constant_values[port] = value;
    m_labels[port] = label;
    return port;
}

void WatchSync::enable(const std::string& dir)
{
    // The mutex is recursive because disable takes the same lock. clear() resets the stream's
    // error state, so a failed earlier open does not spoil this one. Pending values from before
    // are dropped, and m_cycle is not reset.
    boost::lock_guard<boost::recursive_mutex> lock(m_lock);
    disable();
    m_output.clear();
    m_output.open((dir + "/watch_" + m_watch_name + ".csv").c_str(), std::ios::out | std::ios::trunc);
    writeCSVHeader();
    m_pending.clear();
    m_enabled = true;
}

void WatchSync::disable()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_lock);
    if (!m_enabled)
        return;
    m_output.close();
    m_enabled = false;
}

void WatchSync::flush()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_lock);
    if (m_enabled)
        m_output.flush();
}

void WatchSync::restrict_(const std::string& name, int start, int end)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_lock);
    // Example: restrict_("a", 10, 20) on a block watching "b" that has no window of its own leaves
    // the window at 1..0, so that block writes nothing.
    if (name == m_watch_name) {
        m_window_start = start;
        m_window_end = end;
    }
    m_restricted = true;
}

void WatchSync::pushInput(t_port_number port, const Data& value)
{
    // While disabled, values are dropped and m_cycle does not advance.
    if (!m_enabled)
        return;
    if (m_input_writers.find(port) == m_input_writers.end())
        SIM_THROW(SimException(boost::format("Watch error: Input '%1%' doesn't exist.") % getPushInputName(port)));
    m_pending.emplace_back(port, value);
    // A line is complete when there are as many values as inputs. Example: with three inputs, the
    // third value raises m_cycle to 1. A window of 10..20 writes cycles 10 through 20 inclusive.
    if (m_pending.size() != m_input_writers.size())
        return;
    ++m_cycle;
    if (!m_restricted || (m_window_start <= m_cycle && m_cycle <= m_window_end))
        writeCSVDataLine();
    m_pending.clear();
}

bool WatchSync::isPushInputStalled(t_port_number) const
{
    // The block never stalls its sources.
    return false;
}

bool WatchSync::runCycle()
{
    // All of the block's work happens in pushInput, so there is nothing to do per cycle.
    return false;
}

void WatchSync::reset()
{
    m_cycle = 0;
}

void WatchSync::writeCSVHeader()
{
    const char* separator = "";
    // Input columns come first in port order, then the constants' columns. The flush puts the
    // header in the file even if no data line follows.
    for (const auto& input : m_input_writers) {
        m_output << separator;
        input.second->writeHeader(m_labels.at(input.first), m_output);
        separator = ",";
    }
    for (const auto& constant : m_constant_writers) {
        m_output << separator;
        constant.second->writeHeader(m_labels.at(constant.first), m_output);
        separator = ",";
    }
    m_output << '\n';
    m_output.flush();
}

void WatchSync::writeCSVDataLine()
{
    // Reaching the input count does not prove that each input sent one value. Example: with inputs
    // 0 and 1, two values on port 0 sort to adjacent 0,0 and throw. Pending is cleared first, so
    // the next cycle starts empty.
    std::stable_sort(m_pending.begin(), m_pending.end(), byPort);
    for (std::size_t i = 1; i < m_pending.size(); ++i)
        if (m_pending[i - 1].first == m_pending[i].first) {
            const std::string input = getPushInputName(m_pending[i].first);
            m_pending.clear();
            SIM_THROW(SimException(boost::format("Watch error: Input '%1%' set twice in what seems to be one "
                                                 "cycle.")
                                   % input));
        }
    // One value from each input, sorted: the pending values pair up with
    // the input writers in port order.
    const char* separator = "";
    WriterMap::const_iterator writer = m_input_writers.begin();
    for (const auto& pending : m_pending) {
        m_output << separator;
        writer->second->writeValue(pending.second, m_output);
        ++writer;
        separator = ",";
    }
    // Constant values and writers share the same ports, so both maps advance in step.
    std::map<t_port_number, Data>::const_iterator value = m_constant_values.begin();
    for (const auto& constant : m_constant_writers) {
        m_output << separator;
        constant.second->writeValue(value->second, m_output);
        ++value;
        separator = ",";
    }
    m_output << '\n';
    m_output.flush();
}

} // namespace kelvrasim
