/*
 * Rewrites stored names in place and gathers a sentence for each one refused, going on to the end
 * so that one run reports them all. A refused name keeps its old bytes, so after a problem the
 * inputs may hold a mixture of character sets.
 */
#include "stored_names.h"

#include "entry_names.h"
#include "platform/text.h"

const char kCodePageExamples[] =
    "1252 Western European, 1250 Central European, 1251 Cyrillic, 1253 Greek, 1254 Turkish, 932 Japanese, "
    "936 Simplified Chinese, 949 Korean, 950 Traditional Chinese";

namespace {

// The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and pass.
bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::vector<std::string> ConvertStoredNames(std::vector<PackInput>& inputs, unsigned codePage) {
    std::vector<std::string> problems;
    bool needsCodePage = false;
    for (PackInput& input : inputs) {
        const std::string shown = ShowName(input.path) + ": the name \"" + ShowName(input.storedName) + "\"";
        if (codePage == 0) {
            if (IsAscii(input.storedName)) continue;
            problems.push_back(shown + " is not ASCII, and a Windows installer stores names in the code page of the "
                                       "Windows it is meant for");
            needsCodePage = true;
            continue;
        }
        std::string converted, utf8;
        // The UTF-8 attempt below only finds the cause: if it fails too, the name itself is
        // malformed; if it works, the code page lacks a character, as 1252 does for Cyrillic.
        if (PvConvertText(CP_ACP, codePage, input.storedName, converted)) {
            input.storedName = converted;
        } else if (!PvConvertText(CP_ACP, CP_UTF8, input.storedName, utf8)) {
            problems.push_back(shown + " is not text of this system's character set (see LANG or LC_ALL)");
        } else {
            problems.push_back(shown + " holds a character that code page " + std::to_string(codePage) +
                               " has no form of its own for");
        }
    }
    // Added once, after the loop: three refused names give four sentences.
    if (needsCodePage)
        problems.push_back(std::string("give that code page with --code-page N (") + kCodePageExamples + ")");
    return problems;
}
