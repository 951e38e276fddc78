/*
 * Provides the demo test runner: a temporary directory made by mkdtemp and removed with its
 * contents on destruction, a fork-and-execve launcher, and small file and text helpers. run builds
 * the child's argument and environment arrays before forking, so the child only opens its capture
 * files, changes directory, sets the limit and execs. The child's standard output and error go to
 * hidden files in dir, which the parent reads and deletes after waiting.
 */
#include "DemoRun.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Copied into the child's environment, minus any LD_LIBRARY_PATH entry.
extern char** environ;

namespace demo {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/demo-test-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    m_path = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::mkdir(const std::string& relative) const
{
    const std::string path = m_path + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& dir, const std::string& library_path,
              unsigned long long address_space_limit)
{
    const std::string out_path = dir + "/.stdout", err_path = dir + "/.stderr";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0)
            env_text.emplace_back(*e);
    env_text.push_back("LD_LIBRARY_PATH=" + library_path);
    // These pointers point into env_text, which must stay unchanged until execve.
    std::vector<char*> env;
    for (std::string& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child changes to dir before it runs the program.
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Status 126 marks a child that failed to set up its files, directory or limit; 127 below
        // marks a failed execve.
        if (out < 0 || err < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        if (address_space_limit > 0) {
            const struct rlimit limit = {rlim_t(address_space_limit), rlim_t(address_space_limit)};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(126);
        }
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        execve(program.c_str(), argv.data(), env.data());
        _exit(127);
    }
    const auto start = std::chrono::steady_clock::now();
    int wstatus = 0;
    // Retries until the wait succeeds, for example after an interrupting signal.
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    RunResult result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A status that neither exit nor signal explains keeps the defaults: status -1, signal 0.
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.signal = WTERMSIG(wstatus);
    result.out = readFile(out_path);
    result.err = readFile(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return result;
}

std::string simLibraryPath() { return DEMO_SIM_LIBRARY_PATH; }
std::string olderSimLibraryPath() { return DEMO_OLDER_SIM_LIBRARY_PATH; }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

}  // namespace demo
