// The installer's road as one unit: it takes its archive and its base folder
// as given, starts what it unpacked as setup.exe, and reports and cleans up
// when that cannot be started.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/safe_files.h"
#include "resources/string_table.h"
#include "support/road_probe.h"
#include "support/test_support.h"

namespace {

struct RoadRun {
    TempDir dir;
    fs::path archivePath = dir / "installer";
    fs::path base = dir / "tmp";
    CRoadProbe road;
    std::string errorText;

    BOOL Run(const ArchiveBuilder& builder) {
        WriteBytes(archivePath, builder.Build());
        fs::create_directories(base);
        return road.Run(archivePath.string(), base.string(), errorText);
    }
    std::string Folder() const { return (base / "Pagevine10").string() + "/"; }
};

}  // namespace

TEST(InstallerRoad, StartsWhatItUnpackedAsSetup) {
    const struct {
        const char* what;
        std::vector<std::string> names;  // in file order
        BOOL started;                    // what starting the program answers
        const char* program;             // the name it is asked to start; null: none
        BOOL result;
    } cases[] = {
        {"setup.exe started", {"readme.txt", "setup.exe"}, TRUE, "setup.exe", TRUE},
        {"letter case as unpacked", {"SETUP.EXE", "data.bin"}, TRUE, "SETUP.EXE", TRUE},
        // The entry read last, the one packed first, overwrote the others on Windows.
        {"case twins: the one read last", {"Setup.exe", "SETUP.EXE"}, TRUE, "Setup.exe", TRUE},
        // Not even a bare "setup.exe": nothing this run wrote has that name.
        {"none in the archive", {"readme.txt"}, TRUE, nullptr, FALSE},
        {"cannot be started", {"setup.exe"}, FALSE, "setup.exe", FALSE},
    };
    for (const auto& c : cases) {
        ArchiveBuilder builder;
        for (const std::string& name : c.names) builder.Add(name, "content of " + name);
        RoadRun run;
        run.road.startResult = c.started;
        run.road.onExtracted = [&](const CExtractFolder& folder, BOOL whole) {
            EXPECT_TRUE(whole) << c.what;
            EXPECT_EQ(folder.GetFiles().size(), c.names.size()) << c.what;
        };
        EXPECT_EQ(run.Run(builder), c.result) << c.what;
        EXPECT_EQ(run.road.started, c.program ? run.Folder() + c.program : "") << c.what;
        if (c.result) {
            EXPECT_EQ(run.errorText, "") << c.what;
        } else {
            EXPECT_EQ(run.errorText, "Failed to execute " + run.Folder() + "setup.exe.") << c.what;
        }
        EXPECT_TRUE(fs::is_empty(run.base)) << "unpacked files and the folder go on every way out: " << c.what;
    }
}

// A setup.exe that an earlier, killed run left in the folder is not this
// run's: an archive without one fails to start anything.
TEST(InstallerRoad, NeverStartsASetupItDidNotUnpack) {
    for (const char* stale : {"setup.exe", "SETUP.EXE"}) {
        RoadRun run;
        fs::create_directories(run.base / "Pagevine10");
        fs::permissions(run.base / "Pagevine10", fs::perms::owner_all, fs::perm_options::replace);
        WriteBytes(run.base / "Pagevine10" / stale, "#!/bin/sh\necho left by an earlier run\n");
        ArchiveBuilder builder;
        builder.Add("readme.txt", "no program here");
        EXPECT_FALSE(run.Run(builder)) << stale;
        EXPECT_EQ(run.road.started, "") << stale;
        EXPECT_EQ(run.errorText, "Failed to execute " + run.Folder() + "setup.exe.") << stale;
        EXPECT_EQ(run.road.recorded, (std::vector<std::string>{"readme.txt"})) << stale;
    }
}

// The file checked is the file unpacked: another file renamed over the
// archive's path once it is validated (same layout, another setup.exe) is
// never read.
TEST(InstallerRoad, UnpacksTheFileItValidated) {
    // Stored streams: the two archives differ only in setup.exe's bytes.
    const auto archive = [](char fill) {
        FakeEntry setup;
        setup.name = "setup.exe";
        setup.data = std::string(5000, fill);
        setup.rawStream = true;
        setup.stream = ZlibCompress(setup.data, 0);
        ArchiveBuilder builder;
        builder.Add("readme.txt", "read me");
        builder.entries.push_back(setup);
        return builder.Build();
    };
    const std::string validated = archive('v');
    const std::string swapped = archive('s');
    ASSERT_EQ(validated.size(), swapped.size());

    RoadRun run;
    std::string unpacked;
    run.road.onValidated = [&](CSfxArchive&) {
        WriteBytes(run.dir / "other", swapped);
        fs::rename(run.dir / "other", run.archivePath);
    };
    run.road.onExtracted = [&](const CExtractFolder& folder, BOOL whole) {
        if (whole) unpacked = ReadBytes(folder.GetPath() + "setup.exe");
    };
    WriteBytes(run.archivePath, validated);
    fs::create_directories(run.base);
    ASSERT_TRUE(run.road.Run(run.archivePath.string(), run.base.string(), run.errorText)) << run.errorText;
    EXPECT_EQ(ReadBytes(run.archivePath), swapped) << "the swap happened";
    EXPECT_EQ(unpacked, std::string(5000, 'v'));
}

// Nothing on the road falls back to the program's own file or the system's
// temporary folder: an input left empty names nothing.
TEST(InstallerRoad, TakesItsInputsAsGiven) {
    RoadRun run;
    ArchiveBuilder builder;
    builder.Add("setup.exe", "#!/bin/sh\n");
    WriteBytes(run.archivePath, builder.Build());
    TempDir systemTemp;
    const char* oldTemp = getenv("TMPDIR");
    const std::string savedTemp = oldTemp ? oldTemp : "";
    setenv("TMPDIR", systemTemp.str().c_str(), 1);

    const struct {
        const char* what;
        std::string archive;
        std::string base;
        std::string message;
    } cases[] = {
        {"no archive path", "", run.base.string(), "Failed to open  file."},
        {"no base folder", run.archivePath.string(), "", "Failed to create  directory.\nReason: No such file or directory."},
    };
    for (const auto& c : cases) {
        CRoadProbe road;
        std::string errorText;
        EXPECT_FALSE(road.Run(c.archive, c.base, errorText)) << c.what;
        EXPECT_EQ(errorText, c.message) << c.what;
        EXPECT_FALSE(road.extracted) << c.what;
    }
    EXPECT_TRUE(fs::is_empty(systemTemp.path())) << "the system's temporary folder was used";

    if (oldTemp) setenv("TMPDIR", savedTemp.c_str(), 1);
    else unsetenv("TMPDIR");
}

TEST(InstallerRoad, InvalidArchiveStopsBeforeAnyFolder) {
    RoadRun run;
    ArchiveBuilder builder;
    builder.Add("setup.exe", "#!/bin/sh\n");
    builder.corruptCrc = true;
    EXPECT_FALSE(run.Run(builder));
    EXPECT_EQ(run.errorText, LoadText(IDS_BAD_FILE_FORMAT));
    EXPECT_FALSE(run.road.validated);
    EXPECT_FALSE(run.road.extracted);
    EXPECT_TRUE(fs::is_empty(run.base));
}

// What setup.exe does to the folder while it runs, as any program of the
// user may: the clean-up then deletes only the files this run wrote, where
// they are, never what a link or another file of the same name stands for.
TEST(InstallerRoad, CleanUpTakesOnlyWhatItWrote) {
    const struct {
        const char* what;
        std::function<void(const fs::path& folder, const fs::path& dir)> act;
        std::vector<std::string> remain;  // under dir, with their contents unchanged
    } cases[] = {
        {"the folder moved away, a link to another folder in its place",
         [](const fs::path& folder, const fs::path& dir) {
             fs::rename(folder, dir / "moved");
             fs::create_directory_symlink(dir / "other", folder);
         },
         {"moved/", "other/data.txt", "other/setup.exe", "tmp/Pagevine10"}},
        // Each made before ours goes, so that it cannot take our file's inode.
        {"a file of its own under a name unpacked",
         [](const fs::path& folder, const fs::path& dir) {
             fs::copy_file(dir / "other" / "data.txt", folder / "new");
             fs::rename(folder / "new", folder / "data.txt");
         },
         {"other/data.txt", "other/setup.exe", "tmp/Pagevine10/data.txt"}},
        {"a link to a file outside under a name unpacked",
         [](const fs::path& folder, const fs::path& dir) {
             fs::create_symlink(dir / "other" / "data.txt", folder / "new");
             fs::rename(folder / "new", folder / "data.txt");
         },
         {"other/data.txt", "other/setup.exe", "tmp/Pagevine10/data.txt"}},
        {"its own files deleted", [](const fs::path& folder, const fs::path&) { fs::remove(folder / "data.txt"); },
         {"other/data.txt", "other/setup.exe"}},
    };
    for (const auto& c : cases) {
        RoadRun run;
        WriteFiles(run.dir / "other", {{"data.txt", "someone else's data"}, {"setup.exe", "someone else's program"}});
        run.road.onStart = [&](const std::string& folder) {
            fs::path path(folder);
            c.act(path.parent_path(), run.dir.path());
        };
        ArchiveBuilder builder;
        builder.Add("data.txt", "our data");
        builder.Add("setup.exe", "our program");
        EXPECT_TRUE(run.Run(builder)) << c.what << ": " << run.errorText;
        EXPECT_EQ(run.errorText, "") << c.what;
        std::vector<std::string> found;
        for (auto it = fs::recursive_directory_iterator(run.dir.path()); it != fs::recursive_directory_iterator(); ++it) {
            const std::string relative = it->path().lexically_relative(run.dir.path()).string();
            if (relative == "installer" || relative == "tmp" || relative == "other") continue;
            if (it->is_symlink()) {
                found.push_back(relative);
                it.disable_recursion_pending();
            } else if (it->is_directory()) {
                if (fs::is_empty(it->path())) found.push_back(relative + "/");
            } else {
                found.push_back(relative);
            }
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.remain) << c.what;
        EXPECT_EQ(ReadBytes(run.dir / "other" / "data.txt"), "someone else's data") << c.what;
        EXPECT_EQ(ReadBytes(run.dir / "other" / "setup.exe"), "someone else's program") << c.what;
    }
}

// A file of the run that cannot be deleted is named with the system's
// reason, not left behind in silence; the rest still goes.
TEST(InstallerRoad, CleanUpThatFailsIsReported) {
    RoadRun run;
    bool pinned = false;
    fs::path held;
    run.road.onStart = [&](const std::string& folder) {
        held = fs::path(folder) / "data.txt";
        // Immutable: not even root may delete it (needs root and a file system that has the flag).
        pinned = std::system(("chattr +i '" + held.string() + "' 2>/dev/null").c_str()) == 0;
    };
    ArchiveBuilder builder;
    builder.Add("data.txt", "our data");
    builder.Add("setup.exe", "our program");
    const BOOL result = run.Run(builder);
    if (!pinned) GTEST_SKIP() << "chattr +i is not available here";
    EXPECT_FALSE(result);
    EXPECT_EQ(run.errorText, "Couldn't remove " + held.string() + ".\nReason: " + PvErrorText(ERROR_ACCESS_DENIED) + ".");
    EXPECT_FALSE(fs::exists(run.base / "Pagevine10" / "setup.exe")) << "the other files still go";
    std::system(("chattr -i '" + held.string() + "'").c_str());
}
