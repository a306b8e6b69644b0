// Stopping a run on every signal whose default action ends the program, for
// a program that asks for it (PvStopOnSignals). The handler only notes the
// signal and passes it on to a running child; the program itself stops
// because its progress calls then fail, so it leaves through the same path
// as any failed run and its clean-up runs. What the program does after a
// stop (its messages, how it ends) is its own choice; PvEndByStopSignal ends
// it by the signal, the way an interrupted program ends.
//
// SIGPIPE and SIGXFSZ are ignored instead: they come from the program's own
// writes (to a closed standard error, past a file-size limit), which then
// fail with EPIPE and EFBIG and are reported like any failed write.
#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>

#include "platform/linux/handles.h"

namespace {

// The first stop signal, 0 while none came.
volatile sig_atomic_t g_stopSignal = 0;
// The child being waited for, 0 when there is none.
volatile sig_atomic_t g_child = 0;
// A signal that came while there was no child to pass it on to.
volatile sig_atomic_t g_unforwarded = 0;

// The signals that end a program by default and can be caught, but for the
// real-time ones (added at run time) and the two that are ignored.
const int kStopSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                            SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM,
                            SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
const int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// What each signal did before PvStopOnSignals changed it, and whether it did.
struct sigaction g_previous[NSIG];
bool g_replaced[NSIG] = {};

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

void OnStopSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    if (IsOwnFault(signal, info)) {
        // The faulting instruction runs again on return and meets the action
        // the program had before (the default one, or a sanitizer's report).
        sigaction(signal, &g_previous[signal], nullptr);
        g_replaced[signal] = false;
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

// A program started with a signal ignored (a script's background job) is
// meant to ignore it.
bool IgnoredAtStart(int signal) {
    struct sigaction old;
    return sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void Replace(int signal, const struct sigaction& action) {
    if (IgnoredAtStart(signal)) return;
    g_replaced[signal] = sigaction(signal, &action, &g_previous[signal]) == 0;
}

void Restore(int signal) {
    if (g_replaced[signal]) sigaction(signal, &g_previous[signal], nullptr);
    g_replaced[signal] = false;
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
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signal : kIgnoredSignals) Replace(signal, ignore);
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
