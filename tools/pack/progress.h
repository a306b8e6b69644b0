// One line on standard error that tells how far long work has come: bytes
// done of the total, the rate and the time left. It is rewritten in place
// ('\r') a few times a second, however often work is added, and only from
// the thread that adds it; work done within the first interval shows
// nothing at all, so quick runs and builds stay quiet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CProgress {
public:
    // Seconds from any fixed point.
    typedef double (*Clock)();
    static double SteadySeconds();

    // `out` null: shows nothing. `doing` names the work ("packing").
    CProgress(std::FILE* out, const char* doing, uint64_t total, Clock clock = SteadySeconds);
    // A line left open (a failure ended the work) is ended, so that the
    // message that follows starts a line of its own.
    ~CProgress();
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    void Add(uint64_t bytes) {
        m_done += bytes;
        if (m_out) Update();
    }
    // The last figures and the end of the line, when a line was shown.
    void Finish();

    // The line as shown after `seconds` with `done` bytes of `total`.
    static std::string Line(const char* doing, uint64_t done, uint64_t total, double seconds);

private:
    void Update();
    void Show(const std::string& line);

    std::FILE* m_out;
    const char* m_doing;
    uint64_t m_total;
    uint64_t m_done = 0;
    Clock m_clock;
    double m_start;
    double m_next;            // when the line may next be drawn
    std::string m_shownLine;
    size_t m_shownWidth = 0;  // of the line on screen; 0 when none was drawn
    bool m_open = false;
};
