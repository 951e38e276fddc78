// The host interface of a simulation model: the handle over one design and
// its runner, and the C functions that guard every call.
#include "sim/links/qor_zolt.h"

#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <boost/thread/thread.hpp>

#include "sim/ManagerDesignRunnerSync.h"
#include "sim/SimException.h"
#include "sim/links/PCIe.h"
#include "simprog/QorFile.h"
#include "simprog/WatchRequests.h"

// Compilation stops unless KELVRASIM_PCIE_MODEL_EDITION, from the included headers, is a nonzero
// constant expression.
static_assert(KELVRASIM_PCIE_MODEL_EDITION, "a simulation model carries the model edition of the PCIe blocks");

using kelvrasim::PCIePushSinkSync;
using kelvrasim::PCIeSourceSync;
using kelvrasim::QorFile;
using kelvrasim::SimException;

namespace {

// The simulation parameter that tells whether the streams are aborted.
const char* const kStreamAborted = "stream_aborted";

// Makes the directory with its parents; reports a failure on standard error
// and goes on.
void makeDirectory(const std::string& dir, const char* what)
{
    // The error_code overload reports failures instead of throwing, so a directory problem never
    // turns into status 213. A directory that already exists is not an error.
    boost::system::error_code error;
    boost::filesystem::create_directories(dir, error);
    if (error)
        std::cerr << "Failed to create " << what << " directory '" << dir << "'" << std::endl;
}

} // namespace

// One simulated design: its container, the runner that steps it from
// creation to destruction, and its PCIe stream blocks by direction and
// index. Created and destroyed by the C functions; see qor_zolt.h for which
// calls may overlap.
class qor_zolt_handle {
public:
    // Builds the design, maps its PCIe streams and starts the simulation.
    // Throws: SimException "Unknown block name: %1%" when a listed stream has
    // no block of its kind; whatever building the design throws.
    explicit qor_zolt_handle(const std::string& name);
    // Stops the simulation before any block goes.
    ~qor_zolt_handle();

    // The abort-watch thread runs with this object's address, so the handle must never be copied
    // or assigned.
    qor_zolt_handle(const qor_zolt_handle&) = delete;
    qor_zolt_handle& operator=(const qor_zolt_handle&) = delete;

    int getCapability(int capability) const;
    void reset() { m_runner->reset(); }
    void setSimParameter(const std::string& name, const std::string& value) { m_runner->setSimParameter(name, value); }
    std::string getSimParameter(const std::string& name);

    void enableWatchnodes(const std::string& dir);
    void disableWatchnodes();
    void flushWatchnodes();
    void restrictWatchnodes(const std::string& name, int start, int end);
    void enableFPrintf(const std::string& dir);
    void redirectDebugOutput(const std::string& path) { m_runner->redirectDefaultDebugStream(path); }
    void redirectDebugOutput(int fd) { m_runner->redirectDefaultDebugStream(fd); }

    // The 32-bit value from the C function widens to uint64_t here and narrows back unchanged.
    // Mask bit i enables byte i of the lane.
    void setMappedElement(uint32_t address, uint64_t value, uint32_t mask)
    {
        m_runner->setMappedElement(address, uint32_t(value), mask);
    }
    uint64_t getMappedElement(uint32_t address) { return m_runner->getMappedElement(address); }
    // Register starts are design addresses; adding kRegisterOffset turns them into mapped
    // addresses, so design address 0 becomes mapped address 64. The caller checks first that the
    // block stays below 2^32.
    void mecWriteMappedRegisters(uint32_t start, const mapped_registers_data_t* data, std::size_t count)
    {
        m_runner->mecWriteMappedRegisters(start + kRegisterOffset, data, count);
    }
    void mecReadMappedRegisters(uint32_t start, mapped_registers_data_t* data, std::size_t count)
    {
        m_runner->mecReadMappedRegisters(start + kRegisterOffset, data, count);
    }
    // Memory addresses are used as given, with no offset and no range check in this layer.
    void mecWriteMappedMemories(uint32_t start, const mapped_memories_data_t* data, std::size_t count)
    {
        m_runner->mecWriteMappedMemories(start, data, count);
    }
    void mecReadMappedMemories(uint32_t start, mapped_memories_data_t* data, std::size_t count)
    {
        m_runner->mecReadMappedMemories(start, data, count);
    }

    // Block until the transfer has moved every word or was ended.
    // Throws: SimException "Invalid DMA stream ID %1%"; the block's buffer
    // errors; the run's own exception when the run ended before the
    // transfer did.
    void streamIn(int stream, const uint64_t* data, std::size_t size);
    void streamOut(int stream, uint64_t* data, std::size_t size);
    // Ends every transfer of the handle until the next reset; works also
    // once the run has ended.
    void streamAbort();
    // 0 once the wait ended, -1 for a design without an interrupt block.
    int waitForInterrupt(const void* arg, int (*cancel)(const void*))
    {
        // A true answer (the wait ended by interrupt or cancel) becomes 0. False, for a design
        // without an interrupt block, becomes -1, which equals QOR_ZOLT_OUT_OF_RANGE.
        return m_runner->waitForInterrupt(arg, cancel) ? 0 : -1;
    }

    // The offset of the design registers in the mapped address space.
    static const uint32_t kRegisterOffset = 64;

private:
    // The body of the thread that ends waiting transfers once the run has
    // ended: nothing else would wake them.
    void abortWhenTheRunEnds();
    void abortStreams();
    bool streamsAborted() const;
    // After a transfer that did not move every word: rethrows the run's
    // exception when the run has ended.
    void checkRunAfterTransfer(bool complete) const;

    // Input streams by index: the n-th stream from the host in the container's order is key n.
    std::map<int32_t, PCIeSourceSync*> m_sources;
    // Output streams by index, numbered independently of the inputs from 0.
    std::map<int32_t, PCIePushSinkSync*> m_sinks;
    QorFile m_qorfile;
    // Built in the constructor after both maps are filled, and reset explicitly in the destructor
    // after the watch thread has been joined.
    std::unique_ptr<kelvrasim::ManagerDesignRunnerSync> m_runner;
    // Runs abortWhenTheRunEnds from construction until the destructor interrupts and joins it.
    boost::thread m_abort_watch;
};

qor_zolt_handle::qor_zolt_handle(const std::string& name) : m_qorfile(name)
{
    // The two counters number each direction separately. With streams listed as in, out, in, the
    // inputs become 0 and 1 and the output becomes 0.
    int32_t inputs = 0, outputs = 0;
    for (const QorFile::PCIeStream& stream : m_qorfile.getPCIeStreams()) {
        if (stream.direction == QorFile::STREAM_FROM_HOST)
            m_sources[inputs++] = m_qorfile.getManagerBlock<PCIeSourceSync>(stream.name);
        else
            m_sinks[outputs++] = m_qorfile.getManagerBlock<PCIePushSinkSync>(stream.name);
    }
    // The runner is created only once every stream block has been found, so a missing block throws
    // before any simulation starts.
    m_runner.reset(new kelvrasim::ManagerDesignRunnerSync(m_qorfile.getManagerDesign()));
    // Started last because the thread body uses m_runner and both maps, which must already be
    // complete.
    m_abort_watch = boost::thread(&qor_zolt_handle::abortWhenTheRunEnds, this);
}

qor_zolt_handle::~qor_zolt_handle()
{
    // The interrupt and join come before the runner goes, so the watch thread can no longer reach
    // the runner or a stream block while they are torn down. The interrupt surfaces inside
    // waitAbort as boost::thread_interrupted.
    m_abort_watch.interrupt();
    m_abort_watch.join();
    // Resetting explicitly stops the simulation while the container that supplied the blocks still
    // exists.
    m_runner.reset();
}

void qor_zolt_handle::abortWhenTheRunEnds()
{
    try {
        // Blocks until the run ends, whether the run's exception is thrown here or the call
        // returns.
        m_runner->waitAbort();
    } catch (const boost::thread_interrupted&) {
        // The interruption comes only from the destructor, so no abort is sent while the handle is
        // being torn down.
        return;
    } catch (...) {
        // The run's outcome; the transfers learn it from the runner.
    }
    // Reached whether the run ended normally or by throwing. Transfers then waiting in their
    // blocks wake up and learn the outcome through checkRunAfterTransfer.
    abortStreams();
}

// Sinks are aborted before sources. Each block keeps its aborted state until a reset clears it.
void qor_zolt_handle::abortStreams()
{
    for (auto& sink : m_sinks)
        sink.second->abort();
    for (auto& source : m_sources)
        source.second->abort();
}

// One aborted block is enough to report the handle's streams as aborted. This is the answer to the
// "stream_aborted" parameter.
bool qor_zolt_handle::streamsAborted() const
{
    for (const auto& sink : m_sinks)
        if (sink.second->isAborted())
            return true;
    for (const auto& source : m_sources)
        if (source.second->isAborted())
            return true;
    return false;
}

// The cases match the QOR_ZOLT_CAP_* numbers. An exception from getParamValue, for example a
// missing constant, passes to guarded and becomes 213.
int qor_zolt_handle::getCapability(int capability) const
{
    switch (capability) {
    case 0:
        return int(m_sources.size());
    case 1:
        return int(m_sinks.size());
    case 2:
        return m_qorfile.getParamValue("CHAIN_LENGTH");
    case 3:
        return m_qorfile.getParamValue("APP_ID");
    case 4:
        return m_qorfile.getParamValue("REV_ID");
    default:
        // An unknown number gives -1, the same value as QOR_ZOLT_OUT_OF_RANGE.
        return -1;
    }
}

std::string qor_zolt_handle::getSimParameter(const std::string& name)
{
    // Answered from the blocks rather than the runner, so it still works after the run has ended
    // and runner calls would throw.
    if (name == kStreamAborted)
        return streamsAborted() ? "1" : "0";
    return m_runner->getSimParameter(name);
}

void qor_zolt_handle::enableWatchnodes(const std::string& dir)
{
    makeDirectory(dir, "watchnode");
    // The directory is created first; a failure there is only reported, and enabling the watches
    // goes ahead anyway.
    kelvrasim::enableWatches(*m_runner, m_qorfile.getManagerDesign(), dir);
}

void qor_zolt_handle::disableWatchnodes()
{
    kelvrasim::disableWatches(*m_runner, m_qorfile.getManagerDesign());
    // After the watches stop, the kernels' debug streams are flushed too, so their output is
    // complete on disk.
    m_runner->flushDebugStreams();
}

void qor_zolt_handle::flushWatchnodes()
{
    kelvrasim::flushWatches(*m_runner, m_qorfile.getManagerDesign());
    m_runner->flushDebugStreams();
}

void qor_zolt_handle::restrictWatchnodes(const std::string& name, int start, int end)
{
    kelvrasim::restrictWatches(*m_runner, m_qorfile.getManagerDesign(), name, start, end);
}

void qor_zolt_handle::enableFPrintf(const std::string& dir)
{
    makeDirectory(dir, "fprintf");
    m_runner->setDumpDirectory(dir);
}

void qor_zolt_handle::checkRunAfterTransfer(bool complete) const
{
    // A complete transfer never consults the runner. An incomplete one throws the run's exception
    // if the run has ended; otherwise it was ended by an abort or a reset and returns normally, so
    // the C call reports 0.
    if (!complete)
        m_runner->assertNotAborted();
}

void qor_zolt_handle::streamIn(int stream, const uint64_t* data, std::size_t size)
{
    const auto it = m_sources.find(stream);
    // Stream indices come from the constructor's per-direction numbering; any other index throws
    // and becomes 213.
    if (it == m_sources.end())
        SIM_THROW(SimException(boost::format("Invalid DMA stream ID %1%") % stream));
    checkRunAfterTransfer(it->second->stream(data, size));
}

void qor_zolt_handle::streamOut(int stream, uint64_t* data, std::size_t size)
{
    const auto it = m_sinks.find(stream);
    if (it == m_sinks.end())
        SIM_THROW(SimException(boost::format("Invalid DMA stream ID %1%") % stream));
    checkRunAfterTransfer(it->second->stream(data, size));
}

void qor_zolt_handle::streamAbort()
{
    // stopThread throws once the run has ended. The flag records whether the thread was stopped,
    // so a dead run is never restarted while its streams are still aborted.
    bool stopped = false;
    try {
        m_runner->stopThread();
        stopped = true;
    } catch (...) {
        // The run has ended; its thread is gone and stays gone.
    }
    // Blocks are aborted before the runner's connections, all while the simulation thread is held
    // still.
    abortStreams();
    m_runner->abortConnections();
    if (stopped)
        m_runner->startThread();
}

// ------------------------------------------------------------ C functions

namespace {

// Runs the action; an exception becomes its diagnostic text on standard
// error and status 213.
template <class Action>
int guarded(Action action)
{
    try {
        // Every exception ends here. boost exceptions get their full diagnostic information, and
        // any other exception is described by current_exception_diagnostic_information. Both then
        // yield QOR_ZOLT_EXCEPTION (213).
        return action();
    } catch (const boost::exception& e) {
        std::cerr << boost::diagnostic_information(e) << std::endl;
    } catch (...) {
        std::cerr << boost::current_exception_diagnostic_information() << std::endl;
    }
    return QOR_ZOLT_EXCEPTION;
}

// Checks the handle, then runs the action guarded.
template <class Action>
int onHandle(qor_zolt_handle* handle, Action action)
{
    // The null check happens outside guarded, so 211 is returned without touching standard error.
    if (!handle)
        return QOR_ZOLT_NULL_HANDLE;
    return guarded([&] { return action(*handle); });
}

// The size check of the stream transfers.
bool wholeWords(std::size_t size)
{
    // Transfers move whole 64-bit words. For example, 24 passes, while 20 prints its message and
    // is refused.
    if (size % 8 == 0)
        return true;
    std::cerr << "Invalid DMA size " << size << " is not a multiple of 8" << std::endl;
    return false;
}

// Whether a register block from design address start stays inside the
// 32-bit mapped address space.
bool registerBlockFits(uint32_t start, std::size_t count)
{
    // The sum is computed in 64 bits so it cannot wrap. With start = UINT32_MAX - 70, first is
    // UINT32_MAX - 6: a count of 7 ends exactly at 2^32 and fits, while a count of 8 does not.
    const uint64_t first = uint64_t(start) + qor_zolt_handle::kRegisterOffset;
    return first + count <= uint64_t(UINT32_MAX) + 1;
}

} // namespace

extern "C" {

int qor_zolt_initialize(qor_zolt_handle** handle, const char* name)
{
    // This is the one function whose 211 refers to the output pointer rather than the handle. The
    // pointer is cleared first so that a failed build leaves *handle null.
    if (!handle)
        return QOR_ZOLT_NULL_HANDLE;
    *handle = nullptr;
    return guarded([&] {
        *handle = new qor_zolt_handle(name ? name : "");
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_destroy(qor_zolt_handle* handle)
{
    return onHandle(handle, [](qor_zolt_handle& h) {
        // The delete runs inside guarded, so an exception from stopping the simulation or joining
        // the watch thread becomes 213.
        delete &h;
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_reset(qor_zolt_handle* handle)
{
    return onHandle(handle, [](qor_zolt_handle& h) {
        h.reset();
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_get_capability(qor_zolt_handle* handle, int capability)
{
    return onHandle(handle, [&](qor_zolt_handle& h) { return h.getCapability(capability); });
}

int qor_zolt_set_sim_parameter(qor_zolt_handle* handle, const char* name, const char* value)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        // The argument checks run inside guarded, after the null-handle check, so a null handle
        // gives 211 even when name is also null.
        if (!name || !value)
            return QOR_ZOLT_OUT_OF_RANGE;
        h.setSimParameter(name, value);
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_get_sim_parameter(qor_zolt_handle* handle, const char* name, char* buffer, size_t size)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        if (!name || !buffer || size == 0)
            return QOR_ZOLT_OUT_OF_RANGE;
        const std::string value = h.getSimParameter(name);
        // The copy is capped at size, and the last byte is then forced to zero. With value "abc"
        // and size 2, one byte "a" survives; with size 8, the buffer holds "abc" followed by five
        // zero bytes.
        const std::size_t copied = std::min(value.size(), size);
        std::memcpy(buffer, value.data(), copied);
        std::memset(buffer + copied, 0, size - copied);
        buffer[size - 1] = '\0';
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_enable_watchnodes(qor_zolt_handle* handle, const char* directory)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        if (!directory)
            return QOR_ZOLT_OUT_OF_RANGE;
        h.enableWatchnodes(directory);
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_disable_watchnodes(qor_zolt_handle* handle)
{
    return onHandle(handle, [](qor_zolt_handle& h) {
        h.disableWatchnodes();
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_flush_watchnodes(qor_zolt_handle* handle)
{
    return onHandle(handle, [](qor_zolt_handle& h) {
        h.flushWatchnodes();
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_restrict_watchnodes(qor_zolt_handle* handle, const char* name, int start, int end)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        if (!name)
            return QOR_ZOLT_OUT_OF_RANGE;
        h.restrictWatchnodes(name, start, end);
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_enable_fprintf(qor_zolt_handle* handle, const char* directory)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        if (!directory)
            return QOR_ZOLT_OUT_OF_RANGE;
        h.enableFPrintf(directory);
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_redirect_debug_output(qor_zolt_handle* handle, const char* path)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        if (!path)
            return QOR_ZOLT_OUT_OF_RANGE;
        h.redirectDebugOutput(std::string(path));
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_redirect_debug_output_to_fd(qor_zolt_handle* handle, int fd)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        // Zero and positive descriptors are passed on; only negative ones are refused with -1.
        if (fd < 0)
            return QOR_ZOLT_OUT_OF_RANGE;
        h.redirectDebugOutput(fd);
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_set_mapped_element(qor_zolt_handle* handle, int address, uint32_t value, int mask)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        // The int address and mask are reinterpreted as unsigned, so -1 becomes 0xFFFFFFFF rather
        // than being rejected.
        h.setMappedElement(uint32_t(address), value, uint32_t(mask));
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_get_mapped_element(qor_zolt_handle* handle, int address, uint32_t* value)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        if (!value)
            return QOR_ZOLT_OUT_OF_RANGE;
        *value = uint32_t(h.getMappedElement(uint32_t(address)));
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_mec_write_mapped_registers(qor_zolt_handle* handle, uint32_t start, const mapped_registers_data_t* data,
                                        size_t count)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        // A null array is allowed for a count of 0. The range check uses the design start, before
        // the offset is added in the handle.
        if ((!data && count > 0) || !registerBlockFits(start, count))
            return QOR_ZOLT_OUT_OF_RANGE;
        h.mecWriteMappedRegisters(start, data, count);
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_mec_read_mapped_registers(qor_zolt_handle* handle, uint32_t start, mapped_registers_data_t* data,
                                       size_t count)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        if ((!data && count > 0) || !registerBlockFits(start, count))
            return QOR_ZOLT_OUT_OF_RANGE;
        h.mecReadMappedRegisters(start, data, count);
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_mec_write_mapped_memories(qor_zolt_handle* handle, uint32_t start, const mapped_memories_data_t* data,
                                       size_t count)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        if (!data && count > 0)
            return QOR_ZOLT_OUT_OF_RANGE;
        h.mecWriteMappedMemories(start, data, count);
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_mec_read_mapped_memories(qor_zolt_handle* handle, uint32_t start, mapped_memories_data_t* data,
                                      size_t count)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        if (!data && count > 0)
            return QOR_ZOLT_OUT_OF_RANGE;
        h.mecReadMappedMemories(start, data, count);
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_stream_in(qor_zolt_handle* handle, int stream, size_t size, const uint64_t* data)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        // The size check comes first, so a null data pointer with size 3 gives 210, not -1. A size
        // of 0 with null data reaches the block.
        if (!wholeWords(size))
            return QOR_ZOLT_BAD_DMA_SIZE;
        if (!data && size > 0)
            return QOR_ZOLT_OUT_OF_RANGE;
        h.streamIn(stream, data, size);
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_stream_out(qor_zolt_handle* handle, int stream, size_t size, uint64_t* data)
{
    return onHandle(handle, [&](qor_zolt_handle& h) {
        if (!wholeWords(size))
            return QOR_ZOLT_BAD_DMA_SIZE;
        if (!data && size > 0)
            return QOR_ZOLT_OUT_OF_RANGE;
        h.streamOut(stream, data, size);
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_stream_abort(qor_zolt_handle* handle)
{
    return onHandle(handle, [](qor_zolt_handle& h) {
        // stream_abort returns 0 even after the run has ended, because streamAbort tolerates a
        // dead simulation thread.
        h.streamAbort();
        return QOR_ZOLT_OK;
    });
}

int qor_zolt_wait_stream_irq_cb(qor_zolt_handle* handle, int, const void* arg, int (*cancel)(const void*))
{
    // The stream argument is unused; the handle waits on the design's single interrupt.
    return onHandle(handle, [&](qor_zolt_handle& h) { return h.waitForInterrupt(arg, cancel); });
}

} // extern "C"

// Declared outside extern "C", so it keeps C++ linkage and its parameter types in the exported
// name.
int qor_zolt_wait_stream_irq(qor_zolt_handle* handle, int)
{
    // The warning goes to standard output inside guarded. The call it forwards to has its own
    // handle check and guard.
    return guarded([&] {
        std::cout << "Warning: Bitstream uses deprecated qor_zolt_wait_stream_irq function!" << std::endl;
        return qor_zolt_wait_stream_irq_cb(handle, 0, nullptr, nullptr);
    });
}
