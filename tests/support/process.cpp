#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// What the child of ForkInOwnTmp needs, all made before the fork: after it
// only system calls are safe in a threaded test program.
struct OwnTmpPlan {
    std::string ownTmp;
    std::string keep, keepAt;
    std::string uidMap, gidMap;
};

OwnTmpPlan PlanOwnTmp(const ProcessOptions& options) {
    OwnTmpPlan plan;
    plan.ownTmp = options.ownTmp;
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
bool EnterOwnTmp(const OwnTmpPlan& plan) {
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        if (!WriteProcFile("/proc/self/uid_map", plan.uidMap) || !WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/gid_map", plan.gidMap))
            return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (!plan.keep.empty() && mount(plan.keep.c_str(), plan.keepAt.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return false;
    return mount(plan.ownTmp.c_str(), "/tmp", nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

pid_t ForkInOwnTmp(char* const* args, char* const* env, const ProcessOptions& options, int outFd, int errFd) {
    const OwnTmpPlan plan = PlanOwnTmp(options);
    pid_t pid = fork();
    if (pid != 0) return pid;
    dup2(outFd, 1);
    dup2(errFd, 2);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0 && null != 0) {
        dup2(null, 0);
        close(null);
    }
    if (!EnterOwnTmp(plan)) {
        const char message[] = "cannot give the program a /tmp of its own\n";
        (void)!write(2, message, sizeof message - 1);
        _exit(125);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(125);
    execve(args[0], args, env);
    _exit(127);
}

pid_t Spawn(const std::vector<std::string>& argv, const ProcessOptions& options, int& out, int& err) {
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText = MergedEnvironment(options);
    std::vector<char*> env;
    for (std::string& item : envText) env.push_back(&item[0]);
    env.push_back(nullptr);
    pid_t pid = -1;
    if (!options.ownTmp.empty()) pid = ForkInOwnTmp(args.data(), env.data(), options, outPipe[1], errPipe[1]);
    else if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    out = outPipe[0];
    err = errPipe[0];
    return pid;
}

void Drain(int out, int err, ProcessResult& result) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP))) continue;
            ssize_t got = read(fd.fd, buffer, sizeof buffer);
            if (got <= 0) {
                fd.fd = -1;
                --open;
            } else {
                (fd.fd == out ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            }
        }
    }
    close(out);
    close(err);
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

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    m_pid = Spawn(argv, options, m_out, m_err);
}

BackgroundProcess::~BackgroundProcess() {
    if (!m_waited && m_pid > 0) {
        kill(m_pid, SIGKILL);
        Wait();
    }
}

ProcessResult BackgroundProcess::Wait() {
    ProcessResult result;
    if (m_pid <= 0 || m_waited) return result;
    Drain(m_out, m_err, result);
    result.exitCode = WaitExit(m_pid);
    m_waited = true;
    return result;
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
