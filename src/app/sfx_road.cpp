#include "app/sfx_road.h"

#include <vector>

#include "archive/archive_names.h"
#include "archive/sfx_archive.h"
#include "extract_folder/extract_folder.h"
#include "resources/string_table.h"

namespace {

// The file to start: what this run unpacked as setup.exe in any letter case.
// Where letter case makes different files of names that Windows takes for
// one, the last such entry is the one: on Windows it overwrote the others,
// so both builds start the same program. Never a file this run did not write.
std::string SetupFileName(const CExtractFolder& folder) {
    const std::vector<std::string>& files = folder.GetFiles();
    for (auto name = files.rbegin(); name != files.rend(); ++name)
        if (IsSetupName(*name)) return *name;
    return SFX_SETUP_NAME;
}

// Unpacks the validated archive, runs its setup.exe and waits for it.
BOOL RunPayload(CSfxArchive& archive, const std::string& tempBase, CSfxRoadSteps& steps, std::string& errorText) {
    // Summed without 32-bit wrap-around, or entries past 4 GiB in all would
    // pass the free-space check.
    const uint64_t required = archive.GetTotalUncompressedSize() + SFX_SPACE_MARGIN;
    // Lives only in this call, so it goes before the archive and the files are
    // gone before any error box appears.
    CExtractFolder folder;
    if (!folder.CreateUnder(tempBase, errorText, required)) return FALSE;
    const BOOL extracted = archive.ExtractAll(folder, errorText);
    steps.Extracted(folder, extracted);
    if (!extracted) return FALSE;
    if (steps.StartSetup(folder.m_path, SetupFileName(folder))) return TRUE;
    errorText = FormatText(IDS_EXECUTE_FAILED, folder.m_path + SFX_SETUP_NAME);
    return FALSE;
}

}  // namespace

BOOL RunSfxRoad(const std::string& archivePath, const std::string& tempBase, CSfxRoadSteps& steps,
                std::string& errorText) {
    CSfxArchive archive(SfxArchiveFile{archivePath}, SFX_FORMAT_VERSION);
    if (!archive.Parse(errorText, FALSE)) return FALSE;
    steps.Validated(archive);
    return RunPayload(archive, tempBase, steps, errorText);
}
