// The installer's road from an archive file to the clean-up, with every input
// named by its caller: the archive, the folder to unpack under and what starts
// the unpacked program. The installer gives it its own file and the system's
// temporary folder; tests and fuzzing give it files and folders of their own.
//
// Failures follow the installer's convention: BOOL, with the message for the
// user in errorText, put into words here from what the failing step
// reported; no caller above adds to it, and only the application shows it.
#pragma once

#include <string>

#include "platform/types.h"

class CSfxArchive;
class CExtractFolder;

// The steps of the road that differ between the installer and its tests.
class CSfxRoadSteps {
public:
    virtual ~CSfxRoadSteps() = default;

    // Starts `program` in `folder` and waits until it has ended; FALSE when it
    // could not be started, with the system's reason as the last error.
    virtual BOOL StartSetup(const std::string& folder, const std::string& program) = 0;

    // The archive's directory has been read; nothing is unpacked yet.
    virtual void Validated(CSfxArchive& archive) { (void)archive; }
    // Unpacking has ended, whole or not; the folder still holds what it wrote.
    virtual void Extracted(const CExtractFolder& folder, BOOL whole) {
        (void)folder;
        (void)whole;
    }
};

// Validates the archive in `archivePath`, unpacks it into "Pagevine10" under
// `tempBase` on a disk with room for it, starts its setup.exe there, waits,
// and removes what it unpacked.
BOOL RunSfxRoad(const std::string& archivePath, const std::string& tempBase, CSfxRoadSteps& steps,
                std::string& errorText);
