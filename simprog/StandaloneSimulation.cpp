// The run driver of the standalone simulator program.
#include "simprog/StandaloneSimulation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include <boost/format.hpp>

#include "sim/FilePushSink.h"
#include "sim/KernelManagerBlockSync.h"
#include "sim/ManagerDesignRunnerSync.h"
#include "sim/SimException.h"
#include "sim/SimTerminator.h"
#include "sim/hwtypes/HWOffsetFix.h"
#include "simprog/QorFile.h"

namespace kelvrasim {

namespace {

const char* const kResultFile = "kernel_current_run_cycle_count_mreg.dat";

// Closes the descriptor when the read ends, by any way out.
class FileCloser {
public:
    explicit FileCloser(int fd) : m_fd(fd) {}
    ~FileCloser() { ::close(m_fd); }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    int m_fd;
};

[[noreturn]] void throwRegisterFileError(const char* fileName, int error)
{
    SIM_THROW(SimException(boost::format("Error reading register file '%1%' (%2%).") % fileName %
                           std::strerror(error)));
}

// The first 8 bytes of the file as a little-endian number; false when the
// file does not exist, may not be read or holds fewer bytes. Any other
// failure (no descriptor left, a read error) throws: taking the register
// as 0 would run a different simulation than the files ask for.
// Throws: SimException "Error reading register file '<name>' (<reason>).".
bool readRegisterFile(const char* fileName, uint64_t& value)
{
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == EACCES)
            return false;
        throwRegisterFileError(fileName, errno);
    }
    FileCloser closer(fd);
    unsigned char bytes[8] = {0};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwRegisterFileError(fileName, errno);
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    if (got != sizeof bytes)
        return false;
    value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return true;
}

// Sets the kernel register of W bits from its file, or to 0. The file's
// value is cut to the register's width, so a foreign file cannot put bits
// above it into the register.
template <unsigned int W>
void loadRegister(KernelManagerBlockSync& kernel, const char* fileName, const char* reg)
{
    uint64_t value = 0;
    if (readRegisterFile(fileName, value)) {
        const uint64_t mask = W >= 64 ? ~uint64_t(0) : (uint64_t(1) << W) - 1;
        kernel.setMappedRegValue<HWOffsetFix<W, 0, UNSIGNED>>(
            reg, HWOffsetFix<W, 0, UNSIGNED>(varint_u<W>(static_cast<unsigned long>(value & mask))));
    } else {
        kernel.getMappedReg(reg, W)->setData(Data(W));
    }
}

void loadRegisterFiles(KernelManagerBlockSync& kernel)
{
    loadRegister<1>(kernel, "kernel_io_a_force_disabled_mreg.dat", "io_a_force_disabled");
    loadRegister<1>(kernel, "kernel_io_b_force_disabled_mreg.dat", "io_b_force_disabled");
    loadRegister<1>(kernel, "kernel_io_r_force_disabled_mreg.dat", "io_r_force_disabled");
    loadRegister<1>(kernel, "kernel_io_output_force_disabled_mreg.dat", "io_output_force_disabled");
    loadRegister<48>(kernel, "kernel_run_cycle_count_mreg.dat", "run_cycle_count");
}

// Writes the low 64 bits of the kernel's current cycle count, little-endian.
void writeResultFile(KernelManagerBlockSync& kernel)
{
    std::ofstream out(kResultFile, std::ios::out | std::ios::binary | std::ios::trunc);
    const uint64_t count = kernel.getMappedReg("current_run_cycle_count", 48)->getData().get_chunk(0);
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((count >> (8 * i)) & 0xFF);
    out.write(bytes, sizeof bytes);
    // Closing writes the bytes out: a full disk shows only then.
    out.close();
    if (out.fail())
        throw OutputFileFailure(std::string("Error writing output file ") + kResultFile + ".");
}

// Waits for the run's end and maps it to a status; other exceptions leave.
// The runner has flushed the kernel's debug text by the time the wait ends,
// so the outcome is reported after it.
uint8_t awaitOutcome(ManagerDesignRunnerSync& runner)
{
    try {
        runner.waitAbort();
    } catch (const InputDoneException& e) {
        std::cout << "Simulation exited abnormally with error info: " << std::endl
                  << "Not enough input data for kernel! (Input done: '" << e.m_input_name << "')" << std::endl;
        return RUN_INPUT_DONE;
    } catch (const InputEmptyException& e) {
        std::cout << "Simulation exited abnormally with error info: " << std::endl
                  << "Kernel tried to read from empty input '" << e.m_input_name << "'." << std::endl;
        return RUN_INPUT_EMPTY;
    } catch (const SimCleanHaltException&) {
        return RUN_CLEAN_HALT;
    }
}

} // namespace

uint8_t runStandaloneSimulation()
{
    QorFile qorFile("javasim");
    KernelManagerBlockSync* kernel = qorFile.getManagerBlock<KernelManagerBlockSync>("BlahKernel");
    ManagerDesignSync& design = qorFile.getManagerDesign();

    // The terminator runs last in every cycle, after the blocks it watches.
    SimTerminator terminator("SimulationTerminator");
    design.addBlock(terminator);
    terminator.addKernel(kernel);
    // The run ends on a termination count when any sink has one, else when
    // every output is done.
    bool haveTerminationCount = false;
    for (FilePushSink* sink : design.getBlocksOfType<FilePushSink>()) {
        terminator.addFileSink(sink);
        haveTerminationCount = haveTerminationCount || sink->hasTerminationCount();
    }
    terminator.setHaveTerminationCount(haveTerminationCount);

    std::cout << "Started simulation of " << "BlahKernel" << "\n";

    loadRegisterFiles(*kernel);
    kernel->reset();
    kernel->enableJavaSimMode();

    // From here until the outcome only the simulation thread touches the
    // blocks.
    ManagerDesignRunnerSync runner(design);
    const uint8_t status = awaitOutcome(runner);

    // Whatever ended the run, the words the sinks took must be stored: a
    // sink's buffer goes out only here, and a full disk shows only then.
    for (FilePushSink* sink : design.getBlocksOfType<FilePushSink>())
        sink->close();

    kernel->mecDumpMappedMemories();
    writeResultFile(*kernel);
    if (status == RUN_CLEAN_HALT)
        std::cout << "Simulation exited successfully." << std::endl;
    return status;
}

} // namespace kelvrasim
