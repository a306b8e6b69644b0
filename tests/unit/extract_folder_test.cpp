// The extraction folder: where it goes, what it refuses, and that removal
// takes only what it recorded and only folders it made.
#include "extract_folder/extract_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "common/binary_file.h"
#include "resources/string_table.h"
#include "support/failure_text.h"
#include "support/test_support.h"

namespace {

// Makes extraction folders below temporary directories and checks the path, the error text and
// what is left on disk. In most tests CreateFolder sets up the folder, the test writes files into
// it and hands them to AddFile with the identity that Written reads, and the end of the
// CExtractFolder object removes what was recorded. Checks on removal therefore stand behind the
// inner braces that end the object's life. MakeFolder prepares the modes and owners that a base is
// refused or taken for. kLittle is the space asked for where space is not the subject.
const uint64_t kLittle = 1;

// GetPath and the error texts end a folder's name with a separator, which fs::path does not add
// itself.
std::string Slash(const fs::path& path) { return path.string() + "/"; }

// The identity a file has, as the handle it was written through tells it.
PvFileId Written(const fs::path& path) {
    CBinaryFile file;
    PvFileId id;
    // The file has to exist already, as it is opened anew by its path. A failure here is reported
    // but does not stop the calling test.
    EXPECT_TRUE(file.Open(path.string(), CBinaryFile::kReadShared)) << path;
    EXPECT_TRUE(file.Identity(id)) << path;
    return id;
}

// Giving a folder to this user takes root, which is why the cases that do so are marked needsRoot.
const uid_t kOtherUser = 65534;  // nobody

// A folder of the given mode, made by the test (root, or the user running it).
void MakeFolder(const fs::path& path, mode_t mode, uid_t owner = static_cast<uid_t>(-1)) {
    // Missing parents are made too, with the default mode; only the last folder gets the mode and
    // owner asked for.
    fs::create_directories(path);
    // Creating a folder applies the umask, which would turn 0777 into 0755 in many setups; chmod
    // sets the exact bits.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    // The default owner of -1 leaves the folder with the user running the test, so no root is
    // needed.
    if (owner != static_cast<uid_t>(-1)) {
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
    }
}

// The path is shown as given: callers add the slash for a folder themselves, while a link is named
// without one.
std::string ForeignOwner(const fs::path& folder) { return "\n" + folder.string() + " is owned by another user."; }
std::string OpenToOthers(const std::string& folder) {
    return "\nOther users can write to " + folder + " and rename what it holds.";
}

}  // namespace

TEST(ExtractFolder, PathIsBasePlusFolderNameWithOneSeparator) {
    TempDir dir;
    // Both spellings of the base must give the same path. The second round also needs the first
    // folder gone, or CreatedFolder would be false.
    for (const std::string& base : {dir.str(), dir.str() + "/"}) {
        CExtractFolder folder;
        std::string errorText;
        ASSERT_TRUE(CreateFolder(folder, base, errorText, kLittle)) << errorText;
        EXPECT_EQ(folder.GetPath(), Slash(dir / "Pagevine10"));
        EXPECT_TRUE(fs::is_directory(dir / "Pagevine10"));
        // TempDir made the base, so the object must not count it as its own and remove it later.
        EXPECT_FALSE(folder.CreatedBase());
        EXPECT_TRUE(folder.CreatedFolder());
    }
    EXPECT_FALSE(fs::exists(dir / "Pagevine10")) << "removed when the object went";
}

TEST(ExtractFolder, FolderIsPrivateToItsOwner) {
    TempDir dir;
    CExtractFolder folder;
    std::string errorText;
    ASSERT_TRUE(CreateFolder(folder, dir.str(), errorText, kLittle));
    // The mask leaves only the read, write and execute bits, which must be exactly 0700.
    EXPECT_EQ(fs::status(dir / "Pagevine10").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(ExtractFolder, MadeBaseIsRemovedWithIt) {
    TempDir dir;
    const fs::path base = dir / "made-base";
    {
        CExtractFolder folder;
        std::string errorText;
        ASSERT_TRUE(CreateFolder(folder, base.string(), errorText, kLittle)) << errorText;
        EXPECT_TRUE(folder.CreatedBase());
        WriteBytes(base / "Pagevine10" / "file", "x");
        // Without this record the file would stay, and with it the folder and the base, as the
        // next test shows.
        folder.AddFile("file", Written(base / "Pagevine10" / "file"));
    }
    EXPECT_FALSE(fs::exists(base));
}

TEST(ExtractFolder, ForeignContentKeepsFoldersInPlace) {
    TempDir dir;
    const fs::path base = dir / "made-base";
    {
        CExtractFolder folder;
        std::string errorText;
        ASSERT_TRUE(CreateFolder(folder, base.string(), errorText, kLittle));
        WriteBytes(base / "Pagevine10" / "ours", "x");
        WriteBytes(base / "Pagevine10" / "theirs", "y");
        // Only "ours" is recorded. The other file stays, so neither the folder nor the base above
        // it is empty enough to remove.
        folder.AddFile("ours", Written(base / "Pagevine10" / "ours"));
    }
    EXPECT_FALSE(fs::exists(base / "Pagevine10" / "ours"));
    EXPECT_TRUE(fs::exists(base / "Pagevine10" / "theirs"));
}

TEST(ExtractFolder, ReusedFolderKeepsItsOldContentAndStays) {
    TempDir dir;
    fs::create_directory(dir / "Pagevine10");
    // The mode is set outright because a loose umask could leave the folder writable by the group,
    // and then it would be refused.
    fs::permissions(dir / "Pagevine10", fs::perms::owner_all);
    WriteBytes(dir / "Pagevine10" / "old", "old");
    {
        CExtractFolder folder;
        std::string errorText;
        ASSERT_TRUE(CreateFolder(folder, dir.str(), errorText, kLittle)) << errorText;
        // A folder found in place is not the object's to remove; only files recorded in it are.
        EXPECT_FALSE(folder.CreatedFolder());
        WriteBytes(dir / "Pagevine10" / "new", "new");
        folder.AddFile("new", Written(dir / "Pagevine10" / "new"));
    }
    EXPECT_TRUE(fs::exists(dir / "Pagevine10" / "old"));
    EXPECT_FALSE(fs::exists(dir / "Pagevine10" / "new"));
    EXPECT_TRUE(fs::is_directory(dir / "Pagevine10"));
}

TEST(ExtractFolder, RefusesFoldersOthersCouldReach) {
    // The temporary folder is shared: a folder of that name that another
    // user owns, can write to, or that is a link, would hand them our files.
    TempDir dir, elsewhere;
    const struct {
        const char* what;
        void (*prepare)(const fs::path& folder, const fs::path& elsewhere);
        const char* reason;  // after the folder's name
    } cases[] = {
        {"writable by others", [](const fs::path& folder, const fs::path&) {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::all);
         }, "\nOther users can write to %s and rename what it holds."},
        {"a symbolic link", [](const fs::path& folder, const fs::path& target) {
             fs::create_directory_symlink(target, folder);
         }, "\n%s is a link."},
    };
    for (const auto& c : cases) {
        const fs::path folderPath = dir / "Pagevine10";
        // All cases share one base, so the folder of the case before is cleared. For a link,
        // remove_all takes the link and leaves its target.
        fs::remove_all(folderPath);
        c.prepare(folderPath, elsewhere.path());
        CExtractFolder folder;
        std::string errorText;
        EXPECT_FALSE(CreateFolder(folder, dir.str(), errorText, kLittle)) << c.what;
        std::string reason = c.reason;
        // Puts the folder's name in place of the two characters "%s". Each reason must contain
        // them, since replace throws when find has no match.
        reason.replace(reason.find("%s"), 2, Slash(folderPath));
        EXPECT_EQ(errorText, "Failed to create " + Slash(folderPath) + " directory." + reason) << c.what;
        EXPECT_TRUE(folder.GetPath().empty());
    }
}

TEST(ExtractFolder, CreationFailuresNameTheFolder) {
    TempDir dir;
    WriteBytes(dir / "a-file", "x");
    // Both messages name the base and not Pagevine10 below it, because the base is already what
    // cannot be made.
    const struct {
        const char* what;
        std::string base;
        std::string named;
        const char* reason;
    } cases[] = {
        {"base cannot be made", (dir / "missing" / "deeper").string(), Slash(dir / "missing" / "deeper"),
         "No such file or directory"},
        // "a-file/" is no folder, so it counts as missing and cannot be made.
        {"base is a file", (dir / "a-file").string(), Slash(dir / "a-file"), "File exists"},
    };
    for (const auto& c : cases) {
        CExtractFolder folder;
        std::string errorText;
        EXPECT_FALSE(CreateFolder(folder, c.base, errorText, kLittle)) << c.what;
        EXPECT_EQ(errorText, "Failed to create " + c.named + " directory.\nReason: " + c.reason + ".") << c.what;
    }
    // Only the last folder of a base is ever made: for "missing/deeper" the absent parent is an
    // error and is not created.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(ExtractFolder, TooLittleSpaceRemovesWhatWasMade) {
    TempDir dir;
    const fs::path base = dir / "made-base";
    CExtractFolder folder;
    std::string errorText;
    // No disk has this much room, so the call fails on space after the folders were made, and it
    // has to take them back.
    EXPECT_FALSE(CreateFolder(folder, base.string(), errorText, UINT64_MAX));
    EXPECT_EQ(errorText, Slash(base / "Pagevine10") + " has no space enough to extract files.");
    // The object is still alive here, so the removal is the work of the failed call and not of the
    // destructor.
    EXPECT_FALSE(fs::exists(base));
    EXPECT_TRUE(folder.GetPath().empty());
}

// Each file takes whole allocation units: 2,500 files of 64 bytes need 10 MB
// of 4 KiB blocks, not 160 KB.
TEST(ExtractFolder, SpaceIsCountedInWholeAllocationUnits) {
    const struct {
        const char* what;
        std::vector<uint64_t> sizes;
        uint64_t margin, unit, expected;
    } cases[] = {
        {"no files", {}, 102400, 4096, 102400},
        {"empty file", {0}, 0, 4096, 0},
        {"one byte", {1}, 0, 4096, 4096},
        {"one unit exactly", {4096}, 0, 4096, 4096},
        {"one byte past a unit", {4097}, 0, 4096, 8192},
        {"many small files", std::vector<uint64_t>(2500, 64), 102400, 4096, 2500 * 4096 + 102400},
        {"64 KiB clusters", {1, 65536, 65537}, 7, 65536, 4 * 65536 + 7},
        {"unknown unit counts bytes", {3, 5}, 0, 0, 8},
        // No file system has such a unit; more room asked is safe, less is not.
        {"a unit that is no power of two counts as the next", {1, 3000}, 0, 3000, 2 * 4096},
        {"32-bit sizes past 4 GiB in all", {0xFFFFFFFFu, 0xFFFFFFFFu}, 0, 4096, 2 * 0x100000000ull},
    };
    // Each size is rounded up by itself and the margin is added unrounded. With 64 KiB units,
    // sizes 1, 65536 and 65537 take 1 + 1 + 2 units, and a margin of 7 gives 262151. A size of
    // 0xFFFFFFFF rounds up to 0x100000000, so the sum has to be done in 64 bits.
    for (const auto& c : cases)
        EXPECT_EQ(CExtractFolder::SpaceNeeded(c.sizes, c.margin, c.unit), c.expected) << c.what;
}

TEST(ExtractFolder, AddFileTakesOnlyBareNames) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    WriteBytes(dir / "sub" / "kept", "x");
    {
        CExtractFolder folder;
        std::string errorText;
        ASSERT_TRUE(CreateFolder(folder, dir.str(), errorText, kLittle));
        WriteBytes(dir / "Pagevine10" / "twice", "x");
        // The file outside, by its own identity: only the name keeps it.
        const PvFileId kept = Written(dir / "sub" / "kept");
        // Seen from Pagevine10, "../sub/kept" really leads to the file outside, so recording it
        // would get that file deleted.
        for (const char* name : {"", "a\\b", "../sub/kept"}) folder.AddFile(name, kept);
        // A name added twice is recorded twice. The second removal finds no file, and the folder
        // must still go afterwards.
        for (int time = 0; time < 2; ++time) folder.AddFile("twice", Written(dir / "Pagevine10" / "twice"));
        EXPECT_EQ(folder.GetFiles(), (std::vector<std::string>{"twice", "twice"}));
    }
    EXPECT_TRUE(fs::exists(dir / "sub" / "kept"));
    EXPECT_FALSE(fs::exists(dir / "Pagevine10"));
}

TEST(ExtractFolder, FailedCreateRemovesNothingLater) {
    TempDir dir;
    WriteBytes(dir / "a-file", "x");
    {
        CExtractFolder folder;
        std::string errorText;
        EXPECT_FALSE(CreateFolder(folder, (dir / "a-file").string(), errorText, kLittle));
        // The name and identity belong to a file that exists, yet after a failed create there is
        // no folder it could be in, so the object's end must leave it alone.
        folder.AddFile("a-file", Written(dir / "a-file"));
    }
    EXPECT_TRUE(fs::exists(dir / "a-file"));
}

TEST(ExtractFolder, EmptinessIgnoresOnlyDotEntries) {
    TempDir dir;
    EXPECT_TRUE(CExtractFolder::IsFolderEmpty(dir.str()));
    EXPECT_TRUE(CExtractFolder::IsFolderEmpty((dir / "missing").string())) << "unlistable counts as empty";
    // A name that merely begins with a dot is content; only "." and ".." are passed over.
    WriteBytes(dir / ".hidden", "x");
    EXPECT_FALSE(CExtractFolder::IsFolderEmpty(dir.str()));
}

// Whoever can rename a folder on the way to ours can put a folder of their
// own, and their setup.exe, where ours is meant to be: the base and every
// folder above it must be this user's or the administrator's, and closed to
// others unless the sticky bit keeps them off what is ours. The message
// names the folder it would have made, the folder at fault and why.
TEST(ExtractFolder, RefusesABaseOthersCouldChange) {
    // Only root can give files to another user, so the cases that need it are skipped for everyone
    // else.
    const bool root = geteuid() == 0;
    const struct {
        const char* what;
        bool needsRoot;
        std::function<void(const fs::path& dir)> plant;
        const char* base;     // below the test's folder
        // Usually the new folder in the base, but the base itself where that is missing and would
        // have to be made first.
        const char* made;     // what the message says could not be made, below the test's folder
        std::function<std::string(const fs::path& dir)> reason;
    } cases[] = {
        {"base owned by another user", true, [](const fs::path& d) { MakeFolder(d / "b", 0755, kOtherUser); },
         "b", "b/Pagevine10/", [](const fs::path& d) { return ForeignOwner(d / "b/"); }},
        {"base with the sticky bit, owned by another user", true,
         [](const fs::path& d) { MakeFolder(d / "b", 01777, kOtherUser); }, "b", "b/Pagevine10/",
         [](const fs::path& d) { return ForeignOwner(d / "b/"); }},
        {"base writable by all, no sticky bit", false, [](const fs::path& d) { MakeFolder(d / "b", 0777); },
         "b", "b/Pagevine10/", [](const fs::path& d) { return OpenToOthers(Slash(d / "b")); }},
        {"base writable by the others alone", false, [](const fs::path& d) { MakeFolder(d / "b", 0703); },
         "b", "b/Pagevine10/", [](const fs::path& d) { return OpenToOthers(Slash(d / "b")); }},
        {"base writable by the group", false, [](const fs::path& d) { MakeFolder(d / "b", 0770); },
         "b", "b/Pagevine10/", [](const fs::path& d) { return OpenToOthers(Slash(d / "b")); }},
        {"a folder above writable by all", false,
         [](const fs::path& d) {
             // The two inner folders are closed to others, so the fault can only be found by
             // walking up from the base, and the message has to name "open".
             MakeFolder(d / "open", 0777);
             MakeFolder(d / "open/mid", 0755);
             MakeFolder(d / "open/mid/b", 0700);
         },
         "open/mid/b", "open/mid/b/Pagevine10/", [](const fs::path& d) { return OpenToOthers(Slash(d / "open")); }},
        {"a folder above owned by another user", true,
         [](const fs::path& d) {
             MakeFolder(d / "theirs", 0755);
             MakeFolder(d / "theirs/b", 0700);
             // Only the upper folder changes hands; the base below it stays the user's own with
             // mode 0700 and would pass by itself.
             ASSERT_EQ(chown((d / "theirs").c_str(), kOtherUser, kOtherUser), 0);
         },
         "theirs/b", "theirs/b/Pagevine10/", [](const fs::path& d) { return ForeignOwner(d / "theirs/"); }},
        {"a missing base in a folder writable by all", false, [](const fs::path& d) { MakeFolder(d / "open", 0777); },
         "open/b", "open/b/", [](const fs::path& d) { return OpenToOthers(Slash(d / "open")); }},
        {"a link on the way owned by another user", true,
         [](const fs::path& d) {
             // Neither this folder nor the link's target would be refused: the sticky bit protects
             // the one and mode 0755 the other. What remains at fault is the link's owner.
             MakeFolder(d / "sticky", 01777);
             MakeFolder(d / "safe", 0755);
             fs::create_directory_symlink(d / "safe", d / "sticky/link");
             // lchown changes the link itself, where chown would follow it and give away "safe"
             // instead.
             ASSERT_EQ(lchown((d / "sticky/link").c_str(), kOtherUser, kOtherUser), 0);
         },
         "sticky/link", "sticky/link/Pagevine10/",
         [](const fs::path& d) { return ForeignOwner(d / "sticky/link"); }},
        {"our link into a folder writable by all", false,
         [](const fs::path& d) {
             // This call makes "open" as well, and the next line then opens only that one to
             // others; "inner" stays 0755.
             MakeFolder(d / "open/inner", 0755);
             ASSERT_EQ(chmod((d / "open").c_str(), 0777), 0);
             // The relative target counts from the folder that holds the link. The link and its
             // own folder are in order, so the check has to follow it and look at the folders
             // above the target.
             fs::create_directory_symlink("open/inner", d / "link");
         },
         "link", "link/Pagevine10/", [](const fs::path& d) { return OpenToOthers(Slash(d / "open")); }},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && !root) continue;
        // Each case gets a fresh directory, so modes and owners planted by one cannot affect the
        // next.
        TempDir dir;
        c.plant(dir.path());
        const fs::path base = dir / c.base;
        CExtractFolder folder;
        std::string errorText;
        EXPECT_FALSE(CreateFolder(folder, base.string(), errorText, kLittle)) << c.what;
        // The whole text is compared, so the folder that was not made, the one at fault and the
        // reason must all be right.
        EXPECT_EQ(errorText, "Failed to create " + (dir / c.made).string() + " directory." + c.reason(dir.path()))
            << c.what;
        EXPECT_TRUE(folder.GetPath().empty()) << c.what;
        // The path goes through any planted link, so this also shows that nothing was made in the
        // link's target.
        EXPECT_FALSE(fs::exists(base / "Pagevine10")) << c.what << ": nothing made there";
    }
}

// What the rule lets through: the administrator's shared folder with the
// sticky bit (as /tmp), a folder the user owns, and links of the user's own
// that lead to such folders.
TEST(ExtractFolder, TakesABaseOnlyTheUserAndTheAdministratorCanChange) {
    const struct {
        const char* what;
        std::function<void(const fs::path& dir)> plant;
        const char* base;
    } cases[] = {
        {"shared folder with the sticky bit", [](const fs::path& d) { MakeFolder(d / "shared", 01777); }, "shared"},
        {"a missing base in a shared folder with the sticky bit",
         [](const fs::path& d) { MakeFolder(d / "shared", 01777); }, "shared/new"},
        {"our link to a private folder",
         [](const fs::path& d) {
             // The link's target is absolute here and relative in the next case, so both ways of
             // following a link are used.
             MakeFolder(d / "private", 0700);
             fs::create_directory_symlink(d / "private", d / "link");
         },
         "link"},
        {"our relative link through ..",
         [](const fs::path& d) {
             MakeFolder(d / "a/b", 0755);
             MakeFolder(d / "private", 0700);
             // From a/b the first ".." leads to a and the second to the test's directory, so the
             // link ends at "private" there.
             fs::create_directory_symlink("../../private", d / "a/b/link");
         },
         "a/b/link"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        c.plant(dir.path());
        {
            CExtractFolder folder;
            std::string errorText;
            EXPECT_TRUE(CreateFolder(folder, (dir / c.base).string(), errorText, kLittle)) << c.what << ": " << errorText;
            // The path keeps the base as it was given: for a link it names the link and not the
            // folder it leads to.
            EXPECT_EQ(folder.GetPath(), Slash(dir / c.base / "Pagevine10")) << c.what;
        }
        // The folder is gone again once the object ends, also where it was reached through a link.
        EXPECT_FALSE(fs::exists(dir / c.base / "Pagevine10")) << c.what;
    }
}
