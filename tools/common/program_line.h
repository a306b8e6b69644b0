// A tool's own options, before its command: --help and --version.
#pragma once

#include <string>

struct ProgramLine {
    enum What { COMMAND, HELP, VERSION, REFUSED };
    What what = REFUSED;
    // COMMAND: where the command's name stands; its arguments follow it.
    int command = 0;
    // REFUSED: the exit code, the problem said.
    int exitCode = 2;
};

// Reads the options before the command. --help and --version take nothing
// after them; no command at all is refused.
ProgramLine ReadProgramLine(const std::string& program, int argc, char** argv);

// "pagevine-pack (Pagevine Setup) 1.0.0", as help2man reads it.
void PrintVersion(const std::string& program);

// The parts of the registry tools' help that both say alike.
extern const char kHelpCommandsHeading[];
extern const char kHelpOptionOfCommand[];   // under a command's own help
extern const char kHelpOptionsOfProgram[];  // under the program's help
