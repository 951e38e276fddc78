// Runs a built demo program as a user would: in a working directory of its
// own, with the library search path the test gives, its standard output and
// standard error captured whole.
#ifndef TESTS_APPS_DEMO_RUN_H
#define TESTS_APPS_DEMO_RUN_H

#include <string>
#include <vector>

namespace demo {

struct RunResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status, -1 when ended by a signal
    int signal = 0;   // the ending signal, 0 when it exited
    double seconds = 0;
};

// A temporary directory, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // Makes the subdirectory (and its parents) and returns its path.
    std::string mkdir(const std::string& relative) const;

private:
    std::string m_path;
};

// Runs program with args in directory dir; library_path becomes
// LD_LIBRARY_PATH (the rest of the environment is inherited). A limit above
// 0 caps the program's address space (RLIMIT_AS) at that many bytes.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& dir, const std::string& library_path,
              unsigned long long address_space_limit = 0);

// The library path of the simulated device layer (and libnormquant) of
// this build.
std::string simLibraryPath();
// The same with the older generation of the simulated device layer, which
// inversecdf_host's runtime was built against.
std::string olderSimLibraryPath();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Splits text into lines without their line ends.
std::vector<std::string> lines(const std::string& text);

}  // namespace demo

#endif
