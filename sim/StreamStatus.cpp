// Stream status monitors: counters, flags and checksums of one stream.
#include "sim/StreamStatus.h"

#include <boost/format.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

namespace {

const uint COUNTER_BITS = 48;
// Each checksum register covers one 32-bit slice of the word, so enableChecksum 64 gives two
// slices, bits 0-31 and 32-63.
const uint CHECKSUM_BITS = 32;

// The first connection of an endpoint table; a monitor uses only that one.
template <class Table>
typename Table::ConnectionPtr::element_type& firstConnection(const Table& table, const std::string& block,
                                                             const char* side)
{
    // An empty table and a null first entry both mean the port was never connected; the message
    // names the block and whether its input or output is missing.
    if (table.begin() == table.end() || !*table.begin())
        SIM_THROW(SimException(boost::format("Stream status monitor '%1%' has no connected %2%.") % block %
                               side));
    return **table.begin();
}

} // namespace

// ------------------------------------------------------------ common part

StreamStatusSync::StreamStatusSync(const std::string& name, uint waitingThreshold, uint enableChecksum)
    : ManagerBlockSync(name),
      m_working_cycles_reg(registerMappedRegister("StreamStatus_OUT_working_cycles", Data(COUNTER_BITS, 0ul))),
      m_waiting_cycles_reg(registerMappedRegister("StreamStatus_OUT_waiting_cycles", Data(COUNTER_BITS, 0ul))),
      m_active_cycles_reg(registerMappedRegister("StreamStatus_OUT_active_cycles", Data(COUNTER_BITS, 0ul))),
      m_flags_reg(registerMappedRegister("StreamStatus_OUT_flags", Data(8, 0ul))),
      m_cycle_count(0),
      m_waiting_count(0),
      m_waiting_threshold(waitingThreshold),
      m_waiting_run(0),
      m_done_seen(false),
      m_error_working_and_waiting(false),
      m_error_working_after_done(false),
      m_last_active(0),
      m_last_waiting(0),
      m_transfer_count(0),
      m_flag_word(0),
      m_waiting_input(false),
      m_done_input(false),
      m_transferred_input(false)
{
    // A width of 0 passes and registers no checksums; 48 throws.
    if (enableChecksum % CHECKSUM_BITS != 0)
        SIM_THROW(SimException(boost::format("%1%: the checksum width must be a multiple of %2%, not %3%") % name
                               % CHECKSUM_BITS % enableChecksum));
    // Register i and running sum m_checksums[i] share an index; the 64-bit sums keep growing and
    // only their low 32 bits reach the register.
    for (uint i = 0; i < enableChecksum / CHECKSUM_BITS; ++i) {
        m_checksum_regs.push_back(registerMappedRegister(
            (boost::format("StreamStatus_OUT_checksum%1%") % i).str(), Data(CHECKSUM_BITS, 0ul)));
        m_checksums.push_back(0);
    }
}

StreamStatusSync::~StreamStatusSync() {}

bool StreamStatusSync::runCycle()
{
    // Counting before the update makes the first pass after reset cycle 1, so a transfer there
    // leaves 1 in the active-cycles snapshot.
    ++m_cycle_count;
    updateState();
    return false;
}

void StreamStatusSync::updateState()
{
    const bool t = m_transferred_input;
    const bool w = m_waiting_input;
    const bool d = m_done_input;

    // With threshold 3, three waiting cycles in a row give run 1, 2, 3 and the third is really
    // waiting; a non-waiting cycle drops the run to 0, while m_waiting_count only grows until
    // reset.
    if (w) {
        ++m_waiting_count;
        if (m_waiting_run < m_waiting_threshold)
            ++m_waiting_run;
    } else {
        m_waiting_run = 0;
    }
    // Done is sticky, and because it is folded in first, a transfer in the very cycle done is
    // first seen already counts as working after done.
    m_done_seen = m_done_seen || d;
    m_error_working_after_done = m_error_working_after_done || (m_done_seen && t);
    // isReallyWaiting reads the run just updated, so a transfer in the cycle that reaches the
    // threshold raises the error.
    m_error_working_and_waiting = m_error_working_and_waiting || (t && isReallyWaiting());
    // The variant rebuilds m_flag_word at each update, so the done and waiting bits show this
    // cycle only while the two error bits stay set through their sticky flags.
    m_flag_word |= (uint32_t(d) << FLAG_IS_DONE) | (uint32_t(w) << FLAG_IS_WAITING) |
                   (uint32_t(m_error_working_after_done) << FLAG_ERROR_WORKING_AFTER_DONE) |
                   (uint32_t(m_error_working_and_waiting) << FLAG_ERROR_WORKING_AND_WAITING);

    // The snapshots and checksums change only on transfer cycles, so the host sees the cycle of
    // the last transfer and the waiting count up to it.
    if (!t)
        return;
    m_last_active = m_cycle_count;
    m_last_waiting = m_waiting_count;
    // Each 32-bit slice is mixed with its index and with the number of words
    // that went before it, so reordered or repeated words change the sum.
    for (std::size_t i = 0; i < m_checksums.size(); ++i) {
        // Example: slice values 5 and then 5 again in the first two transfers add 5 ^ 0 = 5 and 5
        // ^ 1 = 4, giving 9 rather than 10.
        const uint64_t slice = m_last_word.get_bits(int(i * CHECKSUM_BITS), int(CHECKSUM_BITS));
        m_checksums[i] += slice ^ uint64_t(uint32_t(i + m_transfer_count));
    }
    if (!m_checksums.empty())
        m_last_word = 0ul;
    ++m_transfer_count;
}

void StreamStatusSync::reset()
{
    m_cycle_count = 0;
    m_waiting_count = 0;
    m_waiting_run = 0;
    m_transfer_count = 0;
    m_last_active = 0;
    m_last_waiting = 0;
    m_flag_word = 0;
    m_done_seen = false;
    m_error_working_and_waiting = false;
    m_error_working_after_done = false;
    m_transferred_input = false;
    for (uint64_t& sum : m_checksums)
        sum = 0;
    beforeReadMappedRegister();
}

void StreamStatusSync::beforeReadMappedRegister() const
{
    // Runs on the host's thread at every read, so each register's own word
    // takes the value, cut to the register's width: the flag word to its 8
    // bits, the counters to 48, each running sum to 32.
    m_flags_reg->setValue(m_flag_word);
    // Active gets the cycle of the last transfer, waiting the waiting count at that transfer, and
    // working the number of transfers.
    m_active_cycles_reg->setValue(m_last_active);
    m_waiting_cycles_reg->setValue(m_last_waiting);
    m_working_cycles_reg->setValue(m_transfer_count);
    for (std::size_t i = 0; i < m_checksum_regs.size(); ++i)
        m_checksum_regs[i]->setValue(m_checksums[i]);
}

void StreamStatusSync::setFlag(uint bit, uint value)
{
    // This edits the register's stored value only; the next refresh from m_flag_word replaces all
    // eight bits.
    Data flags = m_flags_reg->getData();
    flags.set_bit(int(bit), value != 0);
    m_flags_reg->setData(flags);
}

bool StreamStatusSync::isReallyWaiting() const
{
    // With threshold 0 this is true in every cycle the waiting input is set.
    return m_waiting_input && m_waiting_run >= m_waiting_threshold;
}

// ------------------------------------------------------------ push monitor

PushStreamStatusSync::PushStreamStatusSync(const std::string& name, uint waitingThreshold,
                                           uint enableChecksum)
    : StreamStatusSync(name, waitingThreshold, enableChecksum),
      m_transfer_latch(false),
      m_done_sample(false),
      m_waiting_sample(false)
{
    registerPushInput("input");
    registerPushOutput("output");
    setFlag(FLAG_IS_PUSH_INTERFACE, 1);
}

PushStreamStatusSync::~PushStreamStatusSync() {}

PushConnection& PushStreamStatusSync::inputConnection() const
{
    // The cast selects the sink base, whose endpoint table holds the connection from the producer;
    // the output side below uses the source base the same way.
    return firstConnection(static_cast<const PushSinkSync&>(*this), getName(), "input");
}

PushConnection& PushStreamStatusSync::outputConnection() const
{
    return firstConnection(static_cast<const PushSourceSync&>(*this), getName(), "output");
}

void PushStreamStatusSync::reset()
{
    StreamStatusSync::reset();
    m_transfer_latch = false;
    m_done_sample = false;
    m_waiting_sample = false;
    // The common reset zeroed the flag word; the push bit is put back so it reads set after reset.
    m_flag_word = 1u << FLAG_IS_PUSH_INTERFACE;
}

void PushStreamStatusSync::updateState()
{
    m_flag_word = 1u << FLAG_IS_PUSH_INTERFACE;
    // A transfer latched by pushInput since the previous update is counted now, and the latch is
    // cleared for the next one.
    m_transferred_input = m_transfer_latch;
    m_transfer_latch = false;
    const PushConnection& out = outputConnection();
    const PushConnection& in = inputConnection();
    // Waiting and done lag one update: a stall sampled now is counted in the next update, and the
    // first update after reset counts neither.
    m_waiting_input = m_waiting_sample;
    m_waiting_sample = out.m_sink.isPushInputStalled(out.m_sink_port);
    m_done_input = m_done_sample;
    m_done_sample = in.m_source.isPushOutputDone(in.m_source_port);
    StreamStatusSync::updateState();
}

void PushStreamStatusSync::pushInput(t_port_number, const Data& word)
{
    const PushConnection& out = outputConnection();
    // Latch and word are recorded before forwarding, so a consumer that throws still leaves the
    // transfer counted.
    m_transfer_latch = true;
    m_last_word = word;
    out.m_sink.pushInput(out.m_sink_port, word);
}

bool PushStreamStatusSync::isPushInputStalled(t_port_number) const
{
    const PushConnection& out = outputConnection();
    return out.m_sink.isPushInputStalled(out.m_sink_port);
}

bool PushStreamStatusSync::isPushOutputDone(t_port_number) const
{
    const PushConnection& in = inputConnection();
    return in.m_source.isPushOutputDone(in.m_source_port);
}

// ------------------------------------------------------------ pull monitor

PullStreamStatusSync::PullStreamStatusSync(const std::string& name, uint waitingThreshold,
                                           uint enableChecksum)
    : StreamStatusSync(name, waitingThreshold, enableChecksum),
      m_transfer_latch(false),
      m_done_sample(false),
      m_waiting_sample(false)
{
    registerPullInput("input");
    registerPullOutput("output");
}

PullStreamStatusSync::~PullStreamStatusSync() {}

PullConnection& PullStreamStatusSync::inputConnection() const
{
    return firstConnection(static_cast<const PullSinkSync&>(*this), getName(), "input");
}

void PullStreamStatusSync::reset()
{
    StreamStatusSync::reset();
    m_transfer_latch = false;
    m_done_sample = false;
    m_waiting_sample = false;
}

void PullStreamStatusSync::updateState()
{
    m_flag_word = 0;
    m_transferred_input = m_transfer_latch;
    m_transfer_latch = false;
    const PullConnection& in = inputConnection();
    m_waiting_input = m_waiting_sample;
    // For a pull stream, waiting means the producer had nothing to give.
    m_waiting_sample = in.m_source.isPullOutputEmpty(in.m_source_port);
    m_done_input = m_done_sample;
    m_done_sample = in.m_source.isPullOutputDone(in.m_source_port);
    StreamStatusSync::updateState();
}

const Data& PullStreamStatusSync::peekOutput(t_port_number) const
{
    const PullConnection& in = inputConnection();
    return in.m_source.peekOutput(in.m_source_port);
}

bool PullStreamStatusSync::isPullOutputEmpty(t_port_number) const
{
    const PullConnection& in = inputConnection();
    return in.m_source.isPullOutputEmpty(in.m_source_port);
}

bool PullStreamStatusSync::isPullOutputDone(t_port_number) const
{
    const PullConnection& in = inputConnection();
    return in.m_source.isPullOutputDone(in.m_source_port);
}

void PullStreamStatusSync::pullOutput(t_port_number)
{
    const PullConnection& in = inputConnection();
    m_transfer_latch = true;
    // The word is read before pullOutput because pulling removes it from the producer's front.
    m_last_word = in.m_source.peekOutput(in.m_source_port);
    in.m_source.pullOutput(in.m_source_port);
}

} // namespace kelvrasim
