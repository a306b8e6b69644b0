#include "support/process.h"

#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> MergedEnvironment(const ProcessOptions& options) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        bool replaced = false;
        for (const auto& item : options.env)
            if (text.compare(0, item.first.size() + 1, item.first + "=") == 0) replaced = true;
        if (!replaced) env.push_back(text);
    }
    for (const auto& item : options.env) env.push_back(item.first + "=" + item.second);
    return env;
}

// What a forked child needs, all made before the fork: after it only
// system calls are safe in a threaded test program.
struct ChildPlan {
    std::string ownTmp;
    std::string ownHome, homeAt;
    std::string keep, keepAt;
    std::string uidMap, gidMap;
    long user = -1;
};

// An empty home for the children of this test program, outside the folders
// tests look at, removed when the program ends.
const std::string& OwnHomeOfThisTest() {
    static const struct Home {
        std::string path;
        Home() {
            char pattern[] = "/tmp/pv-own-home-XXXXXX";
            if (mkdtemp(pattern) != nullptr) path = pattern;
        }
        ~Home() {
            std::error_code error;
            if (!path.empty()) fs::remove_all(path, error);
        }
    } home;
    return home.path;
}

ChildPlan PlanChild(const ProcessOptions& options) {
    ChildPlan plan;
    plan.user = options.user;
    if (options.ownTmp.empty()) return plan;
    plan.ownTmp = options.ownTmp;
    // The installer also keeps its lock in the user's home (from the
    // password database, not HOME) when a folder of its is there: without a
    // home of its own, a test would meet every other installer of this user
    // on the machine, other tests' among them.
    std::string ownHome = options.ownHome;
    if (ownHome.empty()) ownHome = OwnHomeOfThisTest();
    {
        const passwd* account = getpwuid(options.user >= 0 ? static_cast<uid_t>(options.user) : geteuid());
        plan.ownHome = ownHome;
        plan.homeAt = account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "";
        // A user without a home folder (nobody's /nonexistent) has no lock there to meet.
        std::error_code error;
        if (options.ownHome.empty() && !fs::is_directory(plan.homeAt, error)) plan.ownHome.clear(), plan.homeAt.clear();
    }
    const fs::path keep = fs::path(options.keepVisible).lexically_normal();
    const fs::path relative = keep.lexically_relative("/tmp");
    if (!options.keepVisible.empty() && !relative.empty() && *relative.begin() != "..") {
        plan.keep = keep.string();
        plan.keepAt = (fs::path(options.ownTmp) / relative).string();
        fs::create_directories(plan.keepAt);
    }
    plan.uidMap = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1\n";
    plan.gidMap = std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1\n";
    return plan;
}

bool WriteProcFile(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// In the child: a mount namespace (inside a user namespace that maps only
// our own ids, when we are not root) with plan.ownTmp at /tmp.
bool EnterOwnTmp(const ChildPlan& plan) {
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        if (!WriteProcFile("/proc/self/uid_map", plan.uidMap) || !WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/gid_map", plan.gidMap))
            return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (!plan.keep.empty() && mount(plan.keep.c_str(), plan.keepAt.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return false;
    // Before /tmp is replaced, where the folder bound may lie.
    if (!plan.ownHome.empty() &&
        (plan.homeAt.empty() || mount(plan.ownHome.c_str(), plan.homeAt.c_str(), nullptr, MS_BIND, nullptr) != 0))
        return false;
    return mount(plan.ownTmp.c_str(), "/tmp", nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

[[noreturn]] void ChildFails(const char* message) {
    (void)!write(2, message, std::strlen(message));
    _exit(125);
}

// Says why the program could not be started: exit code 127 alone tells
// nothing. Only calls that are safe after a fork.
[[noreturn]] void ExecFails(const char* program, int error) {
    const char* parts[] = {"cannot start ", program, ": ", strerrordesc_np(error), "\n"};
    for (const char* part : parts)
        if (part) (void)!write(2, part, std::strlen(part));
    _exit(127);
}

// posix_spawn cannot give a child a namespace or another user: those
// children are forked.
pid_t ForkChild(char* const* args, char* const* env, const ProcessOptions& options, int inFd, int outFd,
                int errFd) {
    const ChildPlan plan = PlanChild(options);
    pid_t pid = fork();
    if (pid != 0) return pid;
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (inFd < 0) inFd = open("/dev/null", O_RDONLY);
    if (inFd < 0 || dup2(inFd, 0) != 0) ChildFails("cannot open the program's standard input\n");
    // A program started from a shell holds its three standard descriptors
    // alone; what the test runner left open (ctest's) would count against a
    // descriptor limit the test sets.
    close_range(3, ~0u, 0);
    if (!plan.ownTmp.empty() && !EnterOwnTmp(plan)) ChildFails("cannot give the program a /tmp of its own\n");
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) ChildFails("cannot enter the working folder\n");
    if (plan.user >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(plan.user)) != 0 ||
                           setuid(static_cast<uid_t>(plan.user)) != 0))
        ChildFails("cannot run the program as another user\n");
    execve(args[0], args, env);
    ExecFails(args[0], errno);
}

// The input as a file of its own that nobody else can see or open.
int InputFile(const std::string& input) {
    int fd = memfd_create("stdin", MFD_CLOEXEC);
    if (fd < 0) return -1;
    for (size_t done = 0; done < input.size();) {
        ssize_t wrote = write(fd, input.data() + done, input.size() - done);
        if (wrote <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(wrote);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

pid_t Spawn(const std::vector<std::string>& argv, const ProcessOptions& options, int& out, int& err) {
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return -1;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return -1;
    }
    const int in = options.input.empty() ? -1 : InputFile(options.input);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText = MergedEnvironment(options);
    std::vector<char*> env;
    for (std::string& item : envText) env.push_back(&item[0]);
    env.push_back(nullptr);
    pid_t pid = -1;
    if (!options.input.empty() && in < 0) {
        pid = -1;
    } else if (!options.ownTmp.empty() || options.user >= 0) {
        pid = ForkChild(args.data(), env.data(), options, in, outPipe[1], errPipe[1]);
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
        else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    if (in >= 0) close(in);
    close(outPipe[1]);
    close(errPipe[1]);
    out = outPipe[0];
    err = errPipe[0];
    return pid;
}

int WaitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    BackgroundProcess process(argv, options);
    return process.Wait();
}

namespace {

// Whether any user may run `file` where it is: readable and runnable by
// others, below folders that others may pass through.
bool AnyUserMayRun(const std::string& file) {
    struct stat info;
    if (stat(file.c_str(), &info) != 0 || (info.st_mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH)) return false;
    for (fs::path folder = fs::absolute(file).parent_path();; folder = folder.parent_path()) {
        if (stat(folder.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) return false;
        if (folder == folder.root_path()) return true;
    }
}

// A fresh folder in `base` that every user may enter, holding copies of
// `files` that every user may run and read. Empty when it could not be made.
std::string CopyForAnyUser(const std::string& base, const std::vector<std::string>& files) {
    std::string pattern = base + "/pv-run-as-XXXXXX";
    if (!mkdtemp(&pattern[0])) return std::string();
    const fs::path folder = pattern;
    std::error_code error;
    fs::permissions(folder, fs::perms(0755), error);
    for (const std::string& file : files) {
        const fs::path copy = folder / fs::path(file).filename();
        if (error || !fs::copy_file(file, copy, error)) break;
        fs::permissions(copy, fs::perms(0755), error);
    }
    if (!error) return folder.string();
    fs::remove_all(folder, error);
    return std::string();
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    std::vector<std::string> files;
    if (options.user >= 0 && !argv.empty()) {
        files = {argv[0]};
        files.insert(files.end(), options.companions.begin(), options.companions.end());
    }
    if (std::all_of(files.begin(), files.end(), AnyUserMayRun)) {
        m_pid = Spawn(argv, options, m_out, m_err);
        return;
    }
    // A program given its own /tmp is copied there, where it can see it.
    m_copies = CopyForAnyUser(options.ownTmp.empty() ? "/tmp" : options.ownTmp, files);
    if (m_copies.empty()) {
        m_result.err = "cannot copy " + argv[0] + " where another user can run it\n";
        return;
    }
    std::vector<std::string> fromCopy = argv;
    const fs::path seen = options.ownTmp.empty() ? fs::path(m_copies) : "/tmp" / fs::path(m_copies).filename();
    fromCopy[0] = (seen / fs::path(argv[0]).filename()).string();
    m_pid = Spawn(fromCopy, options, m_out, m_err);
}

BackgroundProcess::~BackgroundProcess() {
    if (!m_waited && m_pid > 0) {
        kill(m_pid, SIGKILL);
        Wait();
    }
    if (m_out >= 0) close(m_out);
    if (m_err >= 0) close(m_err);
    std::error_code error;
    if (!m_copies.empty()) fs::remove_all(m_copies, error);
}

// Reads both outputs until they are closed, or with `untilOutput` until a
// piece of the standard output arrived; false when nothing more will come.
bool BackgroundProcess::Pump(bool untilOutput) {
    char buffer[4096];
    while (m_out >= 0 || m_err >= 0) {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const bool isOut = fd.fd == m_out;
            ssize_t got = read(fd.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                close(fd.fd);
                (isOut ? m_out : m_err) = -1;
                continue;
            }
            (isOut ? m_result.out : m_result.err).append(buffer, static_cast<size_t>(got));
            if (isOut && untilOutput) return true;
        }
    }
    return false;
}

std::string BackgroundProcess::ReadOutput() {
    const size_t before = m_result.out.size();
    Pump(true);
    return m_result.out.substr(before);
}

ProcessResult BackgroundProcess::Wait() {
    if (m_pid <= 0) return m_result;  // never started; err may say why
    if (m_waited) return ProcessResult();
    Pump(false);
    m_result.exitCode = WaitExit(m_pid);
    m_waited = true;
    return m_result;
}

void BackgroundProcess::Kill(int signal) {
    if (m_pid > 0 && !m_waited) kill(m_pid, signal);
}

bool WaitForFile(const std::string& path, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    struct stat info;
    while (stat(path.c_str(), &info) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string BinPath(const std::string& program) { return std::string(PV_BIN_DIR) + "/" + program; }

bool InstallerOwnTmpAvailable() { return geteuid() == 0 && OwnTmpAvailable(); }

bool OwnTmpAvailable() {
    static const bool available = [] {
        char pattern[] = "/tmp/pv-own-tmp-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        ProcessOptions options;
        options.ownTmp = pattern;
        const bool ok = RunProcess({"/bin/true"}, options).exitCode == 0;
        rmdir(pattern);
        return ok;
    }();
    return available;
}

ProcessResult PackInstaller(const fs::path& output, const std::vector<std::string>& args,
                            const ProcessOptions& options) {
    std::vector<std::string> argv = {BinPath("pagevine-pack"), "create", "-o", output.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions withStub = options;
    if (options.user >= 0) withStub.companions.push_back(BinPath("pagevine-sfx-min"));
    return RunProcess(argv, withStub);
}

TerminalResult RunOnTerminal(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    struct termios raw = {};
    cfmakeraw(&raw);
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 120;
    TerminalResult run;
    const auto start = std::chrono::steady_clock::now();
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, &raw, &size);
    if (child < 0) return run;
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) run.shown.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR) continue;
        else break;  // EIO once the program and its terminal are gone
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}


std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return std::string();
}

bool BuildLocale(const fs::path& dir, const std::string& source, const std::string& charmap, const std::string& name) {
    if (fs::exists(dir / name / "LC_CTYPE")) return true;
    const std::string localedef = FindProgram("localedef");
    if (localedef.empty()) return false;
    fs::create_directories(dir);
    RunProcess({localedef, "-c", "-i", source, "-f", charmap, (dir / name).string()});
    return fs::exists(dir / name / "LC_CTYPE");
}
