// The installer's output files written behind it on a thread: the bytes and
// their order must be what plain writes give, and a write that fails on the
// thread must fail the next WriteFile and the CloseHandle of that file.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/sfx_archive.h"
#include "common/binary_file.h"
#include "extract_folder/extract_folder.h"
#include "platform/linux/handles.h"
#include "resources/string_table.h"
#include "support/test_support.h"

namespace {

const uint32_t kBlock = 128 << 10;

class WriteBehind : public ::testing::Test {
protected:
    void SetUp() override { PvWriteBehind(true); }
    void TearDown() override {
        PvWriteBehind(false);
        if (m_mounted) umount2(m_disk.c_str(), MNT_DETACH);
    }

    // A tmpfs of `kib` KiB; false (the test skips) where none can be mounted.
    bool MountSmallDisk(int kib) {
        m_disk = m_dir / "disk";
        fs::create_directories(m_disk);
        if (geteuid() != 0) return false;
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0700";
        m_mounted = mount("tmpfs", m_disk.c_str(), "tmpfs", 0, options.c_str()) == 0;
        return m_mounted;
    }

    TempDir m_dir;
    fs::path m_disk;
    bool m_mounted = false;
};

TEST_F(WriteBehind, FilesHoldEveryByteInOrderOnceClosed) {
    struct Case {
        const char* what;
        size_t size;
        uint32_t piece;  // the size of each WriteFile
    } cases[] = {
        {"nothing", 0, kBlock},
        {"one byte", 1, kBlock},
        {"one block, written at once without the thread", kBlock, kBlock},
        {"a block and a byte", kBlock + 1, kBlock},
        {"many blocks", 7 * kBlock + 17, kBlock},
        {"small pieces", 3 * kBlock + 5, 4096},
        {"pieces larger than a block, taken a block at a time", 5 * kBlock + 3, 300000},
        {"odd pieces across block edges", 2 * kBlock + 99, 99991},
    };
    for (const Case& c : cases) {
        const std::string data = SampleData(c.size, false, static_cast<uint32_t>(c.size));
        const fs::path path = m_dir / "out.bin";
        CBinaryFile file;
        ASSERT_TRUE(file.Open(path.string(), CBinaryFile::kCreateWrite)) << c.what;
        for (size_t at = 0; at < data.size(); at += c.piece)
            ASSERT_TRUE(file.Write(data.data() + at, std::min<size_t>(c.piece, data.size() - at))) << c.what;
        ASSERT_TRUE(file.Close()) << c.what;
        EXPECT_TRUE(ReadBytes(path) == data) << c.what;
    }
}

TEST_F(WriteBehind, SeekingAndSizeWaitForTheWritesBefore) {
    const fs::path path = m_dir / "out.bin";
    const std::string first = SampleData(3 * kBlock, false, 3), patch(1000, 'p');
    CBinaryFile file;
    ASSERT_TRUE(file.Open(path.string(), CBinaryFile::kCreateWrite));
    for (uint32_t at = 0; at < first.size(); at += kBlock) ASSERT_TRUE(file.Write(first.data() + at, kBlock));
    uint64_t length = 0;
    ASSERT_TRUE(file.Length(length));
    EXPECT_EQ(length, first.size());
    ASSERT_TRUE(file.Seek(kBlock + 10));
    ASSERT_TRUE(file.Write(patch.data(), static_cast<uint32_t>(patch.size())));
    ASSERT_TRUE(file.Close());
    std::string expected = first;
    expected.replace(kBlock + 10, patch.size(), patch);
    EXPECT_TRUE(ReadBytes(path) == expected);
}

TEST_F(WriteBehind, AFailedWriteFailsTheNextWriteOrTheClose) {
    if (!MountSmallDisk(192)) GTEST_SKIP() << "needs root and a tmpfs to fill a disk";
    // The first block is written at once; the second goes to the thread and
    // fills the 192 KiB disk there.
    struct Case {
        const char* what;
        int blocks;
        int failingWrite;  // the WriteFile that reports the failure, 0 for the close
    } cases[] = {
        {"the last block fails: only the close can tell", 2, 0},
        {"a block fails: the next write tells", 3, 3},
    };
    const std::string block(kBlock, 'x');
    for (const Case& c : cases) {
        const std::string path = (m_disk / "full.bin").string();
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.what;
        int failed = 0;
        DWORD error = ERROR_SUCCESS;
        for (int i = 1; i <= c.blocks && failed == 0; ++i) {
            DWORD written = 0;
            if (!WriteFile(file, block.data(), kBlock, &written, nullptr)) failed = i, error = GetLastError();
            else EXPECT_EQ(written, kBlock) << c.what;
        }
        EXPECT_EQ(failed, c.failingWrite) << c.what;
        if (failed != 0) {
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_DISK_FULL)) << c.what;
        }
        // The close reports the failure too, whether a write told it or not.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CloseHandle(file)) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL)) << c.what;
        fs::remove(path);
    }
}

TEST_F(WriteBehind, ExtractionNamesTheFileWhoseLastBlockFailed) {
    if (!MountSmallDisk(192)) GTEST_SKIP() << "needs root and a tmpfs to fill a disk";
    // 200 KiB inflate to a full block and then 72 KiB, which the thread
    // cannot write: no WriteFile fails, only the close.
    ArchiveBuilder builder;
    builder.Add("setup.exe", "#!/bin/sh\n").Add("big.bin", std::string(200 << 10, 'a'));
    const fs::path archivePath = m_dir / "installer";
    WriteBytes(archivePath, builder.Build());
    CSfxArchive archive(archivePath.string(), SFX_FORMAT_VERSION);
    CExtractFolder folder;
    std::string errorText;
    ASSERT_TRUE(folder.Create(m_disk.string(), errorText, 1)) << errorText;
    EXPECT_FALSE(archive.ExtractAll(folder, errorText));
    EXPECT_EQ(errorText, FormatText(IDS_CREATE_FILE_FAILED, (m_disk / "Pagevine10" / "big.bin").string()));
}

}  // namespace
