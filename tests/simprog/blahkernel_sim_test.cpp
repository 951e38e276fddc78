// The standalone simulator program, run in a temporary directory as a user
// runs it: inputs written by the project's data script, the outcome read
// from the exit status, standard output and the files.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <boost/math/constants/constants.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <gtest/gtest.h>

#include "tests/simprog/SimprogTestBlocks.h"

namespace {

struct Triple {
    double a, b, r;
};

// Standard normal distribution function from the complementary error
// function.
double phi(double x)
{
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// Bivariate standard normal distribution function by Plackett's integral
// form: Phi(a) Phi(b) + 1/(2 pi) * integral over t from 0 to r of
// exp(-(a^2 - 2abt + b^2) / (2 (1 - t^2))) / sqrt(1 - t^2), evaluated by
// adaptive Gauss-Kronrod quadrature (|r| < 1).
double bivariateNormal(double a, double b, double r)
{
    const auto integrand = [a, b](double t) {
        const double s = 1.0 - t * t;
        return std::exp(-(a * a - 2.0 * a * b * t + b * b) / (2.0 * s)) / std::sqrt(s);
    };
    const double integral = boost::math::quadrature::gauss_kronrod<double, 61>::integrate(integrand, 0.0, r, 15, 1e-14);
    return phi(a) * phi(b) + integral / (2.0 * boost::math::constants::pi<double>());
}

// The doubles of every whole 16-byte word of a stream file: bits 0-61 in
// the first little-endian limb, bits 62-63 in the second.
std::vector<double> decodeDoubles(const std::string& bytes)
{
    std::vector<double> values;
    for (std::size_t offset = 0; offset + 16 <= bytes.size(); offset += 16) {
        uint64_t low = 0, high = 0;
        for (int i = 7; i >= 0; --i) {
            low = (low << 8) | uint8_t(bytes[offset + i]);
            high = (high << 8) | uint8_t(bytes[offset + 8 + i]);
        }
        const uint64_t bits = (low & ((uint64_t(1) << 62) - 1)) | ((high & 3) << 62);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    return values;
}

uint64_t decodeLe64(const std::string& bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes[std::size_t(i)]);
    return value;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool startsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

const char* const kResultFile = "kernel_current_run_cycle_count_mreg.dat";

class BlahKernelSimTest : public TempDirTest {
public:
    // Public: the cases' preparation steps call them.
    using TempDirTest::path;
    using TempDirTest::readFile;
    using TempDirTest::writeFile;

    // Writes the stream files and the run-cycle-count register file with
    // the data script; runCycles < 0 leaves the script's default (the
    // number of triples). The script runs once per set of arguments in the
    // test's process, in a scratch directory; later calls write the bytes
    // it wrote then (a Python start-up costs more than a run of the
    // program).
    void writeInputs(const std::vector<Triple>& triples, long runCycles = -1)
    {
        std::string arguments;
        if (runCycles >= 0)
            arguments += " --run-cycles " + std::to_string(runCycles);
        char text[100];
        for (const Triple& t : triples) {
            std::snprintf(text, sizeof text, " %.17g,%.17g,%.17g", t.a, t.b, t.r);
            arguments += text;
        }
        static std::map<std::string, Files> written;
        auto known = written.find(arguments);
        if (known == written.end()) {
            Files files;
            ASSERT_NO_FATAL_FAILURE(runDataScript(arguments, files));
            known = written.emplace(arguments, files).first;
        }
        for (const auto& file : known->second)
            writeFile(file.first, file.second);
    }

    // Runs the data script in a scratch directory and takes every file it
    // wrote there, by name.
    typedef std::vector<std::pair<std::string, std::string>> Files;
    static void runDataScript(const std::string& arguments, Files& files)
    {
        char pattern[] = "/tmp/kelvra_simprog_data_XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        const std::string dir = pattern;
        const std::string command =
            std::string("python3 '") + BLAHKERNEL_DATA_SCRIPT + "' write --dir '" + dir + "'" + arguments;
        const int status = std::system(command.c_str());
        if (DIR* listing = ::opendir(dir.c_str())) {
            while (const dirent* entry = ::readdir(listing)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                std::ifstream in((dir + "/" + name).c_str(), std::ios::binary);
                files.emplace_back(name, std::string(std::istreambuf_iterator<char>(in),
                                                     std::istreambuf_iterator<char>()));
                ::unlink((dir + "/" + name).c_str());
            }
            ::closedir(listing);
        }
        ::rmdir(dir.c_str());
        ASSERT_EQ(0, status) << command;
        ASSERT_FALSE(files.empty()) << command;
    }

    // Runs the program in the directory; returns its exit status (124 when
    // it did not end within two minutes) and its standard output. A
    // descriptor limit above 0 is set for the program (the shell's ulimit).
    int runProgram(std::string& output, int descriptorLimit = 0)
    {
        const std::string limit = descriptorLimit > 0 ? "ulimit -n " + std::to_string(descriptorLimit) + " && " : "";
        const std::string command = "cd '" + m_dir + "' && " + limit + "timeout 120 '" + BLAHKERNEL_SIM_PATH + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        EXPECT_NE(nullptr, pipe);
        if (!pipe)
            return -1;
        output.clear();
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        const int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts again in a new empty directory, prepares it and runs the
    // program there.
    int runInFreshDirectory(const std::function<void(BlahKernelSimTest&)>& prepare, std::string& output,
                            int descriptorLimit = 0)
    {
        TearDown();
        SetUp();
        prepare(*this);
        return runProgram(output, descriptorLimit);
    }

    bool exists(const std::string& name) const
    {
        struct stat info;
        return ::stat(path(name).c_str(), &info) == 0;
    }
};

// Triples whose outputs are checked; r stays away from +-1, where the
// reference's integrand is singular.
const std::vector<Triple> kTriples = {
    {0.0, 0.0, 0.0}, {0.0, 0.0, 0.5}, {1.0, 1.0, 0.5}, {-0.5, 0.3, -0.2},
    {2.0, -1.0, 0.9}, {-3.0, -2.0, 0.3}, {1.5, 0.25, -0.8}, {0.7, -0.7, 0.0},
};

TEST(BivariateNormalReference, MatchesClosedForms)
{
    // At a = b = 0 the function is 1/4 + asin(r) / (2 pi); at r = 0 it is
    // Phi(a) Phi(b).
    const double pi = boost::math::constants::pi<double>();
    for (double r : {-0.9, -0.5, 0.0, 0.3, 0.5, 0.9})
        EXPECT_NEAR(0.25 + std::asin(r) / (2 * pi), bivariateNormal(0, 0, r), 1e-13) << r;
    EXPECT_NEAR(phi(1.2) * phi(-0.4), bivariateNormal(1.2, -0.4, 0.0), 1e-15);
    // Phi(1) = 0.8413447460685429 (standard table).
    EXPECT_NEAR(0.8413447460685429, phi(1.0), 1e-15);
}

// A clean run: every output against the independent reference, the result
// file holding N + 1.
TEST_F(BlahKernelSimTest, CleanRunMatchesTheBivariateNormal)
{
    writeInputs(kTriples);
    std::string output;
    ASSERT_EQ(0, runProgram(output)) << output;
    EXPECT_TRUE(startsWith(output, "Started simulation of BlahKernel\n")) << output;
    EXPECT_TRUE(endsWith(output, "Simulation exited successfully.\n")) << output;
    const std::vector<double> results = decodeDoubles(readFile("output_data.dat"));
    ASSERT_EQ(kTriples.size(), results.size());
    for (std::size_t i = 0; i < kTriples.size(); ++i) {
        const Triple& t = kTriples[i];
        EXPECT_NEAR(bivariateNormal(t.a, t.b, t.r), results[i], 1e-6) << t.a << " " << t.b << " " << t.r;
    }
    const std::string result = readFile(kResultFile);
    ASSERT_EQ(8u, result.size());
    // N triples with run_cycle_count N: the kernel counts N + 1 cycles
    // before it starts flushing.
    EXPECT_EQ(kTriples.size() + 1, decodeLe64(result));
}

// Runs that end early or with register files of odd lengths.
TEST_F(BlahKernelSimTest, RunOutcomes)
{
    struct Case {
        const char* what;
        std::function<void(BlahKernelSimTest&)> prepare;
        int status;
        std::string tail;
        long cycles; // expected result-file value, -1: no result file
    };
    const std::string inputDone = "Simulation exited abnormally with error info: \n"
                                  "Not enough input data for kernel! (Input done: 'b')\n";
    const Case cases[] = {
        {"short b_data.dat",
         [](BlahKernelSimTest& t) {
             t.writeInputs(kTriples);
             t.writeFile("b_data.dat", t.readFile("b_data.dat").substr(0, 16 * 3));
         },
         3, inputDone, -2},
        // 7 bytes count as 0: call 1 writes 1 and starts the flush.
        {"7-byte run-cycle-count file",
         [](BlahKernelSimTest& t) {
             t.writeInputs(kTriples);
             t.writeFile("kernel_run_cycle_count_mreg.dat", le64(5).substr(0, 7));
         },
         0, "Simulation exited successfully.\n", 1},
        // The first 8 bytes give 5; the 4 after them are ignored.
        {"12-byte run-cycle-count file",
         [](BlahKernelSimTest& t) {
             t.writeInputs(kTriples);
             t.writeFile("kernel_run_cycle_count_mreg.dat", le64(5) + "\xFF\xFF\xFF\xFF");
         },
         0, "Simulation exited successfully.\n", 6},
        // Bits above a register's width are cut: 2 in a 1-bit flag is 0, and
        // 2^48 + 5 in the 48-bit count is 5.
        {"register values above their width",
         [](BlahKernelSimTest& t) {
             t.writeInputs(kTriples);
             t.writeFile("kernel_io_b_force_disabled_mreg.dat", le64(2));
             t.writeFile("kernel_run_cycle_count_mreg.dat", le64((uint64_t(1) << 48) + 5));
         },
         0, "Simulation exited successfully.\n", 6},
        {"result file cannot be written",
         [](BlahKernelSimTest& t) {
             t.writeInputs(kTriples);
             ASSERT_EQ(0, ::mkdir(t.path(kResultFile).c_str(), 0755));
         },
         1, "Caught an exception: Error writing output file kernel_current_run_cycle_count_mreg.dat.\n\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string output;
        EXPECT_EQ(c.status, runInFreshDirectory(c.prepare, output)) << output;
        EXPECT_TRUE(startsWith(output, "Started simulation of BlahKernel\n")) << output;
        EXPECT_TRUE(endsWith(output, c.tail)) << output;
        if (c.status == 3) {
            // The runner's report comes first, then the driver's lines.
            EXPECT_NE(std::string::npos,
                      output.find("Exception caught while running the simulation! (Simulation terminated.)\n"));
        }
        if (c.status == 1) {
            EXPECT_EQ(std::string::npos, output.find("Simulation exited successfully."));
            continue;
        }
        const std::string result = readFile(kResultFile);
        ASSERT_EQ(8u, result.size());
        if (c.cycles >= 0) {
            EXPECT_EQ(uint64_t(c.cycles), decodeLe64(result));
        }
    }
}

TEST_F(BlahKernelSimTest, SetUpFailures)
{
    struct Case {
        const char* what;
        std::function<void(BlahKernelSimTest&)> prepare;
        std::string message; // the exception's text before its backtrace
    };
    const Case cases[] = {
        {"missing a_data.dat",
         [](BlahKernelSimTest& t) {
             t.writeInputs(kTriples);
             ASSERT_EQ(0, ::unlink(t.path("a_data.dat").c_str()));
         },
         "Error opening 'a_data.dat' file for read."},
        {"output_data.dat cannot be created",
         [](BlahKernelSimTest& t) {
             t.writeInputs(kTriples);
             ASSERT_EQ(0, ::mkdir(t.path("output_data.dat").c_str(), 0755));
         },
         "Error opening 'output_data.dat' file for write."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string output;
        EXPECT_EQ(1, runInFreshDirectory(c.prepare, output)) << output;
        // The design is built before the start line: only main's report.
        EXPECT_TRUE(startsWith(output, "Caught an exception: " + c.message + "\n Backtrace: ")) << output;
        EXPECT_TRUE(endsWith(output, "\n\n")) << output;
        EXPECT_FALSE(exists(kResultFile));
    }
}

// The outputs fit the sink's buffer, so a full device shows only when the
// buffer goes out: the run must not be reported as a success.
TEST_F(BlahKernelSimTest, OutputOnAFullDeviceIsAFailure)
{
    struct stat info;
    if (::stat("/dev/full", &info) != 0)
        GTEST_SKIP() << "no /dev/full on this machine";
    writeInputs({kTriples[0], kTriples[1]});
    ASSERT_EQ(0, ::symlink("/dev/full", path("output_data.dat").c_str()));
    std::string output;
    EXPECT_EQ(1, runProgram(output)) << output;
    EXPECT_NE(std::string::npos, output.find("Caught an exception: Error writing to file 'output_data.dat'.\n"))
        << output;
    EXPECT_EQ(std::string::npos, output.find("Simulation exited successfully.")) << output;
}

// An input that is a named pipe is read once, whole: the outputs are those
// of the same input in a regular file.
TEST_F(BlahKernelSimTest, InputFromANamedPipe)
{
    writeInputs(kTriples);
    ASSERT_EQ(0, ::rename(path("a_data.dat").c_str(), path("a_file.dat").c_str()));
    ASSERT_EQ(0, ::mkfifo(path("a_data.dat").c_str(), 0600));
    // The writer waits for the program to open the pipe; it gives up with
    // the program's own time limit.
    const std::string writer = "timeout 120 sh -c \"cat '" + path("a_file.dat") + "' > '" + path("a_data.dat") +
                               "'\" &";
    ASSERT_EQ(0, std::system(writer.c_str()));
    std::string output;
    ASSERT_EQ(0, runProgram(output)) << output;
    EXPECT_TRUE(endsWith(output, "Simulation exited successfully.\n")) << output;
    const std::vector<double> results = decodeDoubles(readFile("output_data.dat"));
    ASSERT_EQ(kTriples.size(), results.size());
    for (std::size_t i = 0; i < kTriples.size(); ++i) {
        const Triple& t = kTriples[i];
        EXPECT_NEAR(bivariateNormal(t.a, t.b, t.r), results[i], 1e-6) << t.a << " " << t.b << " " << t.r;
    }
}

// Few descriptors left: wherever the limit cuts, the run either has every
// file it needs or fails naming the file it could not open. A register file
// that exists but cannot be opened is not a missing one: taken as 0, the
// run would count 1 cycle instead of N + 1 and report success.
TEST_F(BlahKernelSimTest, TooFewDescriptorsNeverPassForMissingRegisterFiles)
{
#ifdef BLAHKERNEL_SIM_SANITIZED
    // The sanitizers' run-time libraries open descriptors of their own (the
    // type checks probe memory through a pipe): once the program has used
    // them all, they report sound objects as faulty and end the run.
    GTEST_SKIP() << "a sanitizer build needs descriptors beyond the program's own";
#endif
    bool registerFileRefused = false;
    for (int limit = 4; limit <= 16; ++limit) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        std::string output;
        const int status = runInFreshDirectory([](BlahKernelSimTest& t) { t.writeInputs(kTriples); }, output, limit);
        // 126 and 127: the shell could not even start the program.
        if ((status == 126 || status == 127) && output.empty())
            continue;
        if (status == 0) {
            EXPECT_TRUE(endsWith(output, "Simulation exited successfully.\n")) << output;
            const std::string result = readFile(kResultFile);
            ASSERT_EQ(8u, result.size());
            // N triples with run_cycle_count N: N + 1 cycles.
            EXPECT_EQ(kTriples.size() + 1, decodeLe64(result));
            continue;
        }
        EXPECT_EQ(1, status) << output;
        EXPECT_NE(std::string::npos, output.find("Caught an exception: ")) << output;
        EXPECT_EQ(std::string::npos, output.find("Simulation exited successfully.")) << output;
        const std::string refusal = "Error reading register file 'kernel_";
        if (output.find(refusal) != std::string::npos) {
            registerFileRefused = true;
            EXPECT_NE(std::string::npos, output.find("_mreg.dat' (" + std::string(std::strerror(EMFILE)) + ")."))
                << output;
        }
    }
    EXPECT_TRUE(registerFileRefused) << "no limit left the register files without a descriptor";
}

// A register file the user may not read still counts as missing: the run
// goes on with the register 0. Run as another user (nobody), since root
// reads every file.
TEST_F(BlahKernelSimTest, ARegisterFileTheUserMayNotReadCountsAsMissing)
{
    if (::geteuid() != 0 || std::system("command -v setpriv > /dev/null") != 0)
        GTEST_SKIP() << "running the program as another user needs root and setpriv";
    writeInputs(kTriples);
    ASSERT_EQ(0, ::chmod(path("kernel_run_cycle_count_mreg.dat").c_str(), 0));
    ASSERT_EQ(0, ::chmod(m_dir.c_str(), 0777));
    const std::string command = "cd '" + m_dir + "' && timeout 120 setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                                BLAHKERNEL_SIM_PATH + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << output;
    EXPECT_TRUE(endsWith(output, "Simulation exited successfully.\n")) << output;
    const std::string result = readFile(kResultFile);
    ASSERT_EQ(8u, result.size());
    // run_cycle_count 0: the first cycle starts the flush (as for the
    // 7-byte file of RunOutcomes).
    EXPECT_EQ(1u, decodeLe64(result));
}

TEST_F(BlahKernelSimTest, UnwritableDirectory)
{
    writeInputs(kTriples);
    ASSERT_EQ(0, ::chmod(m_dir.c_str(), 0555));
    if (::access(m_dir.c_str(), W_OK) == 0)
        GTEST_SKIP() << "directory permissions are not enforced for this user";
    std::string output;
    EXPECT_EQ(1, runProgram(output)) << output;
    // The file sink is the first to write: it fails while the design is
    // built.
    EXPECT_TRUE(startsWith(output, "Caught an exception: Error opening 'output_data.dat' file for write.")) << output;
    EXPECT_FALSE(exists(kResultFile));
}

} // namespace
