// One line on standard error that tells how far long work has come: bytes
// done of the total, the rate and the time left. It is rewritten in place
// ('\r') a few times a second, however often work is added, and only from
// the thread that adds it; work done within the first interval shows
// nothing at all, so quick runs and builds stay quiet. The line stays within
// the terminal's width: one that wraps would leave a row behind at each redraw.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CProgress {
public:
    // Seconds from any fixed point.
    typedef double (*Clock)();
    static double SteadySeconds();

    // The columns of standard error's terminal, or 80 when it does not say.
    static size_t TerminalWidth();

    // `out` null: shows nothing. `doing` names the work ("packing"); `width`,
    // the columns the line may take.
    CProgress(std::FILE* out, const char* doing, uint64_t total, Clock clock = SteadySeconds,
              size_t width = TerminalWidth());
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

    // The line as shown after `seconds` with `done` bytes of `total`, in
    // fewer than `width` columns (0: any): the time left and the rate go
    // first, then the name of the work, then the end of the byte counts.
    static std::string Line(const char* doing, uint64_t done, uint64_t total, double seconds, size_t width = 0);

private:
    void Update();
    void Show(const std::string& line);

    std::FILE* m_out;
    const char* m_doing;
    uint64_t m_total;
    uint64_t m_done = 0;
    Clock m_clock;
    size_t m_width;
    double m_start;
    double m_next;            // when the line may next be drawn
    std::string m_shownLine;
    size_t m_shownWidth = 0;  // of the line on screen; 0 when none was drawn
    bool m_open = false;
};
