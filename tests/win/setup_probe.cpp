// A stand-in for the payload's setup.exe in the Wine tests of the installer.
// It writes what it finds to a report outside the extraction folder: its
// current folder, its command line and every file beside it with the three
// time stamps in local time, then copies those files out so the test can
// compare them byte for byte. Environment (the installer passes its own on):
//   PV_PROBE_REPORT  the report file (required)
//   PV_PROBE_COPY    folder to copy the files into (optional)
//   PV_PROBE_HOLD    a file to wait for before ending, so a test can start a
//                    second installer meanwhile (optional)
//   PV_PROBE_EXIT    the exit code (optional, default 0)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

const DWORD kHoldLimitMs = 120000;
const DWORD kHoldStepMs = 50;

std::string Environment(const char* name) {
    char buffer[MAX_PATH * 4] = {};
    DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return std::string();
    return std::string(buffer, length);
}

// Local time the way the installer meant it: the stored UTC time shifted by
// the current time-zone offset.
std::string LocalStamp(const FILETIME& utc) {
    FILETIME local;
    SYSTEMTIME parts;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &parts)) return "invalid";
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", parts.wYear, parts.wMonth, parts.wDay,
                  parts.wHour, parts.wMinute, parts.wSecond, parts.wMilliseconds);
    return text;
}

struct SeenFile {
    std::string name;
    unsigned long long size;
    std::string created, written, accessed;
};

// Listed before anything reads the files, so the access times are still
// those the installer set.
std::vector<SeenFile> ListFolder() {
    std::vector<SeenFile> files;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA("*", &data);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        SeenFile file;
        file.name = data.cFileName;
        file.size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        file.created = LocalStamp(data.ftCreationTime);
        file.written = LocalStamp(data.ftLastWriteTime);
        file.accessed = LocalStamp(data.ftLastAccessTime);
        files.push_back(file);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return files;
}

bool WriteReport(const std::string& path, const std::vector<SeenFile>& files) {
    char folder[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof folder, folder);
    char module[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, module, sizeof module);
    // Written under another name and renamed, so a test that waits for the
    // report never reads half of it.
    const std::string partial = path + ".partial";
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out) return false;
    std::fprintf(out, "folder=%s\n", folder);
    std::fprintf(out, "module=%s\n", module);
    std::fprintf(out, "command_line=[%s]\n", GetCommandLineA());
    for (const SeenFile& file : files)
        std::fprintf(out, "file=%s size=%llu created=%s written=%s accessed=%s\n", file.name.c_str(), file.size,
                     file.created.c_str(), file.written.c_str(), file.accessed.c_str());
    bool ok = std::fclose(out) == 0;
    return ok && MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void CopyFiles(const std::string& target, const std::vector<SeenFile>& files) {
    std::string folder = target;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    for (const SeenFile& file : files) CopyFileA(file.name.c_str(), (folder + file.name).c_str(), FALSE);
}

void WaitForFile(const std::string& path) {
    for (DWORD waited = 0; waited < kHoldLimitMs; waited += kHoldStepMs) {
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
        Sleep(kHoldStepMs);
    }
}

}  // namespace

int main() {
    const std::string report = Environment("PV_PROBE_REPORT");
    if (report.empty()) return 3;
    const std::vector<SeenFile> files = ListFolder();
    const std::string copy = Environment("PV_PROBE_COPY");
    // Copied before the report appears: a test that sees the report may
    // compare the copies at once.
    if (!copy.empty()) CopyFiles(copy, files);
    if (!WriteReport(report, files)) return 4;
    const std::string hold = Environment("PV_PROBE_HOLD");
    if (!hold.empty()) WaitForFile(hold);
    const std::string exitCode = Environment("PV_PROBE_EXIT");
    return exitCode.empty() ? 0 : std::atoi(exitCode.c_str());
}
