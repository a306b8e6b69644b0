// CRegistryKey against the registry of the platform: the Linux store here,
// the real registry when built for Windows.
#include "registry/registry_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/registry_test_support.h"

namespace {

// Preset into the output text before a read, so a failed read that cleared or half filled it would
// be told apart from one that left it alone.
const std::string kUntouched = "untouched";
// The same mark for numbers. It must differ from every number the cases store, or an untouched
// output would pass for a successful read.
const DWORD kUntouchedNumber = 0xDEADBEEF;

// GoogleTest builds a new fixture object for each test, so the sandbox is set up anew each time.
// The tests count on starting empty: several reuse the names case0, case1 and so on, and one
// expects a single subkey in the whole sandbox.
class RegistryKeyTest : public ::testing::Test {
protected:
    CRegistryKey Key(const std::string& below) const { return CRegistryKey(sandbox.Root(), sandbox.Path(below)); }
    bool Exists(const std::string& below) const { return KeyExists(sandbox.Root(), sandbox.Path(below)); }
    // Goes through the raw Win32 helper, not CRegistryKey, so a test of reading does not depend on
    // the class's own writes. Missing levels are created on the way. ASSERT_EQ needs a function
    // returning void and, on failure, leaves only this helper, not the calling test.
    void Set(const std::string& below, const char* name, DWORD type, const std::string& bytes) {
        ASSERT_EQ(SetRawValue(sandbox.Root(), sandbox.Path(below), name, type, bytes), ERROR_SUCCESS) << below;
    }
    void Make(const std::string& below) { ASSERT_EQ(MakeKey(sandbox.Root(), sandbox.Path(below)), ERROR_SUCCESS); }

    RegistrySandbox sandbox;
};

// Shared by the ReadDefault and ReadString tests. When expected is FALSE the text field is not
// looked at, since the output must then still be kUntouched.
struct ReadCase {
    const char* what;
    // A case with false here must also have type REG_NONE, because Set would create the key.
    bool makeKey;
    DWORD type;        // REG_NONE: no value is set
    std::string data;  // the bytes stored
    BOOL expected;
    std::string text;  // what a successful read yields
};

TEST_F(RegistryKeyTest, ReadDefault) {
    // The two sides of the limit: 521 characters are stored as 522 bytes with the terminating zero
    // and are read, 522 characters make 523 bytes and are refused.
    const std::string text521(521, 'd'), text522(522, 'd');
    // An existing key whose default value was never set reads as empty text with success, while a
    // missing key fails. ReadString differs here: a named value that is missing is a failure.
    const ReadCase cases[] = {
        {"unset default value", true, REG_NONE, "", TRUE, ""},
        {"set text", true, REG_SZ, Sz("viewer file"), TRUE, "viewer file"},
        {"empty text", true, REG_SZ, Sz(""), TRUE, ""},
        {"521 characters fit", true, REG_SZ, Sz(text521), TRUE, text521},
        {"522 characters do not", true, REG_SZ, Sz(text522), FALSE, ""},
        {"missing key", false, REG_NONE, "", FALSE, ""},
    };
    int index = 0;
    for (const ReadCase& c : cases) {
        // Each case gets a key of its own, so a value stored for one cannot satisfy the next.
        std::string below = "case" + std::to_string(index++);
        if (c.makeKey) Make(below);
        if (c.type != REG_NONE) Set(below, nullptr, c.type, c.data);
        std::string text = kUntouched;
        EXPECT_EQ(Key(below).ReadDefault(text), c.expected) << c.what;
        // Checks the output on failure too: a caller's text may only change when the read
        // succeeds.
        EXPECT_EQ(text, c.expected ? c.text : kUntouched) << c.what;
    }
}

TEST_F(RegistryKeyTest, ReadString) {
    const std::string text521(521, 's'), text522(522, 's');
    // Only REG_SZ is accepted. The "binary text" case stores bytes that would be a valid REG_SZ,
    // so the type alone decides the refusal, and expandable text is refused rather than returned
    // unexpanded.
    const ReadCase cases[] = {
        {"text", true, REG_SZ, Sz("C:\\Viewer\\"), TRUE, "C:\\Viewer\\"},
        {"empty text", true, REG_SZ, Sz(""), TRUE, ""},
        {"521 characters fit", true, REG_SZ, Sz(text521), TRUE, text521},
        {"522 characters do not", true, REG_SZ, Sz(text522), FALSE, ""},
        {"expandable text", true, REG_EXPAND_SZ, Sz("%SystemRoot%\\x"), FALSE, ""},
        {"number", true, REG_DWORD, Dword(7), FALSE, ""},
        {"binary text", true, REG_BINARY, Sz("abc"), FALSE, ""},
        {"value missing", true, REG_NONE, "", FALSE, ""},
        {"key missing", false, REG_NONE, "", FALSE, ""},
    };
    int index = 0;
    for (const ReadCase& c : cases) {
        std::string below = "case" + std::to_string(index++);
        if (c.makeKey) Make(below);
        if (c.type != REG_NONE) Set(below, "Value", c.type, c.data);
        std::string text = kUntouched;
        EXPECT_EQ(Key(below).ReadString("Value", text), c.expected) << c.what;
        EXPECT_EQ(text, c.expected ? c.text : kUntouched) << c.what;
    }
}

TEST_F(RegistryKeyTest, ReadDword) {
    struct Case {
        const char* what;
        DWORD type;
        std::string data;
        BOOL expected;
        DWORD value;
    };
    // Both the type and the size must match: four bytes typed REG_BINARY fail, and so do two or
    // eight bytes typed REG_DWORD. The bytes 01 02 03 04 read as 0x04030201, which pins the byte
    // order independently of the Dword helper.
    const Case cases[] = {
        {"number", REG_DWORD, Dword(42), TRUE, 42},
        {"all bits", REG_DWORD, Dword(0xFFFFFFFF), TRUE, 0xFFFFFFFF},
        {"least significant byte first", REG_DWORD, std::string("\x01\x02\x03\x04", 4), TRUE, 0x04030201},
        {"four bytes of binary", REG_BINARY, Dword(42), FALSE, 0},
        {"big-endian number", REG_DWORD_BIG_ENDIAN, Dword(42), FALSE, 0},
        {"text", REG_SZ, Sz("42"), FALSE, 0},
        {"eight bytes", REG_DWORD, std::string(8, '\x01'), FALSE, 0},
        {"two bytes", REG_DWORD, std::string(2, '\x01'), FALSE, 0},
        {"value missing", REG_NONE, "", FALSE, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        std::string below = "case" + std::to_string(index++);
        Make(below);
        if (c.type != REG_NONE) Set(below, "NewCreated", c.type, c.data);
        DWORD value = kUntouchedNumber;
        EXPECT_EQ(Key(below).ReadDword("NewCreated", value), c.expected) << c.what;
        EXPECT_EQ(value, c.expected ? c.value : kUntouchedNumber) << c.what;
    }
    // The loop makes a key for every case, so the missing key is tried separately.
    DWORD value = kUntouchedNumber;
    EXPECT_FALSE(Key("missing").ReadDword("NewCreated", value));
    EXPECT_EQ(value, kUntouchedNumber);
}

TEST_F(RegistryKeyTest, EnumSubKeys) {
    // Made out of order on purpose: the expected list is sorted, not in order of creation.
    for (const char* name : {"gamma", "Alpha", "beta"}) Make(std::string("list\\") + name);
    // A key two levels down, which must not show up in the list of direct subkeys.
    Make("list\\beta\\below");
    Make("empty");

    // The stale entry shows that the list is replaced, not appended to.
    std::vector<std::string> names = {"stale"};
    EXPECT_TRUE(Key("list").EnumSubKeys(names));
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));

    names = {"stale"};
    EXPECT_TRUE(Key("empty").EnumSubKeys(names));
    EXPECT_TRUE(names.empty());

    // Unlike the reads of single values, a failed enumeration still empties the caller's list.
    names = {"stale", "names"};
    EXPECT_FALSE(Key("missing").EnumSubKeys(names));
    EXPECT_TRUE(names.empty());
}

TEST_F(RegistryKeyTest, HasNoSubKeysAndHasNoValues) {
    struct Case {
        const char* what;
        const char* subKey;     // made below the key, or nullptr
        const char* valueName;  // "" sets the default value; nullptr sets none
        BOOL noSubKeys;
        BOOL noValues;
    };
    // The name must not be mistaken for the end of the enumeration because it does not fit: the
    // value still counts. The string has to outlive the cases, which hold only a pointer into it.
    const std::string longName(300, 'n');  // longer than the 261-character name buffer
    const Case cases[] = {
        {"empty key", nullptr, nullptr, TRUE, TRUE},
        {"a subkey only", "child", nullptr, FALSE, TRUE},
        {"the default value only", nullptr, "", TRUE, FALSE},
        {"a named value only", nullptr, "Value", TRUE, FALSE},
        {"a value with a long name", nullptr, longName.c_str(), TRUE, FALSE},
    };
    int index = 0;
    for (const Case& c : cases) {
        std::string below = "case" + std::to_string(index++);
        Make(below);
        if (c.subKey) Make(below + "\\" + c.subKey);
        // Translates the table's "" into the null name with which SetRawValue sets the default
        // value.
        if (c.valueName) Set(below, *c.valueName ? c.valueName : nullptr, REG_SZ, Sz("x"));
        EXPECT_EQ(Key(below).HasNoSubKeys(), c.noSubKeys) << c.what;
        EXPECT_EQ(Key(below).HasNoValues(), c.noValues) << c.what;
    }
    // A missing key counts as having neither subkeys nor values, so TRUE from these two does not
    // prove that the key exists.
    EXPECT_TRUE(Key("missing").HasNoSubKeys());
    EXPECT_TRUE(Key("missing").HasNoValues());
}

TEST_F(RegistryKeyTest, WriteDwordCreatesThreeMissingLevels) {
    // Without this the checks below could pass on a level that was there before the write.
    ASSERT_FALSE(Exists("Pagevine"));
    EXPECT_TRUE(Key("Pagevine\\RegShell\\.abc").WriteDword("NewCreated", 1));
    EXPECT_TRUE(Exists("Pagevine"));
    EXPECT_TRUE(Exists("Pagevine\\RegShell"));
    EXPECT_TRUE(Exists("Pagevine\\RegShell\\.abc"));
    DWORD type = REG_NONE;
    std::string bytes;
    // Read back through the raw helper, so a mistake shared by the class's write and read could
    // not cancel itself out.
    ASSERT_TRUE(ReadRawValue(sandbox.Root(), sandbox.Path("Pagevine\\RegShell\\.abc"), "NewCreated", type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(bytes, Dword(1));
    // The levels carry the names as written.
    EXPECT_EQ(SubKeyNames(sandbox.Root(), sandbox.Path("Pagevine")), std::vector<std::string>{"RegShell"});
}

TEST_F(RegistryKeyTest, WritesStoreTextsWithTheirTerminatingZero) {
    CRegistryKey key = Key("Installed");
    EXPECT_TRUE(key.WriteString("InstalledPath", "C:\\Pagevine\\"));
    EXPECT_TRUE(key.WriteDefault("Pagevine"));
    DWORD type = REG_NONE;
    std::string bytes;
    ASSERT_TRUE(ReadRawValue(sandbox.Root(), sandbox.Path("Installed"), "InstalledPath", type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The 12 characters of the path are stored as 13 bytes, the zero included.
    EXPECT_EQ(bytes, Sz("C:\\Pagevine\\"));
    ASSERT_TRUE(ReadRawValue(sandbox.Root(), sandbox.Path("Installed"), nullptr, type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(bytes, Sz("Pagevine"));

    // Writes replace what was there, whatever its type.
    EXPECT_TRUE(key.WriteString("InstalledPath", "D:\\"));
    // The value named Pagevine is a number first and text right after. ReadString refuses a
    // REG_DWORD, so its success below shows that the type was replaced along with the data.
    EXPECT_TRUE(key.WriteDword("Pagevine", 5));
    EXPECT_TRUE(key.WriteString("Pagevine", "text now"));
    std::string text;
    EXPECT_TRUE(key.ReadString("InstalledPath", text));
    EXPECT_EQ(text, "D:\\");
    EXPECT_TRUE(key.ReadString("Pagevine", text));
    EXPECT_EQ(text, "text now");
}

// Writes create missing levels, as the tests above show, but not directly below the root: there
// the top level must already exist, or all three writes fail.
TEST_F(RegistryKeyTest, WriteBelowMissingTopLevelCreatesNothing) {
    const std::string top = sandbox.MissingTopLevel();
    // A leading backslash must not make the root the parent of a new level.
    for (const std::string& path : {top + "\\Pagevine\\RegShell", top, "\\" + top + "\\Pagevine"}) {
        // Built on the root itself rather than through Key, which would put the path below the
        // sandbox.
        CRegistryKey key(sandbox.Root(), path);
        EXPECT_FALSE(key.WriteDefault("x")) << path;
        EXPECT_FALSE(key.WriteString("Name", "x")) << path;
        EXPECT_FALSE(key.WriteDword("Name", 1)) << path;
        EXPECT_FALSE(KeyExists(sandbox.Root(), top)) << path;
    }
}

TEST_F(RegistryKeyTest, DeleteSubKeyTreeRemovesAPopulatedSubtree) {
    // The subtree holds a default value, a named value and keys nested three deep, so a delete
    // that handles only leaf keys would leave something behind.
    Set("Types\\.abc", nullptr, REG_SZ, Sz("Pagevine.abc"));
    Set("Types\\.abc", "NewCreated", REG_DWORD, Dword(1));
    Set("Types\\.abc\\shell\\open\\command", nullptr, REG_SZ, Sz("viewer %1"));
    Set("Types\\.abd", nullptr, REG_SZ, Sz("other"));

    Key("Types").DeleteSubKeyTree(".abc");
    EXPECT_FALSE(Exists("Types\\.abc"));
    EXPECT_TRUE(Exists("Types\\.abd"));
    std::string text;
    // Reads the sibling's value as well, since a key that survived but was emptied would pass the
    // check for existence.
    EXPECT_TRUE(Key("Types\\.abd").ReadDefault(text));
    EXPECT_EQ(text, "other");

    // An empty name names no subkey: the key keeps what it holds.
    Key("Types").DeleteSubKeyTree("");
    EXPECT_TRUE(Exists("Types\\.abd"));
    // A missing key or subkey is left alone.
    Key("Types").DeleteSubKeyTree(".none");
    Key("missing").DeleteSubKeyTree(".abd");
    EXPECT_TRUE(Exists("Types\\.abd"));
    EXPECT_FALSE(Exists("missing"));
}

TEST_F(RegistryKeyTest, DeleteRefusesAKeyWithASubkeyAndDeleteTreeDoesNot) {
    // Only the lowest key is named, but creating it also makes .abc, which thereby has a subkey
    // and cannot be removed by a plain Delete.
    Set("Types\\.abc\\shell", nullptr, REG_SZ, Sz("verb"));
    Set("Types\\.abd", "NewCreated", REG_DWORD, Dword(1));

    // Any error will do here; the test fixes the refusal, not its code.
    EXPECT_NE(Key("Types\\.abc").Delete(), ERROR_SUCCESS);
    EXPECT_TRUE(Exists("Types\\.abc\\shell"));
    // Values do not keep a key.
    EXPECT_EQ(Key("Types\\.abd").Delete(), ERROR_SUCCESS);
    EXPECT_FALSE(Exists("Types\\.abd"));
    EXPECT_EQ(Key("Types\\.abd").Delete(), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(Key("Types\\.abc").DeleteTree(), ERROR_SUCCESS);
    EXPECT_FALSE(Exists("Types\\.abc"));
    EXPECT_TRUE(Exists("Types"));
    EXPECT_EQ(Key("Types\\.abc").DeleteTree(), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeyTest, DeleteEmptyChainClimbsWhileKeysHaveNoSubkey) {
    Make("Keep");  // holds the sandbox's own key
    Make("A\\B\\C");
    Make("A\\Other");
    Set("A\\B", "Value", REG_SZ, Sz("values do not keep a key"));
    // The cases run in order on the same tree and build on each other. The third removes C and
    // then B, stopping at A because of Other. Only then does the fourth, starting at Other, find A
    // without subkeys, remove it too and stop at the sandbox's key, which still holds Keep.
    const struct {
        const char* what;
        const char* start;
        std::vector<const char*> gone, kept;
    } cases[] = {
        {"a missing key deletes nothing above it", "A\\B\\C\\Missing", {}, {"A\\B\\C", "A\\B"}},
        {"a key with a subkey stays, and what is above it", "A\\B", {}, {"A\\B\\C", "A"}},
        {"up to the first key with a subkey", "A\\B\\C", {"A\\B\\C", "A\\B"}, {"A\\Other", "A"}},
        {"up to the sandbox, which keeps its other key", "A\\Other", {"A\\Other", "A"}, {"Keep"}},
    };
    for (const auto& c : cases) {
        Key(c.start).DeleteEmptyChain();
        for (const char* path : c.gone) EXPECT_FALSE(Exists(path)) << c.what << ": " << path;
        for (const char* path : c.kept) EXPECT_TRUE(Exists(path)) << c.what << ": " << path;
    }
    // Had the climb gone past Keep's parent, the sandbox's own key would be gone.
    EXPECT_TRUE(KeyExists(sandbox.Root(), sandbox.Base()));
}

TEST_F(RegistryKeyTest, CreateWritesMakeEveryMissingLevel) {
    const CRegistryKey key = Key("New\\Two\\Levels");
    EXPECT_FALSE(key.Exists());
    // LastResult gives the Win32 code behind the plain FALSE of the call before it, so it has to
    // be read before another call on the same object.
    EXPECT_EQ(key.LastResult(), ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(key.CreateWithDefault("Pagevine.abc"));
    // The first write made the three levels; this one runs on a key that already exists and must
    // leave the default value in place.
    ASSERT_TRUE(key.CreateWithString("Name", "text"));
    EXPECT_TRUE(key.Exists());
    EXPECT_TRUE(key.CanWrite());
    std::string text;
    EXPECT_TRUE(key.ReadDefault(text));
    EXPECT_EQ(text, "Pagevine.abc");
    EXPECT_TRUE(key.ReadString("Name", text));
    EXPECT_EQ(text, "text");
}

TEST_F(RegistryKeyTest, ReadDefaultTakesAtMostTheLengthAsked) {
    // One character either side of the limit of 519 passed below, and both within the 521 that
    // ReadDefault takes when no length is given.
    const std::string text519(519, 'p'), text520(520, 'p');
    Set("Fits", nullptr, REG_SZ, Sz(text519));
    Set("Long", nullptr, REG_SZ, Sz(text520));
    std::string text = kUntouched;
    EXPECT_TRUE(Key("Fits").ReadDefault(text, 519));
    EXPECT_EQ(text, text519);
    text = kUntouched;
    const CRegistryKey tooLong = Key("Long");
    EXPECT_FALSE(tooLong.ReadDefault(text, 519));
    EXPECT_EQ(tooLong.LastResult(), ERROR_MORE_DATA);
    EXPECT_EQ(text, kUntouched);
    // The same object reads the same value once the smaller limit is dropped, so the earlier
    // failure came from the length asked and left nothing behind.
    EXPECT_TRUE(tooLong.ReadDefault(text));
    EXPECT_EQ(text, text520);
}

TEST_F(RegistryKeyTest, DeleteValueRemovesOnlyThatValue) {
    Set("Entry", nullptr, REG_SZ, Sz("Pagevine.abc"));
    Set("Entry", "NewCreated", REG_DWORD, Dword(1));
    Set("Entry", "Other", REG_SZ, Sz("keep"));

    Key("Entry").DeleteValue("NewCreated");
    Key("Entry").DeleteValue("Absent");
    Key("missing").DeleteValue("Other");
    // The default value is counted like any other, so two remain: it and Other.
    EXPECT_EQ(ValueNames(sandbox.Root(), sandbox.Path("Entry")).size(), 2u);
    DWORD value = 0;
    EXPECT_FALSE(Key("Entry").ReadDword("NewCreated", value));
    std::string text;
    EXPECT_TRUE(Key("Entry").ReadString("Other", text));
    EXPECT_TRUE(Key("Entry").ReadDefault(text));
    EXPECT_EQ(text, "Pagevine.abc");
    EXPECT_FALSE(Exists("missing"));
}

TEST_F(RegistryKeyTest, NamesIgnoreLetterCase) {
    EXPECT_TRUE(Key("MixedCase").WriteString("Name", "first"));
    // Meets the key and value written just before, so it replaces the data without adding a second
    // key or value, and the first spelling of both names stays.
    EXPECT_TRUE(Key("MIXEDCASE").WriteString("NAME", "second"));
    std::string text;
    EXPECT_TRUE(Key("mixedcase").ReadString("name", text));
    EXPECT_EQ(text, "second");
    // Stored as first written.
    EXPECT_EQ(SubKeyNames(sandbox.Root(), sandbox.Base()), std::vector<std::string>{"MixedCase"});
    EXPECT_EQ(ValueNames(sandbox.Root(), sandbox.Path("MixedCase")), std::vector<std::string>{"Name"});
    Key("mIxEdCaSe").DeleteValue("nAmE");
    EXPECT_TRUE(Key("MixedCase").HasNoValues());
}

TEST_F(RegistryKeyTest, NamesAreTakenLiterally) {
    // Characters that mean something to SQL, to printf formats or to quoting, and a dot and a
    // space at the edges that a careless clean-up would trim. None holds a backslash, which would
    // split the name into two levels.
    const char* names[] = {"it's", "50% off", "a;b", "quote\"d", "x'); DROP TABLE keys; --", "dot.", " lead"};
    for (const char* name : names) {
        // The same text serves as key name, value name and data, so each of the three is tried
        // with every entry.
        EXPECT_TRUE(Key(name).WriteString(name, name)) << name;
        std::string text;
        EXPECT_TRUE(Key(name).ReadString(name, text)) << name;
        EXPECT_EQ(text, name);
    }
    std::vector<std::string> listed;
    EXPECT_TRUE(CRegistryKey(sandbox.Root(), sandbox.Base()).EnumSubKeys(listed));
    // Seven names must give seven keys: none was merged with another or split into levels.
    EXPECT_EQ(listed.size(), sizeof names / sizeof names[0]);
}

}  // namespace
