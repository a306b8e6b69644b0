// The tests' fault seam of the Linux platform (platform_faults.h); built only
// into test programs, never into the platform library.
#include "platform/linux/platform_faults.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct FaultName {
    const char* name;
    int number;
    unsigned kind;
};

const FaultName kFaults[] = {
    {"ENOSPC", ENOSPC, PV_FAULT_NO_SPACE},       {"ENOMEM", ENOMEM, PV_FAULT_NO_MEMORY},
    {"EMFILE", EMFILE, PV_FAULT_TOO_MANY_FILES}, {"EBUSY", EBUSY, PV_FAULT_BUSY},
    {"ETXTBSY", ETXTBSY, PV_FAULT_TEXT_BUSY},    {"EACCES", EACCES, PV_FAULT_DENIED},
    {"EINTR", EINTR, PV_FAULT_INTERRUPTED},
};

// What PAGEVINE_PLATFORM_FAULT asks for: the call to fail (counted from 1
// among those that can meet the error) and the error; none when unset.
struct Plan {
    long failAt = 0;
    const FaultName* fault = nullptr;
};

Plan ReadPlan() {
    Plan plan;
    const char* text = std::getenv("PAGEVINE_PLATFORM_FAULT");
    if (text == nullptr || *text == '\0') return plan;
    char* rest = nullptr;
    plan.failAt = std::strtol(text, &rest, 10);
    if (*rest == ':') ++rest;
    for (const FaultName& fault : kFaults)
        if (std::strcmp(rest, fault.name) == 0) plan.fault = &fault;
    if (plan.fault == nullptr) plan.failAt = 0;
    return plan;
}

const Plan& ThePlan() {
    static const Plan plan = ReadPlan();
    return plan;
}

std::atomic<long> g_counted{0};

// Written with the system calls themselves, which no seam counts.
void Log(const std::string& line) {
    const char* path = std::getenv("PAGEVINE_PLATFORM_FAULT_LOG");
    if (path == nullptr || *path == '\0') return;
    const int savedErrno = errno;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (write(fd, line.data(), line.size()) < 0) {}
        close(fd);
    }
    errno = savedErrno;
}

void LogCount() { Log("counted " + std::to_string(g_counted.load()) + "\n"); }

}  // namespace

int PvPlatformFault(const char* call, unsigned kinds) {
    const Plan& plan = ThePlan();
    if (plan.fault == nullptr || !(kinds & plan.fault->kind)) return 0;
    static const bool countLogged = std::atexit(LogCount) == 0;
    (void)countLogged;
    if (++g_counted != plan.failAt) return 0;
    Log(std::string("failed ") + call + " " + plan.fault->name + "\n");
    return plan.fault->number;
}
