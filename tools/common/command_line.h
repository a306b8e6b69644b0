// The tools' command lines, read the GNU way through getopt_long: --opt=value,
// -oVALUE, unambiguous abbreviations of long options, "--" ending the
// options. getopt's own messages are silenced so that every tool words its
// refusals alike, and names the nearest option for a mistyped one.
#pragma once

#include <getopt.h>

#include <string>
#include <vector>

// One option of a command. `letter` 0: no short form.
struct CommandOption {
    const char* name;
    char letter;
    bool takesValue;
};

class CCommandLine {
public:
    static const int END = -1;
    static const int REFUSED = -2;

    // `command` is the command the options belong to ("create"), or empty for
    // the program's own options before the command; those stop at the first
    // operand, the command's name, while a command's options may stand
    // anywhere among its operands.
    CCommandLine(const std::string& program, const std::string& command, const std::vector<CommandOption>& options);

    // The index in the table of the next option on the command line; END
    // when none is left (Operands() then tells where the operands start),
    // REFUSED with Problem() set when the option is unknown, ambiguous,
    // lacks its value or has one it does not take.
    int Next(int argc, char** argv);
    const char* Value() const { return m_value; }
    int Operands() const { return m_operands; }
    const std::string& Problem() const { return m_problem; }

    // Says `problem` and where the command's help is; the usage exit code, 2.
    int Refuse(const std::string& problem) const;
    // Refuses the operands from `first` on, naming them, as more than `what`
    // (the command, or an option) takes.
    int RefuseExtra(int argc, char** argv, int first, const std::string& what) const;

private:
    std::string Refusal(int found, char** argv) const;
    std::string LongRefusal(const std::string& given) const;

    std::string m_program;
    std::string m_command;
    std::vector<CommandOption> m_options;
    std::vector<option> m_long;
    std::string m_short;
    bool m_started = false;
    const char* m_value = nullptr;
    int m_operands = 1;
    std::string m_problem;
};
