// The Linux file and path calls where they differ from a plain POSIX call:
// what replacing a file leaves, and paths longer than Windows' fixed buffers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "common/path_util.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0700 & ~mask;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = getenv(name)) m_old = old, m_had = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_had) setenv(m_name, m_old.c_str(), 1);
        else unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

}  // namespace

// CREATE_ALWAYS on an existing file gives it what a new file gets: a stale
// file of any mode comes out like a fresh one, emptied.
TEST(LinuxFiles, CreateAlwaysGivesAReplacedFileANewFilesMode) {
    TempDir dir;
    for (mode_t stale : {mode_t(0644), mode_t(0600), mode_t(0777), mode_t(0000), mode_t(04755)}) {
        const fs::path path = dir / "file";
        WriteBytes(path, "stale content");
        ASSERT_EQ(chmod(path.c_str(), stale), 0);
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << std::oct << stale;
        CloseHandle(file);
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, NewFileMode()) << std::oct << stale;
        EXPECT_EQ(info.st_size, 0) << std::oct << stale;
    }
}

// Other ways of opening leave an existing file's mode alone, and so does
// CREATE_ALWAYS on what is no plain file.
TEST(LinuxFiles, OtherOpensKeepTheMode) {
    TempDir dir;
    const fs::path path = dir / "file";
    for (DWORD disposition : {DWORD(OPEN_EXISTING), DWORD(OPEN_ALWAYS), DWORD(TRUNCATE_EXISTING)}) {
        WriteBytes(path, "content");
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << disposition;
        CloseHandle(file);
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u) << disposition;
    }
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0640), 0);
    HANDLE file = CreateFileA(fifo.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    struct stat info;
    ASSERT_EQ(stat(fifo.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The temporary folder is read whole at any length Linux allows.
TEST(LinuxPaths, TemporaryFolderIsNeverCut) {
    for (size_t length : {size_t(1), size_t(258), size_t(259), size_t(260), size_t(261), size_t(1000), size_t(4000)}) {
        const std::string folder = "/" + std::string(length, 't');
        ScopedEnv tmpdir("TMPDIR", folder);
        EXPECT_EQ(SystemTempFolder(), folder + "/") << length;
    }
}

TEST(LinuxPaths, OwnModuleFileIsTheRunningProgram) {
    EXPECT_EQ(fs::path(OwnModuleFileName()), fs::read_symlink("/proc/self/exe"));
}
