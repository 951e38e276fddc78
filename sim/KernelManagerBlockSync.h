#ifndef KELVRASIM_KERNELMANAGERBLOCKSYNC_H
#define KELVRASIM_KERNELMANAGERBLOCKSYNC_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "sim/DebugStreams.h"
#include "sim/ManagerBlockSync.h"
#include "sim/PullSync.h"
#include "sim/PushSync.h"
#include "sim/hwtypes/varint_u.h"

namespace kelvrasim {

// The width in bits of a hardware number type: that of its bit string.
template <class V>
struct VarIntWidth;
template <unsigned int N>
struct VarIntWidth<varint_u<N>> {
    static const unsigned int value = N;
};
template <class T>
struct HWTypeWidth : VarIntWidth<decltype(std::declval<const T&>().getBitString())> {};

// Base of every generated kernel model. The derived kernel supplies one
// pipeline cycle of its dataflow graph, its reset and its flush start level;
// this base models the kernel's clock enable and control around it: fill and
// flush counters that tell which pipeline stages hold valid data, a ring of
// read requests per input (a request is seen `latency` enabled cycles after
// it was queued), output values held until the next enabled cycle pushes
// them, sixteen host-visible debug registers and the strict input mode in
// which a kernel that needs an empty or finished input ends the run instead
// of stalling.
// Built by the design's constructor; then used on the simulation thread, or
// by the runner's host operations while that thread is stopped. No locks.
class KernelManagerBlockSync : public ManagerBlockSync, public PullSinkSync, public PushSourceSync {
public:
    // Ids of the debug registers; each is registered as
    // "<block name>_<Dbg_Reg_Names[id]>".
    // The underlying type is fixed so that any int converts to it with a
    // defined value: ids come from generated code, and addDebugRegister
    // refuses those it does not know.
    enum EnumDebugRegisters : int {
        DBG_STALL_VECTOR = 0,
        DBG_CTLD_EMPTY = 1,
        DBG_CTLD_ALMOST_EMPTY = 2,
        DBG_CTLD_DONE = 3,
        DBG_CTLD_READ = 4,
        DBG_DONE_OUT = 5,
        DBG_FULL_LEVEL = 6,
        DBG_FLUSH_START_LEVEL = 7,
        DBG_FILL_LEVEL = 8,
        DBG_FLUSH_LEVEL = 9,
        DBG_CTLD_REQUEST = 10,
        DBG_CTLD_READ_PIPE_DBG = 11,
        DBG_FLUSH_START = 12,
        DBG_FLUSHING = 13,
        DBG_OUT_VALID = 14,
        DBG_OUT_STALL = 15
    };
    static const int NUM_DEBUG_REGISTERS = 16;
    // Register names by id ("dbg_stall_vector" ... "dbg_out_stall").
    static const std::string Dbg_Reg_Names[NUM_DEBUG_REGISTERS];

    // fullLevel: pipeline depth in enabled cycles; flushOffset: subtracted
    // from the flush start level when flushing starts; fillOffset: the fill
    // level starts at minus this; reportInterval: cycles between progress
    // reports on standard output, 0 for none; primaryInput: name of the
    // input that may end without failing the strict mode, empty for none;
    // reArmCount: above 1, a kernel whose flush has run out fills again.
    KernelManagerBlockSync(const std::string& name, int64_t fullLevel, int64_t flushOffset,
                           int64_t fillOffset, int reportInterval, const std::string& primaryInput,
                           int reArmCount);
    ~KernelManagerBlockSync() override;

    // Host writes to any register or memory of the block raise
    // m_mapped_elements_changed.
    void mappedElementChanged(MappedElement* element) override;
    // Full reset: the derived kernel's resetComputation, counters back to
    // their start values, no read requests, no pending outputs, debug text
    // dropped. Requires: all sixteen debug registers added.
    void reset() override;
    // Copies the state seen at the start of the last cycle into the debug
    // registers. Requires: all sixteen debug registers added.
    void beforeReadMappedRegister() const override;
    // One simulation cycle: pushes the outputs written in the last enabled
    // cycle and computes one pipeline cycle when the clock is enabled;
    // returns whether it was.
    // Throws: in strict input mode InputDoneException or InputEmptyException
    // before anything but the debug snapshot changed; whatever the derived
    // kernel or the connections throw.
    bool runCycle() override;
    // Whether the flush has run out (flush level above full level + 2);
    // the same for every port.
    bool isPushOutputDone(t_port_number port) const override;

    // Strict input mode: from now on a needed input that is empty or done
    // throws instead of stalling. No reset clears it.
    void enableJavaSimMode();

    // Registers debug register id as "<block name>_<name>" with a word of
    // that width and initial value.
    // Throws: SimException "Unknown debug register. \n" for an id above 15;
    // as registerMappedRegister for a register added twice.
    void addDebugRegister(EnumDebugRegisters id, uint width, uint initialValue);
    // Sets the debug register's word (at its width; higher bits dropped)
    // without notifying observers. Requires: the register was added.
    void setDebugRegisterValue(EnumDebugRegisters id, int64_t value) const;
    // Writes the debug snapshot to standard output, one line per value.
    void printDebugRegister() const;

    using ManagerBlockSync::getMappedReg;
    using ManagerBlockSync::getMappedMem;
    // The register of that name, checked against the width the caller
    // expects.
    // Throws: SimException "Register '%1%' has not been set-up." or
    // "Register '%1%' expected size does not match set-up bitwidth.".
    MappedRegisterPtr getMappedReg(const std::string& name, uint width);
    // The memory of that name, checked against the width the caller
    // expects.
    // Throws: SimException "Memory '%1%' has not been set-up." or
    // "Memory '%1%' expected size %2% does not match set-up bitwidth %3%.".
    AbstractMappedMemoryPtr getMappedMem(const std::string& name, uint width);
    // Typed register access for generated code. T is a number type
    // (HWOffsetFix or HWFloat); its bit string is the register's word.
    // Throws: as getMappedReg(name, width of T).
    template <class T>
    T getMappedRegValue(const std::string& name)
    {
        const unsigned int w = HWTypeWidth<T>::value;
        return T(getMappedReg(name, w)->getData().template toVarIntU<w>());
    }
    // Stores the value's bits in the register without notifying its
    // observers, so a kernel writing its own register raises no change.
    template <class T>
    void setMappedRegValue(const std::string& name, const T& value)
    {
        getMappedReg(name, HWTypeWidth<T>::value)->setData(toData(value));
    }

    // Register a zero register, or a zeroed memory of depth entries.
    // Throws: as registerMappedRegister / registerMappedMemory.
    void setupMappedRegister(const std::string& name, uint width);
    void setupMappedMemory(const std::string& name, uint width, uint depth);

    // The runner's debug-stream host operations: flush the kernel's printf
    // streams, and set the directory of its printf dump files.
    // Throws: flushDebugStreams as DebugStreams::flush.
    void flushDebugStreams() override;
    void setDumpDirectory(const std::string& dir) override;

protected:
    // Registers a pull input whose read requests are seen latency enabled
    // cycles after they are queued. gated: the input obeys the input gate.
    t_port_number registerInput(const std::string& name, uint16_t bit, uint latency, bool gated);
    // Registers a push output; bit is its place in the debug vectors.
    t_port_number registerOutput(const std::string& name, uint16_t bit);

    // Whether a read request is due for the input in this cycle.
    // Throws: SimException "<kernel>: input <port> ('<name>') was not
    // registered as a kernel input" for a pull input that registerInput did
    // not make (also from runCycle, which looks at every pull input).
    bool needsToReadInput(t_port_number port) const { return needsToRead(input(port)); }
    // Queues the input's read request of this cycle.
    // Throws: as needsToReadInput.
    void queueReadRequest(t_port_number port, bool request)
    {
        Input& in = const_cast<Input&>(input(port));
        in.m_requests[in.writePosition()] = request;
    }
    // Whether port is the kernel's primary input.
    bool isPrimaryInput(t_port_number port) const;
    // Starts the flush at the flush start level minus the flush offset
    // (plus offset); does nothing while already flushing.
    void startFlushing();
    void startFlushingAndOffsetFlushLevel(int offset);
    // Stores the word as the output's value, pushed at the start of the
    // next enabled cycle; a later write in the same cycle replaces it.
    void setPendingOutput(t_port_number port, const Data& value);

    // Pulls one word from the input and returns it as a T, bits unchanged
    // (a narrower word gives zero high bits; bits beyond T's width are
    // dropped). Throws: as pullInput.
    template <class T>
    T readInput(t_port_number port)
    {
        return T(pullInput(port).template toVarIntU<HWTypeWidth<T>::value>());
    }
    // Stores the value's bits as the output's pending word, pushed at the
    // start of the next enabled cycle.
    template <class T>
    void writeOutput(t_port_number port, const T& value)
    {
        setPendingOutput(port, toData(value));
    }
    // Fills count table entries from 64-bit source words, each cut to T's
    // width (entries of at most 64 bits). The width argument is unused.
    template <class T>
    static void setRom(const uint64_t* source, T* destination, uint /*width*/, uint count)
    {
        const unsigned int w = HWTypeWidth<T>::value;
        static_assert(w <= 64, "table entries are at most 64 bits wide");
        for (uint i = 0; i < count; ++i) {
            // At most 64 bits: one limb, or two with the top two bits.
            unsigned long words[2] = {source[i] & varint_u<w>::LIMB_MASK, source[i] >> 62};
            words[varint_u<w>::LIMBS - 1] &= varint_u<w>::TOP_MASK;
            destination[i] = T(varint_u<w>(words, varint_u<w>::LIMBS));
        }
    }

    // A word of T's width holding the value's bits.
    template <class T>
    static Data toData(const T& value)
    {
        const unsigned int w = HWTypeWidth<T>::value;
        const varint_u<w> bits = value.getBitString();
        Data word(w);
        for (unsigned int i = 0; i < varint_u<w>::LIMBS; ++i)
            word.set_chunk(i, bits.get_chunk(i));
        return word;
    }

    // One pipeline cycle of the derived kernel; called once per enabled
    // cycle.
    virtual void runComputationCycle() = 0;
    // Resets the derived kernel's computation state; first in every reset.
    virtual void resetComputation() = 0;
    // Refills the derived kernel's state with reset values after a flush.
    virtual void resetComputationAfterFlush() = 0;
    // The derived kernel's flush start level (a constant).
    virtual int getFlushLevelStart() = 0;

    // Enabled cycles since the last full reset; generated code indexes its
    // delay lines with it. Only the base writes these four.
    int64_t m_cycle_count;
    // Minus the fill offset after a flush reset, +1 per enabled cycle up to
    // the full level; a stage at depth d holds valid data once it exceeds d.
    int64_t m_fill_level;
    // 0 until flushing starts, then +1 per enabled cycle.
    int64_t m_flush_level;
    bool m_flushing;
    // getFlushLevelStart() as taken at the last flush reset.
    int m_flush_start_level;
    DebugStreams m_debug_streams;
    // Set by host writes; tested and cleared by generated code, which then
    // reloads its register copies.
    bool m_mapped_elements_changed;

private:
    struct OutputValue {
        Data value;
        bool valid;
    };

    // The read-request ring of one input. Its read and write slots follow
    // the kernel's cycle counter, so nothing moves per cycle; the read slot
    // is kept from the last cycle asked about, so that the usual step of one
    // cycle costs no division.
    struct Input {
        Input(uint latency, bool gated, uint16_t bit, const int64_t& cycleCount);
        // The cycle counter modulo the ring size. The counter moves by one
        // per enabled cycle and restarts at 0; any other change is followed
        // with a division.
        uint readPosition() const
        {
            const int64_t cycle = m_cycle_count;
            if (cycle != m_slot_cycle) {
                if (cycle == m_slot_cycle + 1)
                    m_slot = m_slot + 1 == m_ring_size ? 0 : m_slot + 1;
                else
                    followCounter(cycle);
                m_slot_cycle = cycle;
            }
            return m_slot;
        }
        // The slot that the cycle `latency` enabled cycles from now reads.
        uint writePosition() const
        {
            const uint read = readPosition();
            return read == 0 ? m_ring_size - 1 : read - 1;
        }
        void followCounter(int64_t cycle) const;

        uint m_ring_size;
        bool m_gated;
        uint16_t m_bit;
        const int64_t& m_cycle_count;
        std::vector<unsigned char> m_requests;
        // readPosition() of the cycle counter value m_slot_cycle.
        mutable int64_t m_slot_cycle;
        mutable uint m_slot;
    };

    // The state seen at the start of a cycle, shown by the debug registers.
    struct Snapshot {
        uint64_t inputs_empty = 0;
        uint64_t inputs_done = 0;
        uint64_t inputs_read = 0;
        uint64_t outputs_valid = 0;
        uint64_t outputs_stalled = 0;
        int64_t fill_level = 0;
        int64_t flush_level = 0;
        int flush_start_level = 0;
        bool output_done = false;
        bool flushing = false;
    };

    // Looked at several times a cycle, so the test stays inline.
    const Input& input(t_port_number port) const
    {
        // A pull input registered without registerInput has no record.
        if (port >= m_input_numbering.size() || !m_input_numbering[port])
            throwNotKernelInput(port);
        return *m_input_numbering[port];
    }
    [[noreturn]] void throwNotKernelInput(t_port_number port) const;
    // needsToReadInput of the input's record.
    bool needsToRead(const Input& in) const
    {
        if (m_input_gate && in.m_gated)
            return false;
        return in.m_requests[in.readPosition()];
    }
    // Only called for ports of m_output_bits: registerOutput makes their
    // entry together with the bit, and setPendingOutput only ever replaces
    // it.
    const OutputValue& pendingOutput(t_port_number port) const { return *m_outputs[port]; }
    void takeSnapshot();
    bool runStateMachinePreCompute();
    void runStateMachinePostCompute();
    bool ceForThisCycle() const;
    void flushResetStateMachine();
    void flushReset();
    void resetStateMachine();
    void printCycleReport() const;

    int m_rearm_count;
    int64_t m_full_level;
    int64_t m_fill_offset;
    int64_t m_flush_offset;
    // Indexed by port number: looked at several times a cycle. An input
    // port that registerInput did not make has no record; every output port
    // that registerOutput made has one.
    std::vector<std::unique_ptr<OutputValue> > m_outputs;
    std::vector<std::unique_ptr<Input> > m_input_numbering;
    // The registered outputs and their debug vector bits, by port number.
    std::vector<std::pair<t_port_number, uint16_t> > m_output_bits;
    std::string m_primary_input;
    t_port_number m_primary_input_port;
    bool m_has_primary_input_port;
    int m_report_interval;
    bool m_strict_input;
    Snapshot m_snapshot;
    MappedRegisterPtr m_debug_registers[NUM_DEBUG_REGISTERS];
    bool m_input_gate;
};

} // namespace kelvrasim

#endif
