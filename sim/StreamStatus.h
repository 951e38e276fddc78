#ifndef KELVRASIM_STREAMSTATUS_H
#define KELVRASIM_STREAMSTATUS_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/ManagerBlockSync.h"
#include "sim/MappedElements.h"
#include "sim/PullSync.h"
#include "sim/PushSync.h"

namespace kelvrasim {

// The counters, flags and host registers of a stream status monitor: a block
// that sits inside one stream, lets every word and flow-control answer pass
// straight through in the same cycle, and counts what it sees: words moved,
// cycles waited, the cycle of the last transfer, waiting and done states,
// two sticky protocol errors and running checksums of the words. The host
// sees the counters only through the registers, which are refreshed just
// before every host read.
// Abstract: the push and pull monitors below supply the stream side. Used on
// the simulation thread, or by host operations while it is stopped.
class StreamStatusSync : public ManagerBlockSync {
public:
    // Flags register bits.
    static const uint FLAG_ERROR_WORKING_AND_WAITING = 0;
    static const uint FLAG_ERROR_WORKING_AFTER_DONE = 1;
    static const uint FLAG_IS_PUSH_INTERFACE = 4;
    static const uint FLAG_IS_WAITING = 5;
    static const uint FLAG_IS_DONE = 6;

    // Registers the 48-bit working, waiting and active cycle registers, the
    // 8-bit flags register and enableChecksum/32 checksum registers of 32
    // bits ("StreamStatus_OUT_checksum0", "...1", ...), all 0.
    // Throws: SimException "<name>: the checksum width must be a multiple of
    // 32, not <enableChecksum>" otherwise.
    StreamStatusSync(const std::string& name, uint waitingThreshold, uint enableChecksum);
    ~StreamStatusSync() override;

    // Counts the cycle and runs the state update; returns false, since a
    // monitor never keeps the simulation thread from idling.
    bool runCycle() override;
    // Zeroes every counter, snapshot, sticky error and checksum, and writes
    // the zeros into the registers.
    void reset() override;
    // Copies the flag word, the snapshots of the last transfer, the transfer
    // count and the checksums into the registers.
    void beforeReadMappedRegister() const override;

    // One cycle's state update. The variants take this cycle's inputs
    // (transfer, waiting, done) and then call the common update defined
    // here, which advances the counters and errors from them.
    virtual void updateState() = 0;

    // Sets (value non-zero) or clears one bit of the stored flags register
    // without notifying anyone.
    void setFlag(uint bit, uint value);
    // Whether the waiting input has been set for at least the threshold
    // number of consecutive cycles, this one included.
    bool isReallyWaiting() const;

protected:
    MappedRegisterPtr m_working_cycles_reg;
    MappedRegisterPtr m_waiting_cycles_reg;
    MappedRegisterPtr m_active_cycles_reg;
    MappedRegisterPtr m_flags_reg;
    std::vector<MappedRegisterPtr> m_checksum_regs;

    uint64_t m_cycle_count;
    // Cycles since reset in which the waiting input was set.
    uint64_t m_waiting_count;
    uint32_t m_waiting_threshold;
    // Consecutive waiting cycles, counted up to the threshold only.
    uint32_t m_waiting_run;
    bool m_done_seen;
    bool m_error_working_and_waiting;
    bool m_error_working_after_done;
    uint64_t m_last_active;
    uint64_t m_last_waiting;
    uint64_t m_transfer_count;
    std::vector<uint64_t> m_checksums;
    // Set by the variant at the start of each update (bit 4 for push), then
    // completed by the common update.
    uint32_t m_flag_word;
    bool m_waiting_input;
    bool m_done_input;
    bool m_transferred_input;
    // The most recent word; its width is that of the first word seen.
    Data m_last_word;
};

// A monitor inside a push stream: "input" takes the producer's push output,
// "output" feeds the consumer's push input. Each word the producer's
// connection delivers is passed on to the consumer in the same update pass;
// stall and done questions are answered by the consumer and the producer.
// Requires: both ports connected before the run; an unconnected one makes
// the pass-through calls and the state update throw SimException.
class PushStreamStatusSync : public StreamStatusSync, public PushSinkSync, public PushSourceSync {
public:
    PushStreamStatusSync(const std::string& name, uint waitingThreshold, uint enableChecksum);
    ~PushStreamStatusSync() override;

    void reset() override;
    // Samples this cycle's waiting (the consumer stalls) and done (the
    // producer is done) states for the next cycle's update and updates with
    // the samples of the cycle before.
    void updateState() override;

    // Records the transfer and passes the word to the consumer (the port
    // argument is ignored: the monitor has one input).
    // Throws: SimException when the word's width differs from the first
    // word's, or whatever the consumer's pushInput throws.
    void pushInput(t_port_number port, const Data& word) override;
    // The consumer's answer.
    bool isPushInputStalled(t_port_number port) const override;
    // The producer's answer.
    bool isPushOutputDone(t_port_number port) const override;

private:
    PushConnection& inputConnection() const;
    PushConnection& outputConnection() const;

    bool m_transfer_latch;
    bool m_done_sample;
    bool m_waiting_sample;
};

// A monitor inside a pull stream: "input" pulls from the producer's pull
// output, "output" is pulled by the consumer. What the consumer takes from
// the monitor is taken from the producer in the same update pass; empty,
// done and the front word are the producer's.
// Requires: both ports connected before the run; an unconnected one makes
// the pass-through calls and the state update throw SimException.
class PullStreamStatusSync : public StreamStatusSync, public PullSinkSync, public PullSourceSync {
public:
    PullStreamStatusSync(const std::string& name, uint waitingThreshold, uint enableChecksum);
    ~PullStreamStatusSync() override;

    void reset() override;
    // Samples this cycle's waiting (the producer is empty) and done (the
    // producer is done) states for the next cycle's update and updates with
    // the samples of the cycle before.
    void updateState() override;

    // The producer's answers (the port argument is ignored).
    const Data& peekOutput(t_port_number port) const override;
    bool isPullOutputEmpty(t_port_number port) const override;
    bool isPullOutputDone(t_port_number port) const override;
    // Records the transfer and its word, then drops the word at the
    // producer.
    // Throws: SimException when the word's width differs from the first
    // word's, or whatever the producer throws.
    void pullOutput(t_port_number port) override;

private:
    PullConnection& inputConnection() const;

    bool m_transfer_latch;
    bool m_done_sample;
    bool m_waiting_sample;
};

} // namespace kelvrasim

#endif
