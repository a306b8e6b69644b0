// The Linux file and path calls where they differ from a plain POSIX call:
// what replacing a file leaves, and paths longer than Windows' fixed buffers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "common/binary_file.h"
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

// Runs `call` in a child process (as `user` when not -1) and returns its
// exit code, or -1 when it had not ended after five seconds (it is killed):
// a call that hangs fails the test instead of stopping it.
int InChild(const std::function<int()>& call, long user = -1) {
    pid_t pid = fork();
    if (pid == 0) {
        if (user >= 0 && (setgid(static_cast<gid_t>(user)) != 0 || setuid(static_cast<uid_t>(user)) != 0)) _exit(125);
        _exit(call());
    }
    for (int waited = 0; waited < 500; ++waited) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// 0 when CreateFileA refused with ERROR_ACCESS_DENIED, 1 when it opened, 2
// when it failed with another error.
int RefusedAsDenied(const fs::path& path, DWORD disposition) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return 1;
    }
    return GetLastError() == ERROR_ACCESS_DENIED ? 0 : 2;
}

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

// As on Windows, the dispositions that may create a file tell whether they
// found one instead, so that the installer empties only a file it found.
TEST(LinuxFiles, CreatingDispositionsTellAFileFound) {
    TempDir dir;
    const struct {
        const char* what;
        DWORD disposition;
        bool exists;
        DWORD lastError;
    } cases[] = {
        {"OPEN_ALWAYS, new", OPEN_ALWAYS, false, ERROR_SUCCESS},
        {"OPEN_ALWAYS, found", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {"CREATE_ALWAYS, new", CREATE_ALWAYS, false, ERROR_SUCCESS},
        {"CREATE_ALWAYS, found", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {"OPEN_EXISTING", OPEN_EXISTING, true, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / "file";
        fs::remove(path);
        if (c.exists) WriteBytes(path, "there");
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(GetLastError(), c.lastError) << c.what;
        CloseHandle(file);
    }
}

// Truncating an empty file changes nothing in it but costs a disk flush on
// close (ext4) and a wait on a later unlink: an empty file is left as it is,
// its times included; one with bytes is emptied.
TEST(LinuxFiles, EmptyAsNewTruncatesOnlyAFileWithBytes) {
    TempDir dir;
    for (const std::string content : {std::string(), std::string("stale bytes")}) {
        const fs::path path = dir / "file";
        WriteBytes(path, content);
        ASSERT_EQ(chmod(path.c_str(), NewFileMode()), 0);
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        CBinaryFile file;
        ASSERT_TRUE(file.Open(path.string(), CBinaryFile::kOpenWrite));
        EXPECT_TRUE(file.Found());
        ASSERT_TRUE(file.EmptyAsNew());
        file.Close();
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_size, 0) << content;
        EXPECT_EQ(info.st_mtim.tv_sec == 1000000000, content.empty()) << "truncated: " << content;
    }
}

// A folder opened as Windows opens one (FILE_FLAG_BACKUP_SEMANTICS); with
// FILE_FLAG_OPEN_REPARSE_POINT a link is opened as itself, never followed.
TEST(LinuxFiles, FoldersOpenWithBackupSemanticsAndLinksAsThemselves) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "link");
    const DWORD kNoLink = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    const DWORD kRefused = 0;
    const struct {
        const char* what;
        const char* name;
        DWORD flags;
        DWORD attributes;  // what the handle stands for; kRefused: no handle
    } cases[] = {
        {"a folder", "folder", FILE_FLAG_BACKUP_SEMANTICS, FILE_ATTRIBUTE_DIRECTORY},
        {"a folder, links not followed", "folder", kNoLink, FILE_ATTRIBUTE_DIRECTORY},
        {"a link to a folder, followed", "link", FILE_FLAG_BACKUP_SEMANTICS, FILE_ATTRIBUTE_DIRECTORY},
        {"a link to a folder, not followed", "link", kNoLink, FILE_ATTRIBUTE_REPARSE_POINT},
        {"a folder as a file", "folder", FILE_ATTRIBUTE_NORMAL, kRefused},
    };
    for (const auto& c : cases) {
        HANDLE folder = CreateFileA((dir / c.name).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, c.flags, nullptr);
        DWORD attributes = kRefused;
        BY_HANDLE_FILE_INFORMATION info;
        if (folder != INVALID_HANDLE_VALUE && GetFileInformationByHandle(folder, &info)) attributes = info.dwFileAttributes;
        EXPECT_EQ(attributes, c.attributes) << c.what;
        if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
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

// A disposition that may create or empty a file writes where the name is:
// never through a link into what it points at (a file the caller may not
// even own), never into a pipe or device left under that name, and never
// waiting for a pipe's other end. Refused with ERROR_ACCESS_DENIED, and what
// was planted, and what it points at, are left as they were.
TEST(LinuxFiles, WritingDispositionsRefuseLinksPipesAndDevices) {
    const struct {
        const char* what;
        bool needsRoot;
        std::function<void(const fs::path& name, const fs::path& target)> plant;
    } plants[] = {
        {"a link to a file", false,
         [](const fs::path& name, const fs::path& target) { fs::create_symlink(target, name); }},
        {"a dangling link", false,
         [](const fs::path& name, const fs::path& target) { fs::create_symlink(target.string() + ".new", name); }},
        {"a pipe nobody reads", false,
         [](const fs::path& name, const fs::path&) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); }},
        {"the null device", true,
         [](const fs::path& name, const fs::path&) {
             ASSERT_EQ(mknod(name.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
         }},
    };
    for (DWORD disposition : {DWORD(CREATE_ALWAYS), DWORD(OPEN_ALWAYS), DWORD(TRUNCATE_EXISTING)}) {
        for (const auto& p : plants) {
            if (p.needsRoot && geteuid() != 0) continue;
            TempDir dir;
            const fs::path target = dir / "target", name = dir / "entry";
            WriteBytes(target, "the administrator's own");
            ASSERT_EQ(chmod(target.c_str(), 0600), 0);
            p.plant(name, target);
            const auto before = fs::symlink_status(name);
            EXPECT_EQ(InChild([&] { return RefusedAsDenied(name, disposition); }), 0)
                << p.what << ", disposition " << disposition;
            EXPECT_EQ(ReadBytes(target), "the administrator's own") << p.what << ", disposition " << disposition;
            EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write) << p.what;
            EXPECT_FALSE(fs::exists(target.string() + ".new")) << p.what << ": nothing made behind the link";
            EXPECT_EQ(fs::symlink_status(name).type(), before.type()) << p.what;
        }
    }
}

// Reading still goes through a link, as on Windows.
TEST(LinuxFiles, OpenExistingFollowsALink) {
    TempDir dir;
    WriteBytes(dir / "target", "read me");
    fs::create_symlink(dir / "target", dir / "link");
    CBinaryFile file;
    ASSERT_TRUE(file.Open((dir / "link").string(), CBinaryFile::kReadShared));
    char buffer[7] = {};
    EXPECT_TRUE(file.ReadExact(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer, sizeof buffer), "read me");
}

// CREATE_ALWAYS empties a file only once it has accepted it: a file whose
// mode it cannot reset (another user's, writable by all) is refused whole.
TEST(LinuxFiles, CreateAlwaysNeverEmptiesAFileItRefuses) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    const fs::path path = dir / "file";
    WriteBytes(path, "not yours to empty");
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const int result = InChild(
        [&] {
            HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
            if (file == INVALID_HANDLE_VALUE) return 0;
            CloseHandle(file);
            return 1;
        },
        65534);
    EXPECT_EQ(result, 0) << "refused";
    EXPECT_EQ(ReadBytes(path), "not yours to empty");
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
