/*
 * Reads the options a tool takes before its command and settles on one outcome: a command to run,
 * the help, the version, or a refusal. ReadProgramLine takes options one at a time from the
 * command-line parser, then uses the position of the first operand to decide whether that outcome
 * can stand. `what` tells which of the other two fields counts. The version line and the shared
 * help texts do not depend on that reading.
 */
#include "common/program_line.h"

#include <cstdio>
#include <vector>

#include "common/command_line.h"

namespace {

const char kProduct[] = "Pagevine Setup";
enum { kHelp, kVersion };

}  // namespace

ProgramLine ReadProgramLine(const std::string& program, int argc, char** argv) {
    const std::vector<CommandOption> options = {{"help", 'h', false}, {"version", 0, false}};
    CCommandLine line(program, "", options);
    ProgramLine read;
    read.what = ProgramLine::COMMAND;
    for (int found; (found = line.Next(argc, argv)) != CCommandLine::END;) {
        if (found == CCommandLine::REFUSED) {
            read.what = ProgramLine::REFUSED;
            read.exitCode = line.Refuse(line.Problem());
            return read;
        }
        // Of the two, the first given counts.
        if (read.what == ProgramLine::COMMAND) read.what = found == kHelp ? ProgramLine::HELP : ProgramLine::VERSION;
    }
    read.command = line.Operands();
    // Help and version stand alone: for `tool --version x`, argc is 3 and the first operand is at
    // 2, so the extra word turns the outcome into a refusal.
    if (read.what != ProgramLine::COMMAND && read.command < argc) {
        read.exitCode = line.RefuseExtra(argc, argv, read.command,
                                         read.what == ProgramLine::HELP ? "--help" : "--version");
        read.what = ProgramLine::REFUSED;
    } else if (read.what == ProgramLine::COMMAND && read.command >= argc) {
        read.exitCode = line.Refuse("no command given");
        read.what = ProgramLine::REFUSED;
    }
    return read;
}

void PrintVersion(const std::string& program) {
    std::printf("%s (%s) %s\n", program.c_str(), kProduct, PV_PROJECT_VERSION);
}

const char kHelpCommandsHeading[] = "Commands:\n";
const char kHelpOptionOfCommand[] = "Options:\n  -h, --help        this text\n";
const char kHelpOptionsOfProgram[] =
    "Options:\n"
    "  -h, --help        this text; COMMAND --help prints that command's part\n"
    "                    alone\n"
    "      --version     the version\n";
