#ifndef KELVRASIM_PCIE_H
#define KELVRASIM_PCIE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/format.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include "sim/DynamicVarUInt.h"
#include "sim/ManagerBlockSync.h"
#include "sim/PullSync.h"
#include "sim/PushSync.h"
#include "sim/SimException.h"

// The PCIe stream blocks of a simulated design and the host buffers through
// which a second thread, the host-interface thread, moves host memory in and
// out while the simulation thread runs. The buffer is the only state the
// two threads share; it carries its own lock, and no code holds two
// buffers' locks at once.
//
// Two editions of the sink blocks exist: the standalone edition queues up
// to 16 words that the host takes with streamLock / streamUnlock; the
// edition of a design's simulation model (built with
// KELVRASIM_PCIE_MODEL_EDITION set, as the kelvrasim_pcie_model library is)
// writes straight into host memory posted with stream, like the sources.
// The sources are the same in both. A program links one edition only.

namespace kelvrasim {

// Direct transfer between posted host memory and the design: the host posts
// a pointer and a byte count and waits until the simulation side has taken
// (T = const uint64_t, sources) or written (T = uint64_t, model-edition
// sinks) every word. Words move in groups of `group` 64-bit words (2 for the
// Rowan blocks, whose 128-bit words travel as two host words, low first). A
// transfer is a whole number of units of `unit` host words: the group, or
// more where the design gathers the block's words into wider ones.
// Host side: stream, abort. Simulation side: reset, take, put, canPut.
template <class T>
class zolt_buffer {
public:
    explicit zolt_buffer(unsigned group = 1)
        : m_aborted(false), m_outstanding(0), m_next(nullptr), m_generation(0), m_group(group), m_unit(group)
    {
    }

    zolt_buffer(const zolt_buffer&) = delete;
    zolt_buffer& operator=(const zolt_buffer&) = delete;

    unsigned getGroup() const { return m_group; }

    // Makes every later transfer a whole number of `words` host words.
    // Requires: words is a positive multiple of the group.
    void setUnit(unsigned words)
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        m_unit = words;
    }

    // Posts size bytes at data and waits until every word has moved, the
    // buffer is aborted or the block is reset. Returns whether every word
    // moved; an aborted buffer returns false at once. The memory is not
    // touched once the call has returned, also when it leaves by the
    // thread-interruption exception (the wait is an interruption point).
    // Throws: SimException "size %1% not a multiple of %2%" (the unit's
    // bytes: 8, or 16 for a buffer of word pairs or of words that the
    // design pairs) and "buffer overwrite" while another transfer is
    // outstanding.
    bool stream(T* data, std::size_t size)
    {
        boost::unique_lock<boost::mutex> lock(m_lock);
        if (m_aborted)
            return false;
        const std::size_t unit = 8 * std::size_t(m_unit);
        if (size % unit != 0)
            SIM_THROW(SimException(boost::format("size %1% not a multiple of %2%") % size % unit));
        if (m_outstanding > 0)
            SIM_THROW(SimException("buffer overwrite"));
        m_next = data;
        m_outstanding = size / 8;
        const uint64_t generation = m_generation;
        try {
            while (m_outstanding > 0 && !m_aborted && m_generation == generation)
                m_condition.wait(lock);
        } catch (...) {
            m_outstanding = 0;
            m_next = nullptr;
            throw;
        }
        const bool complete = m_generation == generation && m_outstanding == 0;
        if (m_generation == generation) {
            // An abort leaves words outstanding; the memory is the host's
            // again from here on.
            m_outstanding = 0;
            m_next = nullptr;
        }
        return complete;
    }

    // Ends the transfer in progress and every later one until reset.
    void abort()
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        m_aborted = true;
        m_condition.notify_all();
    }

    bool isAborted() const
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        return m_aborted;
    }

    // Empties the buffer and clears the abort. A host waiting in stream
    // returns (false).
    void reset()
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        m_aborted = false;
        m_outstanding = 0;
        m_next = nullptr;
        ++m_generation;
        m_condition.notify_all();
    }

    // What take found.
    enum TakeResult { NOTHING, STALLED, TAKEN };

    // Source side, one lock for the whole decision: NOTHING when aborted or
    // fewer than one group of words is outstanding; else STALLED when the
    // caller's output is stalled; else copies one group into words and
    // returns TAKEN. The host's stream ends with the last word.
    TakeResult take(bool stalled, uint64_t* words)
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        if (m_aborted || m_outstanding < m_group)
            return NOTHING;
        if (stalled)
            return STALLED;
        for (unsigned i = 0; i < m_group; ++i)
            words[i] = *m_next++;
        consumed(m_group);
        return TAKEN;
    }

    // Source side: the next host word.
    // Throws: SimException "buffer underrun" when none is outstanding.
    uint64_t get()
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        if (m_outstanding == 0)
            SIM_THROW(SimException("buffer underrun"));
        const uint64_t word = *m_next++;
        consumed(1);
        return word;
    }

    // Sink side: whether a group of words can be written now.
    bool canPut() const
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        return !m_aborted && m_outstanding >= m_group;
    }

    // Sink side: writes one group of words into the host memory. After an
    // abort the words are dropped: the host call has returned and its
    // memory must not be written.
    // Throws: SimException "buffer overrun" when fewer words are
    // outstanding (a sender that ignored the stall).
    void put(const uint64_t* words)
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        if (m_aborted)
            return;
        if (m_outstanding < m_group)
            SIM_THROW(SimException("buffer overrun"));
        for (unsigned i = 0; i < m_group; ++i)
            *m_next++ = words[i];
        consumed(m_group);
    }

private:
    // Requires: the lock is held.
    void consumed(std::size_t words)
    {
        m_outstanding -= words;
        if (m_outstanding == 0) {
            m_next = nullptr;
            m_condition.notify_all();
        }
    }

    mutable boost::mutex m_lock;
    boost::condition_variable m_condition;
    bool m_aborted;
    std::size_t m_outstanding;
    T* m_next;
    // Counts resets, so that a host wait can tell that its transfer ended.
    uint64_t m_generation;
    const unsigned m_group;
    unsigned m_unit;
};

// A queue of N words that the simulation side fills and the host empties:
// the host locks the queue with streamLock, copies words from the front and
// releases it with streamUnlock, which drops them. While the host holds the
// lock the simulation thread waits in put and in the stall check.
template <class T, std::size_t N>
class zolt_sink_buffer {
public:
    zolt_sink_buffer() : m_aborted(false), m_queued(0), m_words() {}

    zolt_sink_buffer(const zolt_sink_buffer&) = delete;
    zolt_sink_buffer& operator=(const zolt_sink_buffer&) = delete;

    // Host side. Takes the queue's lock and waits until at least size bytes
    // are queued (size 0: sets size to the bytes queued now). On return
    // *data (when data is given) points at the oldest word. Returns true
    // holding the lock, which the caller must give back with streamUnlock;
    // when an abort ended the wait, size is set to the bytes queued, fewer
    // than asked. Returns false, without the lock and writing neither
    // output, when the buffer is aborted on entry. The wait is an
    // interruption point; leaving by the interruption releases the lock.
    // Throws (without the lock): SimException "size %1% not a multiple of
    // %2%" (size, 8), and "size %1% exceeds the %2% bytes of the queue",
    // a wait that could never end.
    bool streamLock(T** data, std::size_t& size)
    {
        boost::unique_lock<boost::mutex> lock(m_lock);
        if (m_aborted)
            return false;
        if (size % 8 != 0)
            SIM_THROW(SimException(boost::format("size %1% not a multiple of %2%") % size % 8));
        if (size > N * 8)
            SIM_THROW(SimException(boost::format("size %1% exceeds the %2% bytes of the queue") % size % (N * 8)));
        if (data)
            *data = m_words;
        if (size == 0) {
            size = m_queued * 8;
        } else {
            while (m_queued * 8 < size && !m_aborted)
                m_condition.wait(lock);
            if (m_queued * 8 < size)
                size = m_queued * 8;
        }
        lock.release();
        return true;
    }

    // Host side, holding the lock from streamLock: drops the first size
    // bytes and releases the lock, also when it throws. Signals nobody.
    // Throws: SimException "size %1% not a multiple of %2%" (size, 8) or
    // "trying to clear %1% bytes, only %2% bytes available".
    void streamUnlock(std::size_t size)
    {
        boost::unique_lock<boost::mutex> lock(m_lock, boost::adopt_lock);
        if (size % 8 != 0)
            SIM_THROW(SimException(boost::format("size %1% not a multiple of %2%") % size % 8));
        const std::size_t words = size / 8;
        if (words > m_queued)
            SIM_THROW(SimException(boost::format("trying to clear %1% bytes, only %2% bytes available") % size %
                                   (m_queued * 8)));
        for (std::size_t i = words; i < m_queued; ++i)
            m_words[i - words] = m_words[i];
        m_queued -= words;
    }

    // Ends a host wait in streamLock and makes later ones return at once.
    void abort()
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        m_aborted = true;
        m_condition.notify_all();
    }

    bool isAborted() const
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        return m_aborted;
    }

    void reset()
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        m_aborted = false;
        m_queued = 0;
    }

    // Simulation side: whether count more words fit.
    bool canPut(std::size_t count) const
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        return m_queued + count <= N;
    }

    // Simulation side: appends count words, all or none, and wakes the host.
    // Throws: SimException "buffer overrun" when they do not fit.
    void put(const T* words, std::size_t count)
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        if (m_queued + count > N)
            SIM_THROW(SimException("buffer overrun"));
        for (std::size_t i = 0; i < count; ++i)
            m_words[m_queued++] = words[i];
        m_condition.notify_all();
    }

private:
    mutable boost::mutex m_lock;
    // Waits with the lock that the host holds across calls.
    boost::condition_variable_any m_condition;
    bool m_aborted;
    std::size_t m_queued;
    T m_words[N];
};

// Base of the PCIe blocks built on a direct buffer: the sources (T = const
// uint64_t) and the model edition's sinks (T = uint64_t). The host-interface
// thread calls stream and abort; everything else runs on the simulation
// thread or with it stopped.
template <class T>
class PCIeSync : public ManagerBlockSync {
public:
    ~PCIeSync() override {}

    // Host side: moves size bytes between data and the design (see
    // zolt_buffer::stream); returns whether every word moved.
    virtual bool stream(T* data, std::size_t size) { return m_buffer.stream(data, size); }
    // Host side: ends the transfer; a source then reports done.
    virtual void abort() { m_buffer.abort(); }
    bool isAborted() const { return m_buffer.isAborted(); }

    // Empties the buffer and clears the abort.
    void reset() override { m_buffer.reset(); }

    // Makes the block take only host transfers that fill whole words of
    // `bits` bits: the design gathers the block's words into words that
    // wide (or splits such words into them), so a transfer that ends
    // inside one could never complete; it is refused instead (see
    // zolt_buffer::stream).
    // Requires: the design is being built.
    // Throws: SimException "<block>: a host transfer word of %1% bits is no
    // multiple of the block's %2%-bit words".
    void setTransferWordWidth(unsigned bits)
    {
        const unsigned blockBits = 64 * m_buffer.getGroup();
        if (bits == 0 || bits % blockBits != 0)
            SIM_THROW(SimException(boost::format("%1%: a host transfer word of %2% bits is no multiple of the "
                                                 "block's %3%-bit words") %
                                   getName() % bits % blockBits));
        m_buffer.setUnit(bits / 64);
    }

protected:
    PCIeSync(const std::string& name, unsigned group) : ManagerBlockSync(name), m_buffer(group) {}

    zolt_buffer<T> m_buffer;
};

// The base of every source block, in both editions.
typedef PCIeSync<const uint64_t> PCIeSourceSync;

// Pushes the host's 64-bit words into the design, one per cycle.
class PCIePushSourceSync : public PCIeSourceSync, public PushSourceSync {
public:
    explicit PCIePushSourceSync(const std::string& name);

    // Progress while host words wait, also when the output stalls.
    bool runCycle() override;

protected:
    PCIePushSourceSync(const std::string& name, unsigned group, unsigned width);

    t_port_number m_output;
    // The word pushed, reused every cycle.
    Data m_word;
};

// Pushes 128-bit words made of two host words each, the first as bits 0-63.
// Host transfers are whole 128-bit words (multiples of 16 bytes).
class PCIePushSourceSyncRowan : public PCIePushSourceSync {
public:
    explicit PCIePushSourceSyncRowan(const std::string& name);

    bool runCycle() override;
};

// Offers 128-bit words made of two host words each on a pull output; done
// once aborted. Host transfers are multiples of 16 bytes.
class PCIePullSourceSyncRowan : public PCIeSourceSync, public PullSourceSync {
public:
    explicit PCIePullSourceSyncRowan(const std::string& name);

    void reset() override;
    bool runCycle() override;
    const Data& peekOutput(t_port_number port) const override;
    void pullOutput(t_port_number port) override;
    bool isPullOutputEmpty(t_port_number port) const override;
    bool isPullOutputDone(t_port_number port) const override;

private:
    Data m_held;
    bool m_held_valid;
};

#if KELVRASIM_PCIE_MODEL_EDITION

// Model edition: writes the design's words straight into host memory posted
// with stream; stalls while no host memory waits for them or once aborted.
class PCIePushSinkSync : public PCIeSync<uint64_t>, public PushSinkSync {
public:
    explicit PCIePushSinkSync(const std::string& name);

    // Returns false: words arrive through pushInput.
    bool runCycle() override;
    // Writes the low 64 bits of the word.
    // Throws: SimException "buffer overrun" when the stall was ignored.
    void pushInput(t_port_number port, const Data& word) override;
    bool isPushInputStalled(t_port_number port) const override;

protected:
    PCIePushSinkSync(const std::string& name, unsigned group);

    t_port_number m_input;
};

// Model edition: each 128-bit word becomes two host words, bits 0-63 first.
// Host transfers are multiples of 16 bytes, so both halves always fit.
class PCIePushSinkSyncRowan : public PCIePushSinkSync {
public:
    explicit PCIePushSinkSyncRowan(const std::string& name);

    bool runCycle() override;
    void pushInput(t_port_number port, const Data& word) override;
    bool isPushInputStalled(t_port_number port) const override;
};

#else

// Standalone edition: the base of the sink blocks, a queue of 16 words that
// the host empties through streamLock and streamUnlock (see
// zolt_sink_buffer).
class PCIeSinkSync : public ManagerBlockSync {
public:
    static const std::size_t QUEUE_WORDS = 16;

    ~PCIeSinkSync() override;

    // Host side: see zolt_sink_buffer.
    virtual bool streamLock(uint64_t** data, std::size_t& size);
    virtual void streamUnlock(std::size_t size);
    virtual void abort();
    bool isAborted() const;

    // Empties the queue and clears the abort.
    void reset() override;

protected:
    explicit PCIeSinkSync(const std::string& name);

    zolt_sink_buffer<uint64_t, QUEUE_WORDS> m_buffer;
};

// Standalone edition: queues the low 64 bits of every word; stalls while the
// queue is full. Still accepts words after an abort until then.
class PCIePushSinkSync : public PCIeSinkSync, public PushSinkSync {
public:
    explicit PCIePushSinkSync(const std::string& name);

    bool runCycle() override;
    void pushInput(t_port_number port, const Data& word) override;
    bool isPushInputStalled(t_port_number port) const override;

protected:
    t_port_number m_input;
};

// Standalone edition: queues each 128-bit word as two entries, bits 0-63
// first; stalls unless both fit.
class PCIePushSinkSyncRowan : public PCIePushSinkSync {
public:
    explicit PCIePushSinkSyncRowan(const std::string& name);

    bool runCycle() override;
    void pushInput(t_port_number port, const Data& word) override;
    bool isPushInputStalled(t_port_number port) const override;
};

#endif

} // namespace kelvrasim

#endif
