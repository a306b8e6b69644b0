#include "common/command_line.h"

#include <cstdio>

#include "common/option_names.h"

namespace {

// getopt_long's answer for an option without a letter: its index above
// every character.
const int kLongOnly = 256;

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

}  // namespace

CCommandLine::CCommandLine(const std::string& program, const std::string& command,
                           const std::vector<CommandOption>& options)
    : m_program(program), m_command(command), m_options(options) {
    // ':' first: a missing value is told apart from an unknown option. The
    // program's own options end at the command's name.
    m_short = command.empty() ? "+:" : ":";
    for (size_t i = 0; i < m_options.size(); ++i) {
        const CommandOption& each = m_options[i];
        const int answer = each.letter ? each.letter : kLongOnly + static_cast<int>(i);
        m_long.push_back({each.name, each.takesValue ? required_argument : no_argument, nullptr, answer});
        if (each.letter) m_short += std::string(1, each.letter) + (each.takesValue ? ":" : "");
    }
    m_long.push_back({nullptr, 0, nullptr, 0});
}

int CCommandLine::Next(int argc, char** argv) {
    if (!m_started) {
        // 0 starts getopt afresh, also after the program's own options were
        // read, on glibc and on mingw-w64 alike.
        optind = 0;
        opterr = 0;
        m_started = true;
    }
    const int found = getopt_long(argc, argv, m_short.c_str(), m_long.data(), nullptr);
    m_value = optarg;
    if (found == -1) {
        m_operands = optind;
        return END;
    }
    if (found >= kLongOnly) return found - kLongOnly;
    if (found != '?' && found != ':')
        for (size_t i = 0; i < m_options.size(); ++i)
            if (m_options[i].letter == found) return static_cast<int>(i);
    m_problem = Refusal(found, argv);
    return REFUSED;
}

// What was wrong with the option getopt_long stopped at. A long one is the
// argument before optind, as written; a short one is optopt.
std::string CCommandLine::Refusal(int found, char** argv) const {
    const std::string written = optind > 0 ? argv[optind - 1] : "";
    const bool writtenLong = written.compare(0, 2, "--") == 0;
    int match = -1;
    for (size_t i = 0; i < m_options.size() && optopt != 0; ++i)
        if ((m_options[i].letter ? m_options[i].letter : kLongOnly + static_cast<int>(i)) == optopt)
            match = static_cast<int>(i);
    if (optopt != 0 && match < 0) return "unknown option " + Quoted(std::string("-") + static_cast<char>(optopt));
    if (match < 0) return LongRefusal(written.substr(2, written.find('=') - 2));
    const CommandOption& option = m_options[match];
    const std::string name = writtenLong || !option.letter ? std::string("--") + option.name
                                                           : std::string("-") + option.letter;
    // mingw-w64 answers ':' for a value given to an option without one too.
    const bool valueGiven = writtenLong && written.find('=') != std::string::npos;
    return "option " + Quoted(name) + (found == ':' && !valueGiven ? " needs a value" : " takes no value");
}

std::string CCommandLine::LongRefusal(const std::string& given) const {
    std::vector<std::string> names;
    for (const CommandOption& each : m_options) names.push_back(each.name);
    const std::vector<std::string> meant = AbbreviatedNames(given, names);
    if (meant.size() > 1) {
        std::string choices;
        for (size_t i = 0; i < meant.size(); ++i)
            choices += (i == 0 ? "" : i + 1 == meant.size() ? " or " : ", ") + Quoted("--" + meant[i]);
        return "option " + Quoted("--" + given) + " is ambiguous: " + choices;
    }
    const std::string nearest = NearestName(given, names);
    return "unknown option " + Quoted("--" + given) +
           (nearest.empty() ? std::string() : "; did you mean " + Quoted("--" + nearest) + "?");
}

int CCommandLine::Refuse(const std::string& problem) const {
    const std::string help = m_program + (m_command.empty() ? "" : " " + m_command) + " --help";
    std::fprintf(stderr, "%s: %s\n(see %s)\n", m_program.c_str(), problem.c_str(), help.c_str());
    return 2;
}

int CCommandLine::RefuseExtra(int argc, char** argv, int first, const std::string& what) const {
    std::string named;
    for (int i = first; i < argc; ++i) named += (i == first ? "" : " ") + Quoted(argv[i]);
    return Refuse(what + " takes no " + (argc - first > 1 ? "further arguments: " : "further argument: ") + named);
}
