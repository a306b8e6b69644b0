#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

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
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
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
