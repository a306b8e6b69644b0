// Reading a file through the platform's ReadFile in small pieces while it
// reads ahead in large ones: the bytes, the position after seeks and the
// end of the file must be exactly what plain reads would give.
#include <gtest/gtest.h>

#include "common/binary_file.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace {

class ReadAhead : public ::testing::Test {
protected:
    void SetUp() override {
        m_data = SampleData(300000, false, 11);
        WriteBytes(m_dir / "data.bin", m_data);
        ASSERT_TRUE(m_file.Open((m_dir / "data.bin").string(), CBinaryFile::kReadShared));
    }
    std::string Read(uint32_t size) {
        std::string out(size, '\0');
        uint32_t got = 0;
        EXPECT_TRUE(m_file.Read(&out[0], size, got));
        out.resize(got);
        return out;
    }

    TempDir m_dir;
    std::string m_data;
    CBinaryFile m_file;
};

TEST_F(ReadAhead, SmallReadsGiveTheFileInOrder) {
    std::string all;
    for (std::string piece = Read(4096); !piece.empty(); piece = Read(4096)) all += piece;
    EXPECT_TRUE(all == m_data);
    EXPECT_EQ(Read(4096), "");
}

TEST_F(ReadAhead, ReadsAreShortOnlyAtTheEnd) {
    // Across read-ahead pieces, and larger than one piece.
    EXPECT_EQ(Read(100000).size(), 100000u);
    EXPECT_TRUE(Read(150000) == m_data.substr(100000, 150000));
    EXPECT_TRUE(Read(80000) == m_data.substr(250000));
}

TEST_F(ReadAhead, SeeksDropWhatWasReadAhead) {
    Read(10);
    ASSERT_TRUE(m_file.Seek(200000));
    EXPECT_TRUE(Read(5000) == m_data.substr(200000, 5000));
    ASSERT_TRUE(m_file.Seek(7));
    EXPECT_TRUE(Read(3) == m_data.substr(7, 3));

    // Relative to where the reader stands, not to where the read-ahead went.
    LARGE_INTEGER distance, position;
    distance.QuadPart = 1000;
    ASSERT_TRUE(SetFilePointerEx(m_file.Handle(), distance, &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, 1010);
    EXPECT_TRUE(Read(20) == m_data.substr(1010, 20));
    distance.QuadPart = -10;
    ASSERT_TRUE(SetFilePointerEx(m_file.Handle(), distance, &position, FILE_END));
    EXPECT_TRUE(Read(100) == m_data.substr(m_data.size() - 10));
}

TEST_F(ReadAhead, AFileThatGrowsIsReadToItsNewEnd) {
    EXPECT_TRUE(Read(300000) == m_data);
    EXPECT_EQ(Read(10), "");
    WriteBytes(m_dir / "data.bin", m_data + "tail");
    EXPECT_EQ(Read(10), "tail");
}

}  // namespace
