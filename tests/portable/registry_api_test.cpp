// The answers of the Win32 registry calls that the system relies on: error
// codes, buffer sizes, enumeration, deletion. The same expectations hold for
// the Linux store and for the real registry.
#include <gtest/gtest.h>

#include <cstring>

#include "portable/registry_test_support.h"

namespace {

// Gives each test an open handle to the sandbox's base key. Tests work with paths relative to it
// and close the other handles they open themselves.
class RegistryApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use base
        // without checking it.
        ASSERT_EQ(RegCreateKeyExA(sandbox.Root(), sandbox.Base().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &base, nullptr),
                  ERROR_SUCCESS);
    }
    // TearDown runs before the members are destroyed, so base is closed while the sandbox still
    // exists.
    void TearDown() override { RegCloseKey(base); }

    RegistrySandbox sandbox;
    HKEY base = nullptr;
};

TEST_F(RegistryApiTest, UnsetDefaultValueReadsAsEmptyText) {
    ASSERT_EQ(MakeKey(base, "Plain"), ERROR_SUCCESS);
    char buffer[16];
    // Filled with something other than zero, so that the zero found below must have been written
    // by the call.
    std::memset(buffer, 'x', sizeof buffer);
    LONG size = sizeof buffer;
    EXPECT_EQ(RegQueryValueA(base, "Plain", buffer, &size), ERROR_SUCCESS);
    // The one byte is the terminating zero of the empty text.
    EXPECT_EQ(size, 1);
    EXPECT_EQ(buffer[0], '\0');
    // Only the default value is like that; a named one is missing.
    DWORD type = REG_NONE;
    DWORD bytes = sizeof buffer;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(base, "Plain", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes),
              ERROR_FILE_NOT_FOUND);
    // The same unset default value that RegQueryValueA reports as empty text is missing for
    // RegQueryValueExA, so the choice of call decides what a caller sees.
    EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    // The size is both input and output and was set to 1 above, so it has to be restored before
    // the next call.
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueA(base, "Missing", buffer, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryApiTest, TooSmallBuffersAnswerMoreDataWithTheSize) {
    ASSERT_EQ(RegSetValueA(base, "Sized", REG_SZ, "hello", 0), ERROR_SUCCESS);
    ASSERT_EQ(SetRawValue(base, "Sized", "Named", REG_SZ, Sz("hello")), ERROR_SUCCESS);
    char buffer[16];
    // "hello" takes 6 bytes with its zero, so 5 is one byte short; the needed 6 comes back in the
    // same variable.
    LONG size = 5;
    EXPECT_EQ(RegQueryValueA(base, "Sized", buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6);
    size = 6;
    EXPECT_EQ(RegQueryValueA(base, "Sized", buffer, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "hello");
    // Without a buffer the call is a question for the size and succeeds, even though the size
    // passed in is 0.
    size = 0;
    EXPECT_EQ(RegQueryValueA(base, "Sized", nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(base, "Sized", &key), ERROR_SUCCESS);
    DWORD type = REG_NONE;
    DWORD bytes = 3;
    EXPECT_EQ(RegQueryValueExA(key, "Named", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes),
              ERROR_MORE_DATA);
    EXPECT_EQ(bytes, 6u);
    bytes = 0;
    // Value names match regardless of letter case: "named" finds the value stored as "Named".
    EXPECT_EQ(RegQueryValueExA(key, "named", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, 6u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    RegCloseKey(key);
}

// A buffer of exactly the value's size, and one byte short: nothing may be
// written outside it, a terminating zero least of all.
TEST_F(RegistryApiTest, QueriesWriteNothingOutsideTheBuffer) {
    // The data is the exact byte sequence handed to the registry, so a text has a terminating zero
    // only where Sz adds one.
    struct Case {
        const char* what;
        DWORD type;
        std::string data;
    };
    const Case cases[] = {
        {"text", REG_SZ, Sz("hello")},
        {"expandable text", REG_EXPAND_SZ, Sz("%T%")},
        {"text without its zero", REG_SZ, "abc"},
        {"binary", REG_BINARY, "\x01\x02\x03\x04\x05"},
    };
    // Eight filler bytes stand on each side of the buffer. For "hello" with room 6 the area is 8 +
    // 6 + 8 = 22 bytes, and only the middle 6 may change.
    const size_t kGuard = 8;
    const char kFill = '\x5a';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SetRawValue(base, "Exact", "v", c.type, c.data), ERROR_SUCCESS);
        // The same data is also stored as the default value, which is the one RegQueryValueA reads
        // further down.
        ASSERT_EQ(SetRawValue(base, "Exact", nullptr, c.type, c.data), ERROR_SUCCESS);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyA(base, "Exact", &key), ERROR_SUCCESS);
        // A text written without its zero is stored with one (checked on its
        // own below): the queries hand out what is stored.
        const bool unterminated = c.type == REG_SZ && c.data.back() != '\0';
        const std::string stored = unterminated ? c.data + '\0' : c.data;
        // For the text "abc", stored as 4 bytes, the rooms are 4 and 3. Room 3 would hold the
        // letters but not the zero, and still has to answer ERROR_MORE_DATA.
        for (size_t room : {stored.size(), stored.size() - 1}) {
            SCOPED_TRACE("room " + std::to_string(room));
            const LONG expected = room < stored.size() ? ERROR_MORE_DATA : ERROR_SUCCESS;
            std::string area(kGuard + room + kGuard, kFill);
            BYTE* buffer = reinterpret_cast<BYTE*>(&area[kGuard]);
            DWORD size = static_cast<DWORD>(room);
            DWORD type = REG_NONE;
            EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, buffer, &size), expected);
            // The full stored size is reported on success and on ERROR_MORE_DATA alike, so a
            // caller can allocate and try again.
            EXPECT_EQ(size, stored.size());
            // The contents of a buffer that was too small are not relied on; only the guard bytes
            // are checked in that case.
            if (expected == ERROR_SUCCESS) {
                EXPECT_EQ(area.substr(kGuard, room), stored);
            }
            EXPECT_EQ(area.substr(0, kGuard), std::string(kGuard, kFill));
            EXPECT_EQ(area.substr(kGuard + room), std::string(kGuard, kFill));

            // Skips just the default value query for this room; the named query above has already
            // been checked for each type.
            if (c.type != REG_SZ) continue;  // RegQueryValueA reads text
            std::string text(kGuard + room + kGuard, kFill);
            // This call takes its size as a LONG, unlike the DWORD of RegQueryValueExA, so it
            // needs a variable of its own.
            LONG textSize = static_cast<LONG>(room);
            EXPECT_EQ(RegQueryValueA(key, nullptr, &text[kGuard], &textSize), expected);
            EXPECT_EQ(static_cast<size_t>(textSize), stored.size());
            EXPECT_EQ(text.substr(0, kGuard), std::string(kGuard, kFill));
            EXPECT_EQ(text.substr(kGuard + room), std::string(kGuard, kFill));
        }
        RegCloseKey(key);
    }
}

TEST_F(RegistryApiTest, EnumerationAnswers) {
    ASSERT_EQ(MakeKey(base, "Enum\\abc"), ERROR_SUCCESS);
    ASSERT_EQ(SetRawValue(base, "Enum", "xyz", REG_SZ, Sz("1")), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(base, "Enum", &key), ERROR_SUCCESS);
    char name[16];
    // The length passed by value includes the terminating zero, so "abc" needs 4 and 3 is refused.
    EXPECT_EQ(RegEnumKeyA(key, 0, name, 3), ERROR_MORE_DATA);
    EXPECT_EQ(RegEnumKeyA(key, 0, name, 4), ERROR_SUCCESS);
    EXPECT_STREQ(name, "abc");
    // The key has one sub key, so index 1 is past the end; this answer is what ends an enumeration
    // loop.
    EXPECT_EQ(RegEnumKeyA(key, 1, name, sizeof name), ERROR_NO_MORE_ITEMS);

    // For value names the size goes in counting the zero and comes back without it: 4 is needed
    // for "xyz" and 3 is returned.
    DWORD size = 3;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    size = 4;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "xyz");
    EXPECT_EQ(size, 3u);
    // Reset because the previous call left 3 in it, which would be too small for the same name
    // again.
    size = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);

    // A set default value enumerates under the empty name.
    ASSERT_EQ(RegSetValueA(base, "Enum\\abc", REG_SZ, "d", 0), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyA(base, "Enum\\abc", &key), ERROR_SUCCESS);
    size = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_STREQ(name, "");
    RegCloseKey(key);
}

TEST_F(RegistryApiTest, SubKeysEnumerateSortedIgnoringCase) {
    // Created in an order different from the expected one, so an enumeration in order of creation
    // would fail.
    for (const char* name : {"delta", "Alpha", "charlie", "Bravo"}) ASSERT_EQ(MakeKey(base, std::string("Sorted\\") + name), ERROR_SUCCESS);
    const std::vector<std::string> expected = {"Alpha", "Bravo", "charlie", "delta"};
    EXPECT_EQ(SubKeyNames(base, "Sorted"), expected);
    // Asked a second time to show that the order is stable between enumerations.
    EXPECT_EQ(SubKeyNames(base, "Sorted"), expected);
}

TEST_F(RegistryApiTest, DeleteKeyRefusesAKeyWithSubKeys) {
    // Writing the value also creates Tree and Child, so Tree has a sub key but no value of its
    // own.
    ASSERT_EQ(SetRawValue(base, "Tree\\Child", "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(base, "Tree"), ERROR_ACCESS_DENIED);
    // The refusal must leave the tree untouched and not delete part of it.
    EXPECT_TRUE(KeyExists(base, "Tree\\Child"));
    EXPECT_EQ(RegDeleteKeyA(base, "Tree\\Missing"), ERROR_FILE_NOT_FOUND);
    // Values do not keep a key alive.
    EXPECT_EQ(RegDeleteKeyA(base, "Tree\\Child"), ERROR_SUCCESS);
    // Succeeds only now that Child is gone: with this call a tree has to be taken down from the
    // bottom up.
    EXPECT_EQ(RegDeleteKeyA(base, "Tree"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(base, "Tree"));
}

TEST_F(RegistryApiTest, ShDeleteKeyRemovesATree) {
    // Two levels below Tree, so deleting only the direct children would not be enough.
    ASSERT_EQ(SetRawValue(base, "Tree\\A\\B", "v", REG_SZ, Sz("x")), ERROR_SUCCESS);
    ASSERT_EQ(MakeKey(base, "Tree\\C"), ERROR_SUCCESS);
    ASSERT_EQ(MakeKey(base, "Sibling"), ERROR_SUCCESS);
    EXPECT_EQ(SHDeleteKeyA(base, "Tree"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(KeyExists(base, "Tree"));
    EXPECT_TRUE(KeyExists(base, "Sibling"));
    // Deleting a tree that is already gone is an error and not a silent success, so callers that
    // do not mind have to accept this code.
    EXPECT_EQ(SHDeleteKeyA(base, "Tree"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryApiTest, PathsAndHandles) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyA(base, "Missing", &key), ERROR_FILE_NOT_FOUND);
    // A leading backslash is a malformed path, while the trailing one two steps further down is
    // accepted.
    EXPECT_EQ(RegOpenKeyA(base, "\\Leading", &key), ERROR_BAD_PATHNAME);
    ASSERT_EQ(MakeKey(base, "Here"), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyA(base, "Here\\", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // An empty path hands back the same handle.
    ASSERT_EQ(RegOpenKeyA(base, "", &key), ERROR_SUCCESS);
    // Since this is the fixture's own handle, the test must not close it here: the calls below and
    // TearDown still need it.
    EXPECT_EQ(key, base);

    DWORD disposition = 0;
    // Creates both missing levels in one call; the disposition tells whether the key was new.
    ASSERT_EQ(RegCreateKeyExA(base, "New\\Levels", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    // The same path in other letter case opens the existing key and does not create a second one.
    ASSERT_EQ(RegCreateKeyExA(base, "new\\levels", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Closing a predefined root succeeds, so code can close whatever handle it holds without a
    // special case for roots.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, SetValueAWritesTheDefaultTextBelowNewLevels) {
    // None of the three levels exists yet; the call creates them and sets the default value of the
    // last one.
    EXPECT_EQ(RegSetValueA(base, "A\\B\\C", REG_SZ, "text", 0), ERROR_SUCCESS);
    DWORD type = REG_NONE;
    std::string bytes;
    ASSERT_TRUE(ReadRawValue(base, "A\\B\\C", nullptr, type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(bytes, Sz("text"));
    // This call accepts REG_SZ only, whatever the data and length, and it does not take a null
    // text as an empty one.
    EXPECT_EQ(RegSetValueA(base, "A", REG_DWORD, "text", 5), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueA(base, "A", REG_SZ, nullptr, 0), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryApiTest, ValuesKeepTheirTypeAndBytes) {
    struct Case {
        const char* name;
        DWORD type;
        std::string data;
    };
    // Data with zero bytes inside is built with an explicit length, as a plain literal would end
    // at the first zero. The table also holds a REG_DWORD of 3 bytes and a type number of its own:
    // neither is corrected or refused.
    const Case cases[] = {
        {"text", REG_SZ, Sz("abc")},
        {"expand", REG_EXPAND_SZ, Sz("%TEMP%")},
        {"binary", REG_BINARY, std::string("\0\x01\xff", 3)},
        {"number", REG_DWORD, Dword(42)},
        {"odd number", REG_DWORD, std::string("\x01\x02\x03", 3)},
        {"multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
        {"none", REG_NONE, ""},
        {"qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {"own type", 0x12345u, "xyz"},
    };
    // All values are written before the first is read back, so a write that disturbs a
    // neighbouring value is noticed.
    for (const Case& c : cases) ASSERT_EQ(SetRawValue(base, "Typed", c.name, c.type, c.data), ERROR_SUCCESS) << c.name;
    for (const Case& c : cases) {
        // Starts with a type that is not in the table, so a call that leaves it unset cannot pass
        // by chance.
        DWORD type = 0xFFFF;
        std::string bytes;
        ASSERT_TRUE(ReadRawValue(base, "Typed", c.name, type, bytes)) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(bytes, c.data) << c.name;
    }
    EXPECT_EQ(SetRawValue(base, "Typed", "NAME", REG_SZ, Sz("x")), ERROR_SUCCESS);
    // Meant to overwrite "NAME" and not to add a second value; the deletes below prove it, since
    // one removes the value and the next finds nothing.
    EXPECT_EQ(SetRawValue(base, "Typed", "Name", REG_SZ, Sz("y")), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(base, "Typed", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "name"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "name"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// Text written without its terminating zero is stored with one more zero
// byte. The data given here is a std::string's, followed by its zero in
// memory, as behind the REGEDIT4 reader's data: Windows adds the byte then.
TEST_F(RegistryApiTest, TextWrittenWithoutItsZeroGetsOne) {
    struct Case {
        const char* name;
        DWORD type;
        std::string given;
        std::string stored;
    };
    // At most one zero is added. The multi text "a\0b" grows from 3 to 4 bytes and does not get
    // the second zero that would close the list. Data already ending in zero, empty data and types
    // that are not text stay as given.
    const Case cases[] = {
        {"sz", REG_SZ, "abc", Sz("abc")},
        {"expand", REG_EXPAND_SZ, "%TEMP%", Sz("%TEMP%")},
        {"multi", REG_MULTI_SZ, std::string("a\0b", 3), std::string("a\0b\0", 4)},
        {"one byte", REG_SZ, "x", Sz("x")},
        {"terminated", REG_SZ, Sz("abc"), Sz("abc")},
        {"multi terminated", REG_MULTI_SZ, std::string("a\0b\0\0", 5), std::string("a\0b\0\0", 5)},
        {"zero only", REG_SZ, std::string(1, '\0'), std::string(1, '\0')},
        {"empty", REG_SZ, "", ""},
        {"binary", REG_BINARY, "abc", "abc"},
        {"none", REG_NONE, "abc", "abc"},
    };
    for (const Case& c : cases) ASSERT_EQ(SetRawValue(base, "Text", c.name, c.type, c.given), ERROR_SUCCESS) << c.name;
    for (const Case& c : cases) {
        DWORD type = 0xFFFF;
        std::string bytes;
        ASSERT_TRUE(ReadRawValue(base, "Text", c.name, type, bytes)) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(bytes, c.stored) << c.name;
    }
}

TEST_F(RegistryApiTest, KeyDeletedWhileOpen) {
    ASSERT_EQ(MakeKey(base, "Doomed"), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(base, "Doomed", &key), ERROR_SUCCESS);
    // The key goes away although a handle to it is open; that handle stays behind and is what the
    // calls below use.
    ASSERT_EQ(RegDeleteKeyA(base, "Doomed"), ERROR_SUCCESS);
    ASSERT_EQ(MakeKey(base, "Doomed"), ERROR_SUCCESS);  // a new key of the same name is another key

    char buffer[16];
    DWORD size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_KEY_DELETED);
    // The length of 2 counts the terminating zero. Had this write gone to the new key of the same
    // name, the last check would find a value there.
    EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyA(key, 0, buffer, sizeof buffer), ERROR_KEY_DELETED);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExA(key, "child", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &child,
                              nullptr),
              ERROR_KEY_DELETED);
    // A handle to a deleted key is still a handle: it has to be closed, and closing it succeeds.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The new key has no values, so nothing written through the old handle reached it.
    EXPECT_TRUE(ValueNames(base, "Doomed").empty());
}

}  // namespace
