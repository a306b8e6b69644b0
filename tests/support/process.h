// Running the real programs from the end-to-end tests (POSIX only).
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Added to (or replacing in) the test's own environment.
    std::vector<std::pair<std::string, std::string>> env;
    std::string cwd;
    // When set, the program runs in a mount namespace of its own in which
    // this folder is /tmp, so what it keeps in /tmp (the installer's lock)
    // meets only programs started with the same folder. `keepVisible`, a
    // folder under the real /tmp, stays visible at its own path.
    std::string ownTmp;
    std::string keepVisible;
};

// Whether programs can be given a /tmp of their own here (root, or user
// namespaces).
bool OwnTmpAvailable();

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A program left running while the test does something else.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    ProcessResult Wait();
    void Kill(int signal);
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    bool m_waited = false;
};

// Waits up to `seconds` for a file to appear.
bool WaitForFile(const std::string& path, double seconds);

std::string BinPath(const std::string& program);
