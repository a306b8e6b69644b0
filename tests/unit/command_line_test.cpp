// The tools' command lines: what getopt_long makes of them through
// CCommandLine, and the hint for a mistyped long option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/option_names.h"

namespace {

// A table with names that share beginnings, which no tool has yet.
const std::vector<CommandOption> kOptions = {
    {"output", 'o', true}, {"outline", 0, false}, {"quiet", 'q', false}, {"help", 'h', false}};

// What a command line reads as: "name=value" per option, then "| operands",
// or the refusal.
std::string Read(std::vector<std::string> args) {
    // getopt_long takes argv[0] for the program's name and starts reading behind it.
    args.insert(args.begin(), "cmd");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not grow or change from here on.
    for (std::string& arg : args) argv.push_back(&arg[0]);
    // argv ends with a null pointer as in main, and argc does not count it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());
    CCommandLine line("tool", "cmd", kOptions);
    std::string read;
    // Next gives an index into kOptions until END. A refusal returns the problem alone and drops
    // what was read before it: "--quiet -qx" yields only the text about '-x'.
    for (int found; (found = line.Next(argc, argv.data())) != CCommandLine::END;) {
        if (found == CCommandLine::REFUSED) return line.Problem();
        read += std::string(kOptions[found].name) + (line.Value() ? "=" + std::string(line.Value()) : "") + " ";
    }
    read += "|";
    // Operands are read from argv and only after the loop, because getopt_long moves them behind
    // the options: "f --quiet g" reads as "quiet | f g".
    for (int i = line.Operands(); i < argc; ++i) read += " " + std::string(argv[i]);
    return read;
}

// A shortened name counts if it fits one option: "--outp" can only be output, while "--out" begins
// outline too and is refused with both names. After "--" everything is an operand, even "-h".
TEST(CommandLineTest, ReadsGnuFormsAndRefusesInOneWording) {
    const struct {
        std::vector<std::string> args;
        std::string read;
    } cases[] = {
        {{"--output=x", "f"}, "output=x | f"},
        {{"-ox", "f"}, "output=x | f"},
        {{"-o", "x", "f"}, "output=x | f"},
        {{"-qox"}, "quiet output=x |"},
        {{"--outp=x"}, "output=x |"},
        {{"--outl", "f"}, "outline | f"},
        {{"f", "--quiet", "g"}, "quiet | f g"},
        {{"--", "-h", "--quiet"}, "| -h --quiet"},
        {{"-"}, "| -"},
        {{"--out=x"}, "option '--out' is ambiguous: '--output' or '--outline'"},
        {{"--ou"}, "option '--ou' is ambiguous: '--output' or '--outline'"},
        {{"--outptu=x"}, "unknown option '--outptu'; did you mean '--output'?"},
        {{"--qiuet"}, "unknown option '--qiuet'; did you mean '--quiet'?"},
        {{"--verbose"}, "unknown option '--verbose'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-qx"}, "unknown option '-x'"},
        {{"--quiet", "-qx"}, "unknown option '-x'"},
        {{"-o"}, "option '-o' needs a value"},
        {{"--output"}, "option '--output' needs a value"},
        {{"--outp"}, "option '--output' needs a value"},
        {{"--quiet=1"}, "option '--quiet' takes no value"},
        {{"--outline=1"}, "option '--outline' takes no value"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        EXPECT_EQ(Read(c.args), c.read) << shown;
    }
}

// An empty nearest name means that no hint is given. One slip is forgiven even in a short word, as
// "sub" for "stub", but "lvl" lacks two letters of "level" and gets nothing.
TEST(CommandLineTest, NearestNameOnlyForASlip) {
    const std::vector<std::string> names = {"output", "stub", "level", "code-page", "keep-paths", "json"};
    const struct {
        const char* given;
        const char* nearest;
    } cases[] = {
        {"outptu", "output"},  // two letters swapped
        {"otput", "output"},   // one missing
        {"outpout", "output"}, // one extra
        {"codepage", "code-page"},
        {"keep-path", "keep-paths"},
        {"jsno", "json"},
        {"stbu", "stub"},
        {"sub", "stub"},
        {"x", ""},
        {"verbose", ""},
        {"js", ""},       // a short word is near too much to tell
        {"lvl", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NearestName(c.given, names), c.nearest) << c.given;
}

}  // namespace
