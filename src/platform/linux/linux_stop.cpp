// Stopping a run on SIGINT, SIGTERM and SIGHUP, for a program that asks for
// it (PvStopOnSignals). The handler only notes the signal and passes it on
// to a running child; the program itself stops because its progress calls
// then fail, so it leaves through the same path as any failed run and its
// clean-up runs. What the program does after a stop (its messages, how it
// ends) is its own choice; PvEndByStopSignal ends it by the signal, the way
// an interrupted program ends.
#include <errno.h>
#include <signal.h>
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

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
const size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// What each stop signal did before the handler took it, and whether it did.
struct sigaction g_previous[kStopSignalCount];
bool g_replaced[kStopSignalCount] = {};

void OnStopSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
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

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kStopSignals) sigaddset(&set, signal);
    return set;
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
    for (size_t i = 0; i < kStopSignalCount; ++i) {
        struct sigaction old;
        // A program started with the signal ignored (a script's background
        // job) is meant to ignore it.
        if (sigaction(kStopSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        g_replaced[i] = sigaction(kStopSignals[i], &action, &g_previous[i]) == 0;
    }
}

bool PvStopRequested(void) { return g_stopSignal != 0; }

void PvEndByStopSignal(void) {
    // Held back while the actions change, so that none slips in between the
    // look at what came and the end: one that comes meanwhile is delivered
    // with the action it had before, once they are let through again.
    const sigset_t stops = StopSignalSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &stops, &before);
    for (size_t i = 0; i < kStopSignalCount; ++i) {
        if (g_replaced[i]) sigaction(kStopSignals[i], &g_previous[i], nullptr);
        g_replaced[i] = false;
    }
    const int signal = g_stopSignal;
    if (signal != 0) {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
        raise(signal);
        sigdelset(&before, signal);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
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
