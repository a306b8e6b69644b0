// What a stored entry name must give for the installer to unpack it. The
// installer, the packer and its verify all ask here, so an archive the packer
// writes is one the installer takes, and verify refuses what it would refuse.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The program the installer starts from its folder; matched in any letter case.
const char SFX_SETUP_NAME[] = "setup.exe";

// Characters Windows refuses in a file name, besides the backslash that
// separates the parts of a stored name. The set is Windows' on every build:
// the archive is unpacked on Windows, and a name the port would take but
// Windows not would pass every test here and fail in the field. A name is
// looked through character by character in the code page it is checked in
// (the running one for the installer, each of PackerCodePages() for the
// packer), so a trail byte of a double-byte character is never taken for one
// of these, and which names pass depends on that code page.
const char SFX_FORBIDDEN_NAME_CHARS[] = "/:*?\"<>|";

// No file system the installer unpacks onto takes a longer file name. The
// installer leaves this to the file system; the packer refuses such names early.
const size_t SFX_MAX_FILE_NAME_BYTES = 255;

// The part of a stored name after its last backslash (stored names always
// separate their parts with backslashes), or the whole name when it has none.
// The name is in the system's code page, or in `codePage` (0: the system's):
// in a double-byte
// code page a trail byte may have the backslash's value (CP932's 0x5C).
std::string EntryBareName(const std::string& storedName);
std::string EntryBareName(const std::string& storedName, unsigned codePage);

// Why a bare name (the part of a stored name after its last backslash) does
// not name a file of its own in the extraction folder.
enum class EntryNameFault {
    kNone,
    // Empty, "." or "..", or holding a control character or one of
    // SFX_FORBIDDEN_NAME_CHARS. A ':' would name a drive or a stream, a '/'
    // another folder.
    kNotAFileName,
    // Ends in a dot or a space, which Windows drops: "setup.exe." would be
    // written over "setup.exe".
    kTrailingDotOrSpace,
    // CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9, LPT0-LPT9 (and COM or
    // LPT with a superscript 1, 2 or 3) in any letter case, alone or before a
    // dot, spaces between them aside: Windows opens the device, in any folder,
    // and writes no file.
    kDeviceName,
};

// The first fault of a bare name whose bytes are in `codePage` (the
// superscript digits are the only characters beyond ASCII the rule looks at).
EntryNameFault FindEntryNameFault(const std::string& bareName, unsigned codePage);

// Whether a bare name has no fault in the system's code page.
bool IsPlainEntryName(const std::string& bareName);

// Whether Windows would write a bare name as another file or as none (a
// trailing dot or space, a device name) in the system's code page. The
// installer refuses an archive holding one before it writes anything.
bool IsNameWindowsMapsElsewhere(const std::string& bareName);

// Whether a bare name is SFX_SETUP_NAME in some letter case.
bool IsSetupName(const std::string& bareName);

// The code pages the packer takes names to be meant for. Names written in a
// legacy code page (a Latin-1 or Shift-JIS locale) are meant for a Windows of
// that code page: that one alone. In UTF-8 the bytes may be meant for any
// Windows, whose programs rarely run in UTF-8: UTF-8 and the ANSI code pages
// of most Windows systems (1250-1253, 932, 936, 949, 950).
std::vector<unsigned> PackerCodePages();

// A bare name with its letters in one case the way Windows compares file
// names for a system of `codePage`: each character decoded to Unicode and
// upper-cased alone. Two names with the same key are one file there. Bytes
// that are no character of the code page stay in the key as they are (a lead
// byte with its trail byte), so they never match a letter.
std::string WindowsNameKey(const std::string& bareName, unsigned codePage);

// The first fault of a bare name in any of PackerCodePages(), or in
// `codePage` alone when one was named (names converted for a Windows of it).
EntryNameFault FindPackerNameFault(const std::string& bareName, unsigned codePage = 0);

// For every name equal to an earlier one ignoring letter case, the pair
// (its index, the index of the first name it equals), in index order. Letter
// case is folded by the running locale, as the installer compares names, and
// as Windows does in each of PackerCodePages(): names that are one file on
// any of those systems are the same. Sorting keeps this n log n: pairwise
// comparison was quadratic. Names stored in the code page of a Windows the
// user named (`codePage`, 0 for none) are compared as that Windows alone
// compares them, and by the running locale only when it is of that code page.
std::vector<std::pair<size_t, size_t>> FindSameNames(const std::vector<std::string>& names, unsigned codePage = 0);

// One way a list of stored names is unfit for an archive, for the caller to
// put into words.
struct EntryNameProblem {
    enum class Kind {
        // Longer than SFX_MAX_NAME_LENGTH bytes: the installer refuses the archive.
        kStoredNameTooLong,
        // The bare name has `fault` in one of PackerCodePages().
        kFault,
        // The bare name is longer than SFX_MAX_FILE_NAME_BYTES.
        kFileNameTooLong,
        // The bare name is one file with the one at `other` (an earlier index).
        kSameName,
        // The bare name has the shape of a short (8.3) alias, and the name at
        // `other` (the first that is not 8.3) gets one where Windows makes
        // them: the two may be one file there.
        kShortNameAlias,
        // No bare name is SFX_SETUP_NAME, which the installer runs.
        kNoSetup,
    };
    Kind kind;
    size_t index;  // of the name concerned; 0 for kNoSetup
    size_t other;  // kSameName and kShortNameAlias only
    EntryNameFault fault;  // kFault only
};

// Whether a bare name is a valid 8.3 name, one Windows gives no short alias
// of its own: at most eight characters, then at most one dot and three more,
// none of them a space, "+,;=[]" or beyond ASCII.
bool IsShortName(const std::string& bareName);

// Whether a bare name has the shape of a short alias Windows makes up for a
// longer name: a short name whose part before the dot ends in '~' and
// letters or digits ("LONGNA~1.TXT" on NTFS, "LONG~XJ3.TXT" under Wine).
bool IsShortNameAliasShape(const std::string& bareName);

// Every problem of the stored names of one archive, in entry order
// (kStoredNameTooLong before the fault or length of the same name), then the
// names that are one file, then the names shaped like a short alias of
// another, then a missing setup.exe (for a list of at least one name). The check reads the stored bytes as they are: names meant for
// another code page are converted before they are checked, and `codePage`
// (0 for none) names it; the names are then judged in it alone.
std::vector<EntryNameProblem> CheckEntryNames(const std::vector<std::string>& storedNames, unsigned codePage = 0);
