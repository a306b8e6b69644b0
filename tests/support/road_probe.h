// The installer's road with a stand-in for starting setup.exe, so that a test
// can look at the unpacked folder while it is there and at what the road
// leaves behind once it has returned.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/sfx_road.h"
#include "extract_folder/extract_folder.h"

class CRoadProbe : public CSfxRoadSteps {
public:
    // Called once the archive is validated, before anything is unpacked.
    std::function<void(CSfxArchive&)> onValidated;
    // Called when unpacking has ended, while the unpacked files are there.
    std::function<void(const CExtractFolder&, BOOL whole)> onExtracted;
    // What the stand-in does as setup.exe, given the folder; and what it
    // answers when asked to start it.
    std::function<void(const std::string& folder)> onStart;
    BOOL startResult = TRUE;

    // Seen on the way.
    bool validated = false;
    bool extracted = false;
    std::string folder;                 // the extraction folder, when unpacking began
    std::vector<std::string> recorded;  // the files recorded when unpacking ended
    std::string started;                // folder + program asked to start; empty when none

    BOOL Run(const std::string& archivePath, const std::string& tempBase, std::string& errorText) {
        return RunSfxRoad(archivePath, tempBase, *this, errorText);
    }

    BOOL StartSetup(const std::string& folderPath, const std::string& program) override {
        started = folderPath + program;
        if (onStart) onStart(folderPath);
        return startResult;
    }
    void Validated(CSfxArchive& archive) override {
        validated = true;
        if (onValidated) onValidated(archive);
    }
    void Extracted(const CExtractFolder& unpacked, BOOL whole) override {
        extracted = true;
        folder = unpacked.GetPath();
        recorded = unpacked.GetFiles();
        if (onExtracted) onExtracted(unpacked, whole);
    }
};
