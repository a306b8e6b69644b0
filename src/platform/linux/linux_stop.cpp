// Stopping the installer on SIGINT, SIGTERM and SIGHUP. The handler only
// notes the signal and passes it on to a running child; the program itself
// stops because its file calls then fail, so it leaves through the same
// path as any failed run and its clean-up runs. At exit the program ends by
// the signal it got, the way an interrupted program ends, so a calling shell
// or script learns that the run was interrupted rather than done.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/linux/handles.h"

namespace {

// The first stop signal, 0 while none came.
volatile sig_atomic_t g_stopSignal = 0;
// The child being waited for, 0 when there is none.
volatile sig_atomic_t g_child = 0;
// A signal that came while there was no child to pass it on to.
volatile sig_atomic_t g_unforwarded = 0;

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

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

void EndByStopSignal() {
    const int signal = g_stopSignal;
    if (signal == 0) return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

}  // namespace

void PvStopOnSignals() {
    struct sigaction action = {};
    action.sa_sigaction = OnStopSignal;
    // No SA_RESTART: a blocked read or write comes back and sees the stop.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kStopSignals) {
        struct sigaction old;
        // A program started with the signal ignored (a script's background
        // job) is meant to ignore it.
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    atexit(EndByStopSignal);
}

bool PvStopRequested() { return g_stopSignal != 0; }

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
