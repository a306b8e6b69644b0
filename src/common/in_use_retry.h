// Waiting out another program that holds a file for a moment. A virus
// scanner opens each new file, a new program above all, without sharing it
// while it looks; Windows then refuses to start, open or delete the file as
// "in use". Such a call is tried again for a few seconds, with growing
// pauses, before its failure is reported.
#pragma once

#include "platform/types.h"

class CInUseRetry {
public:
    typedef void (*PauseFunction)(DWORD milliseconds);

    // `pause` waits; the system's Sleep unless a test counts the waits.
    explicit CInUseRetry(PauseFunction pause = nullptr);

    // Whether `error` says that another program holds the file.
    static bool IsInUse(DWORD error);

    // Waits before the next attempt; false, without waiting, once the time
    // for attempts is spent.
    bool Pause();

    DWORD Waited() const { return m_waited; }

private:
    PauseFunction m_pause;
    DWORD m_next;
    DWORD m_waited = 0;
};
