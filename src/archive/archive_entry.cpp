#include "archive/archive_entry.h"

#include "common/binary_file.h"
#include "common/path_util.h"

CArchiveEntry::CArchiveEntry(const std::string& path)
    : m_nameLength(static_cast<uint32_t>(path.size())), m_name(path) {
    if (path.empty()) return;
    CBinaryFile file;
    uint64_t length = 0;
    if (file.Open(path, CBinaryFile::kReadShared) && file.Length(length))
        m_uncompressedSize = static_cast<uint32_t>(length);
}

std::string CArchiveEntry::GetFileName() const { return EntryBareName(m_name); }
