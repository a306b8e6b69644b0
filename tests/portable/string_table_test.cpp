// Every entry of strings.def is loaded back by number, byte for byte. On
// Windows this reads the compiled resource, so it checks the conversion of
// the C literals into the resource compiler's (quotes, backslashes, line
// feeds) as well as the link of the resource into the program.
#include "resources/string_table.h"

#include <gtest/gtest.h>

namespace {

struct Entry {
    unsigned id;
    const char* name;
    std::string text;
};

const Entry kEntries[] = {
#define PV_STRING(number, name, text) {number, #name, std::string(text, sizeof(text) - 1)},
#include "resources/strings.def"
#undef PV_STRING
};

TEST(StringTable, EveryEntryLoadsExactly) {
    for (const Entry& entry : kEntries) EXPECT_EQ(LoadText(entry.id), entry.text) << entry.id << " " << entry.name;
}

TEST(StringTable, NumbersOutsideTheTableAreEmpty) {
    for (unsigned id : {0u, 129u, 131u, 149u, 204u, 208u}) EXPECT_EQ(LoadText(id), "") << id;
}

TEST(StringTable, FormatPutsThePathWhereTheTextSaysSo) {
    EXPECT_EQ(FormatText(IDS_EXECUTE_FAILED, "C:\\Temp\\Pagevine10\\setup.exe"),
              "Failed to execute C:\\Temp\\Pagevine10\\setup.exe.");
    EXPECT_EQ(FormatText(IDS_NO_SPACE, "D:\\x\\"), "D:\\x\\ has no space enough to extract files.");
    // A path holding a percent sign is an argument, never a format.
    EXPECT_EQ(FormatText(IDS_OPEN_FAILED, "C:\\100%s\\a.exe"), "Failed to open C:\\100%s\\a.exe file.");
    EXPECT_EQ(FormatText(IDS_BAD_FILE_FORMAT, "ignored"), "Invalid file format.");
}

}  // namespace
