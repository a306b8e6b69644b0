#include "progress.h"

#include <chrono>

#include "platform/platform.h"

namespace {

// A few lines a second: readable, and no cost beside a clock read per block.
const double kInterval = 0.25;
// What a terminal that does not tell its width most likely has.
const size_t kUsualWidth = 80;

std::string Bytes(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

std::string Duration(double seconds) {
    const unsigned long long whole = static_cast<unsigned long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
    else std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    return text;
}

}  // namespace

double CProgress::SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

size_t CProgress::TerminalWidth() {
    const int width = PvStderrTerminalWidth();
    return width > 0 ? static_cast<size_t>(width) : kUsualWidth;
}

CProgress::CProgress(std::FILE* out, const char* doing, uint64_t total, Clock clock, size_t width)
    : m_out(out), m_doing(doing), m_total(total), m_clock(clock), m_width(width) {
    m_start = m_out ? m_clock() : 0;
    m_next = m_start + kInterval;
}

CProgress::~CProgress() {
    if (!m_open) return;
    std::fputc('\n', m_out);
    std::fflush(m_out);
    PvEndLineOnSignal(false);
}

std::string CProgress::Line(const char* doing, uint64_t done, uint64_t total, double seconds, size_t width) {
    const unsigned percent = total ? static_cast<unsigned>(done * 100.0 / total) : 100;
    const std::string counts =
        Bytes(double(done)) + " of " + Bytes(double(total)) + " (" + std::to_string(percent) + " %)";
    const double rate = seconds > 0 ? done / seconds : 0;
    const std::string speed = rate > 0 ? ", " + Bytes(rate) + "/s" : std::string();
    const std::string time = done >= total ? ", done in " + Duration(seconds)
                             : rate > 0    ? ", " + Duration((total - done) / rate) + " left"
                                           : std::string();
    const std::string named = std::string(doing) + " " + counts;
    // The last column is left free: a cursor in it wraps on some terminals.
    for (const std::string& line : {named + speed + time, named + speed, named, counts})
        if (width == 0 || line.size() < width) return line;
    std::string cut = counts.substr(0, width - 1);
    return cut.erase(cut.find_last_not_of(' ') + 1);
}

void CProgress::Update() {
    const double now = m_clock();
    if (now < m_next) return;
    m_next = now + kInterval;
    Show(Line(m_doing, m_done, m_total, now - m_start, m_width));
}

void CProgress::Finish() {
    if (!m_open) return;
    const std::string line = Line(m_doing, m_done, m_total, m_clock() - m_start, m_width);
    if (line != m_shownLine) Show(line);
    std::fputc('\n', m_out);
    std::fflush(m_out);
    PvEndLineOnSignal(false);
    m_open = false;
}

// Spaces over what a longer line before left on the screen.
void CProgress::Show(const std::string& line) {
    const size_t width = line.size();
    std::fprintf(m_out, "\r%s%*s", line.c_str(), int(m_shownWidth > width ? m_shownWidth - width : 0), "");
    std::fflush(m_out);
    // What is on the screen: this line, or a longer one it was padded to.
    if (width > m_shownWidth) m_shownWidth = width;
    m_shownLine = line;
    m_open = true;
    PvEndLineOnSignal(true);
}
