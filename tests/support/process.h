// Running programs from the tests (POSIX only): the real programs from
// build/bin, the packer, helper processes and tools of the system.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    int exitCode = -1;  // 128 + N when signal N ended it
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Added to (or replacing in) the test's own environment.
    std::vector<std::pair<std::string, std::string>> env;
    std::string cwd;
    // What the program reads on its standard input, a regular file; empty:
    // /dev/null.
    std::string input;
    // When set, the program runs in a mount namespace of its own in which
    // this folder is /tmp, so what it keeps in /tmp (the installer's lock)
    // meets only programs started with the same folder. `keepVisible`, a
    // folder under the real /tmp, stays visible at its own path.
    std::string ownTmp;
    std::string keepVisible;
    // With ownTmp: this folder is bound over the home folder of the user the
    // program runs as (from the system's user database), so what it keeps
    // there stays in the test.
    std::string ownHome;
    // When not -1, the program runs as this user id with the group id of the
    // same number and no supplementary groups (as root only; exit code 125
    // where that is refused). It runs from a copy in a fresh folder that
    // user can enter, since the build may lie in a folder private to its
    // owner (a clone in a `mktemp -d` folder, root's home); `companions`,
    // the files it looks for beside itself, are copied along. The folder
    // goes when the program has ended.
    long user = -1;
    std::vector<std::string> companions;
};

// Whether programs can be given a /tmp of their own here (root, or user
// namespaces).
bool OwnTmpAvailable();

// Whether the installer can run with a /tmp of its own here: as root. Any
// other user gets it in a user namespace, where root and every other user
// outside it show as one unknown owner, and the installer refuses a
// temporary folder below folders it cannot tell are root's.
bool InstallerOwnTmpAvailable();

// Runs a program to its end; argv[0] is its path (no search of PATH).
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A program left running while the test does something else. Whatever it
// writes is collected by ReadOutput and Wait; the destructor kills it.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    // Waits for the next piece of its standard output and returns it; empty
    // once the output is closed. Wait's result holds it as well.
    std::string ReadOutput();
    ProcessResult Wait();
    void Kill(int signal);
    pid_t pid() const { return m_pid; }

private:
    bool Pump(bool untilOutput);

    pid_t m_pid = -1;
    std::string m_copies;  // the folder of the program's copy, when it runs one
    int m_out = -1;
    int m_err = -1;
    bool m_waited = false;
    ProcessResult m_result;
};

// Waits up to `seconds` for a file to appear.
bool WaitForFile(const std::string& path, double seconds);

std::string BinPath(const std::string& program);

// pagevine-pack create -o OUTPUT ARGS..., where ARGS are its options and then
// the files to pack: how every test packs a real installer. Run as another
// user, the stub it takes by default goes along with it.
ProcessResult PackInstaller(const std::filesystem::path& output, const std::vector<std::string>& args,
                            const ProcessOptions& options = {});

// A program on a pseudo-terminal of its own, as a user at a terminal runs
// it: everything it wrote there (standard output and error together, the
// terminal raw, so the bytes are the program's own) and how long it took.
struct TerminalResult {
    int exitCode = -1;  // 128 + N when signal N ended it
    std::string shown;
    double seconds = 0;
};
TerminalResult RunOnTerminal(const std::vector<std::string>& argv);

// A program on PATH, found as a shell would; empty when there is none.
std::string FindProgram(const std::string& name);

// Compiles the locale `source` in `charmap` with localedef into dir/name (for
// LOCPATH); false when this system cannot.
bool BuildLocale(const std::filesystem::path& dir, const std::string& source, const std::string& charmap,
                 const std::string& name);
