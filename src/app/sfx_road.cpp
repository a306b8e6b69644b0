#include "app/sfx_road.h"

#include <vector>

#include "app/sfx_messages.h"
#include "archive/archive_names.h"
#include "archive/extract_target.h"
#include "archive/sfx_archive.h"
#include "common/memory_reserve.h"
#include "extract_folder/extract_folder.h"
#include "resources/string_table.h"

namespace {

// Free space asked for beyond the unpacked files' sizes.
const uint32_t SFX_SPACE_MARGIN = 102400;

// The extraction folder seen as a place to unpack into.
class CFolderTarget : public CExtractTarget {
public:
    explicit CFolderTarget(CExtractFolder& folder) : m_folder(folder) {}
    const std::string& GetFolder() const override { return m_folder.GetPath(); }
    void RecordFile(const std::string& name, const PvFileId& written) override { m_folder.AddFile(name, written); }
    bool ReserveFiles(size_t count) override { return m_folder.ReserveFiles(count) != FALSE; }

private:
    CExtractFolder& m_folder;
};

// The entry to start: the one named setup.exe in any letter case, chosen
// from the directory before anything is unpacked, so that only a file this
// run writes can be started, never one an earlier run left in the folder.
// Of names that differ in letter case only, the one unpacked last: where the
// file system folds case they are one file and the archive is refused as
// damaged while unpacking; where it does not, that is the one that stands.
const CArchiveEntry* SetupEntry(const CSfxArchive& archive) {
    const CArchiveEntry* setup = nullptr;
    for (const auto& entry : archive.GetEntries())
        if (IsSetupName(entry->GetFileName())) setup = entry.get();
    return setup;
}

// Unpacks the validated archive, runs its setup.exe and waits for it.
BOOL RunPayload(CSfxArchive& archive, const std::string& tempBase, CSfxRoadSteps& steps, ArchiveFailure& failure,
                std::string& errorText) {
    // Each file counted in whole blocks of the disk it goes to, summed
    // without 32-bit wrap-around, or entries past 4 GiB in all would pass.
    std::vector<uint64_t> fileSizes;
    fileSizes.reserve(archive.GetEntries().size());
    for (const auto& entry : archive.GetEntries()) fileSizes.push_back(entry->m_uncompressedSize);
    const CArchiveEntry* setup = SetupEntry(archive);
    // Lives only in this call, so it goes before the archive and the files are
    // gone before any error box appears.
    CExtractFolder folder;
    FolderFailure folderFailure;
    if (!folder.CreateUnder(tempBase, LoadText(IDS_FOLDER_NAME), fileSizes, SFX_SPACE_MARGIN, folderFailure)) {
        errorText = SfxFailureText(folderFailure);
        return FALSE;
    }
    CFolderTarget target(folder);
    const BOOL extracted = archive.ExtractAll(target, failure);
    steps.Extracted(folder, extracted);
    if (!extracted) {
        errorText = SfxFailureText(failure);
        return FALSE;
    }
    if (setup == nullptr) {
        errorText = SfxExecuteFailureText(folder.GetPath() + SFX_SETUP_NAME, ERROR_SUCCESS);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    if (!steps.StartSetup(folder.GetPath(), setup->GetFileName())) {
        errorText = SfxExecuteFailureText(folder.GetPath() + SFX_SETUP_NAME, GetLastError());
        return FALSE;
    }
    // A file setup.exe or another program still holds is named, not left
    // behind in silence.
    if (folder.RemoveExtracted(folderFailure)) return TRUE;
    errorText = SfxFailureText(folderFailure);
    return FALSE;
}

}  // namespace

BOOL RunSfxRoad(const std::string& archivePath, const std::string& tempBase, CSfxRoadSteps& steps,
                std::string& errorText) {
    // Declared first, so that it is held until the folder and the archive
    // have cleaned up.
    CMemoryReserve memoryReserve;
    CSfxArchive archive(SfxArchiveFile{archivePath}, SFX_FORMAT_VERSION);
    ArchiveFailure failure;
    if (!archive.Parse(failure, FALSE)) {
        errorText = SfxFailureText(failure);
        return FALSE;
    }
    steps.Validated(archive);
    return RunPayload(archive, tempBase, steps, failure, errorText);
}
