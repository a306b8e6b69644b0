// The one signal module of the Linux port (signals.h): the two policies a
// program's main chooses from, over one list of the signals that end a
// program by default and can be caught.
//
// The installer's stop policy only notes the signal in its handler and
// passes it on to a running child; the program itself stops because its
// progress calls then fail, so it leaves through the same path as any failed
// run and its clean-up runs. What the program does after a stop (its
// messages, how it ends) is its own choice; PvEndByStopSignal ends it by the
// signal, the way an interrupted program ends. SIGPIPE and SIGXFSZ are
// ignored instead: they come from the program's own writes (to a closed
// standard error, past a file-size limit), which then fail with EPIPE and
// EFBIG and are reported like any failed write.
//
// The tools' policy removes the listed files in the handler and ends the
// program by the signal at once: a tool has no clean-up of its own to wait
// for, and its writes (SQLite's among them) could not be told to fail.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#include "platform/linux/handles.h"
#include "platform/signals.h"

namespace {

// The signals that end a program by default and can be caught, but for the
// real-time ones (added at run time), SIGPIPE and SIGXFSZ.
const int kStopSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                            SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM,
                            SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
// What the stop policy ignores.
const int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// What each signal did before a policy changed it, and whether it did.
struct sigaction g_previous[NSIG];
bool g_replaced[NSIG] = {};

template <typename Visit>
void ForEachStopSignal(Visit visit) {
    for (int signal : kStopSignals) visit(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) visit(signal);
}

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    ForEachStopSignal([&set](int signal) { sigaddset(&set, signal); });
    return set;
}

// A fault of the program itself (a bad address, an abort) is no request to
// stop: carrying on from it is not possible. Sent by another process, as by
// kill, such a signal asks for a stop like any other.
bool IsOwnFault(int signal, const siginfo_t* info) {
    switch (signal) {
        case SIGILL: case SIGTRAP: case SIGABRT: case SIGBUS: case SIGFPE: case SIGSEGV: case SIGSYS: break;
        default: return false;
    }
    return info == nullptr || info->si_code > 0 || info->si_pid == getpid();
}

// The faulting instruction runs again on return and meets the action the
// program had before (the default one, or a sanitizer's report).
void GiveBackFault(int signal) {
    sigaction(signal, &g_previous[signal], nullptr);
    g_replaced[signal] = false;
}

// A program started with a signal ignored (a script's background job, nohup)
// is meant to ignore it.
bool IgnoredAtStart(int signal) {
    struct sigaction old;
    return sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void Replace(int signal, const struct sigaction& action) {
    if (g_replaced[signal] || IgnoredAtStart(signal)) return;
    g_replaced[signal] = sigaction(signal, &action, &g_previous[signal]) == 0;
}

void Restore(int signal) {
    if (g_replaced[signal]) sigaction(signal, &g_previous[signal], nullptr);
    g_replaced[signal] = false;
}

struct sigaction Ignoring() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return ignore;
}

// Ends the process by `signal` as its default action would, once the
// handler that calls this returns.
void EndBy(int signal) {
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
    raise(signal);
}

// ---- the installer's stop policy

// The first stop signal, 0 while none came.
volatile sig_atomic_t g_stopSignal = 0;
// The child being waited for, 0 when there is none.
volatile sig_atomic_t g_child = 0;
// A signal that came while there was no child to pass it on to.
volatile sig_atomic_t g_unforwarded = 0;

void OnStopSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    if (IsOwnFault(signal, info)) {
        GiveBackFault(signal);
        errno = savedErrno;
        return;
    }
    if (g_stopSignal == 0) g_stopSignal = signal;
    if (g_child > 0) {
        // What the terminal sends (Ctrl-C, a hang-up) goes to the whole
        // process group and so reached the child already.
        if (info == nullptr || info->si_code != SI_KERNEL) kill(static_cast<pid_t>(g_child), signal);
    } else {
        g_unforwarded = signal;
    }
    errno = savedErrno;
}

// ---- the tools' list of files a signal removes

// A slot goes kFree -> kFilling -> kListed, and back to kFree when the file
// is kept; a handler takes a listed one to kTaken for good, so that a
// second handler on another thread, or a slot filled anew, never meets a
// path half written.
enum SlotState { kFree, kFilling, kListed, kTaken };

struct ListedFile {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
    bool known = false;  // whether device and inode below are the file's
    dev_t device = 0;
    ino_t inode = 0;
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the list");

ListedFile g_listed[PV_MAX_FILES_REMOVED_ON_SIGNAL];
bool g_removesFiles = false;

// Async-signal-safe: fstatat, geteuid and unlinkat only.
void RemoveIfStillOurs(const ListedFile& file) {
    struct stat info;
    if (fstatat(AT_FDCWD, file.path, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (file.known && info.st_dev == file.device && info.st_ino == file.inode) unlinkat(AT_FDCWD, file.path, 0);
}

void RemoveListedFiles() {
    for (ListedFile& file : g_listed) {
        int listed = kListed;
        if (file.state.compare_exchange_strong(listed, kTaken)) RemoveIfStillOurs(file);
    }
}

std::atomic<bool> g_lineOpen{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads it");

// Async-signal-safe: one write(2).
void EndOpenLine() {
    if (g_lineOpen.exchange(false) && write(STDERR_FILENO, "\n", 1) < 0) return;
}

void RemoveFilesAndEnd(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    RemoveListedFiles();
    EndOpenLine();
    if (IsOwnFault(signal, info)) {
        GiveBackFault(signal);
        errno = savedErrno;
        return;
    }
    EndBy(signal);
    errno = savedErrno;
}

}  // namespace

void PvStopOnSignals(void) {
    static bool asked = false;
    if (asked) return;
    asked = true;
    struct sigaction action = {};
    action.sa_sigaction = OnStopSignal;
    // No SA_RESTART: a blocked read or write comes back and sees the stop.
    action.sa_flags = SA_SIGINFO;
    action.sa_mask = StopSignalSet();
    ForEachStopSignal([&action](int signal) { Replace(signal, action); });
    for (int signal : kIgnoredSignals) Replace(signal, Ignoring());
}

bool PvStopRequested(void) { return g_stopSignal != 0; }

void PvEndByStopSignal(void) {
    // Held back while the actions change, so that none slips in between the
    // look at what came and the end: one that comes meanwhile is delivered
    // with the action it had before, once they are let through again.
    const sigset_t stops = StopSignalSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &stops, &before);
    ForEachStopSignal(Restore);
    for (int signal : kIgnoredSignals) Restore(signal);
    const int signal = g_stopSignal;
    if (signal != 0) {
        // Ending by SIGQUIT or SIGXCPU would dump core: nothing is left to
        // look at once the clean-up has run.
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
        raise(signal);
        sigdelset(&before, signal);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void PvChildSignalDefaults(sigset_t* set) {
    sigemptyset(set);
    for (int signal : kIgnoredSignals)
        if (g_replaced[signal]) sigaddset(set, signal);
}

void PvStopForwardingTo(pid_t child) {
    if (g_child == child) g_child = 0;
}

void PvForwardSignalsTo(pid_t child) {
    g_child = child;
    // The handler only interrupts this thread: once g_child is set it passes
    // signals on itself, and what came before is passed on here.
    const int missed = g_unforwarded;
    g_unforwarded = 0;
    if (missed != 0) kill(child, missed);
}

void PvRemoveFilesOnSignals(void) {
    if (g_removesFiles) return;
    g_removesFiles = true;
    struct sigaction action = {};
    action.sa_sigaction = RemoveFilesAndEnd;
    action.sa_flags = SA_SIGINFO;
    // One handler at a time: a second signal meanwhile waits, and finds the
    // default action the first one set.
    action.sa_mask = StopSignalSet();
    sigaddset(&action.sa_mask, SIGPIPE);
    ForEachStopSignal([&action](int signal) { Replace(signal, action); });
    Replace(SIGPIPE, action);
    // A write past a file-size limit fails and is reported, rather than
    // ending the program silently with a file (a store's log) half written.
    Replace(SIGXFSZ, Ignoring());
}

int PvRemoveOnSignal(LPCSTR path, const PvFileId* made) {
    const size_t length = std::strlen(path);
    if (length >= PATH_MAX) return -1;
    for (int ticket = 0; ticket < PV_MAX_FILES_REMOVED_ON_SIGNAL; ++ticket) {
        ListedFile& file = g_listed[ticket];
        int free = kFree;
        if (!file.state.compare_exchange_strong(free, kFilling)) continue;
        std::memcpy(file.path, path, length + 1);
        file.known = made != nullptr;
        file.device = made ? static_cast<dev_t>(made->volume) : 0;
        file.inode = made ? static_cast<ino_t>(made->index) : 0;
        file.state.store(kListed);
        return ticket;
    }
    return -1;
}

void PvRecordOnSignal(int ticket, const PvFileId& made) {
    if (ticket < 0 || ticket >= PV_MAX_FILES_REMOVED_ON_SIGNAL) return;
    ListedFile& file = g_listed[ticket];
    // A handler meanwhile finds the slot filling and leaves the file.
    int listed = kListed;
    if (!file.state.compare_exchange_strong(listed, kFilling)) return;
    file.device = static_cast<dev_t>(made.volume);
    file.inode = static_cast<ino_t>(made.index);
    file.known = true;
    file.state.store(kListed);
}

void PvKeepOnSignal(int ticket) {
    if (ticket < 0 || ticket >= PV_MAX_FILES_REMOVED_ON_SIGNAL) return;
    int listed = kListed;
    // Taken by a handler already: the program is ending, the slot stays so.
    g_listed[ticket].state.compare_exchange_strong(listed, kFree);
}

void PvEndLineOnSignal(bool open) { g_lineOpen = open; }
