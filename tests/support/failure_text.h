// The layers below the application report a failure's kind and path; the
// tests compare the message the installer would show for it. These wrap a
// call and give that message in `errorText`, leaving `errorText` as it was
// when the call succeeds without reporting anything (so a test can check
// that success reports nothing), and writing it, even empty, otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "app/sfx_messages.h"
#include "archive/extract_target.h"
#include "archive/sfx_archive.h"
#include "extract_folder/extract_folder.h"
#include "resources/string_table.h"

inline BOOL ParseArchive(CSfxArchive& archive, std::string& errorText, BOOL force) {
    ArchiveFailure failure;
    const BOOL ok = archive.Parse(failure, force);
    if (!ok || failure.fault != ArchiveFault::kNone) errorText = SfxFailureText(failure);
    return ok;
}

inline BOOL ExtractArchive(CSfxArchive& archive, CExtractTarget& target, std::string& errorText) {
    ArchiveFailure failure;
    const BOOL ok = archive.ExtractAll(target, failure);
    if (!ok || failure.fault != ArchiveFault::kNone) errorText = SfxFailureText(failure);
    return ok;
}

// The installer's folder ("Pagevine10", from the string table) under `base`.
inline BOOL CreateFolder(CExtractFolder& folder, const std::string& base, std::string& errorText,
                         uint64_t required) {
    FolderFailure failure;
    const BOOL ok = folder.CreateUnder(base, LoadText(IDS_FOLDER_NAME), required, failure);
    if (!ok || failure.fault != FolderFault::kNone) errorText = SfxFailureText(failure);
    return ok;
}

// A folder seen as a place to unpack into, as the road sees it.
class FolderAsTarget : public CExtractTarget {
public:
    explicit FolderAsTarget(CExtractFolder& folder) : m_folder(folder) {}
    const std::string& GetFolder() const override { return m_folder.GetPath(); }
    void RecordFile(const std::string& name, const PvFileId& written) override { m_folder.AddFile(name, written); }

private:
    CExtractFolder& m_folder;
};
