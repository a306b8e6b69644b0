// pagevine-pack on a terminal: a progress line for long work, on standard
// error, and nothing of it where standard error is a file or a pipe, or
// with --quiet.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "support/process.h"
#include "support/test_support.h"

namespace {

struct TerminalRun {
    int exitCode = -1;
    std::string shown;  // everything the terminal received, standard output too
    double seconds = 0;
};

// The program on a pseudo-terminal of its own, as a user at a terminal runs
// it; raw, so that the bytes are the program's own.
TerminalRun RunOnTerminal(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    struct termios raw = {};
    cfmakeraw(&raw);
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 120;
    TerminalRun run;
    const auto start = std::chrono::steady_clock::now();
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, &raw, &size);
    if (child < 0) return run;
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) run.shown.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR) continue;
        else break;  // EIO once the program and its terminal are gone
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// The percentages of the lines drawn, in order.
std::vector<int> Percentages(const std::string& shown) {
    std::vector<int> percentages;
    for (size_t at = shown.find(" %)"); at != std::string::npos; at = shown.find(" %)", at + 1)) {
        const size_t open = shown.rfind('(', at);
        percentages.push_back(std::atoi(shown.c_str() + open + 1));
    }
    return percentages;
}

class PackProgress : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(m_dir / "setup.exe", "#!/bin/sh\nexit 0\n");
        // Noise, so that compressing it takes a while on any machine.
        WriteBytes(m_dir / "noise.bin", SampleData(kNoiseBytes, false, 7));
    }
    std::vector<std::string> Create(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {BinPath("pagevine-pack"), "create", "-o", (m_dir / "out.run").string(),
                                         "--level", "9", "-j", "2"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back((m_dir / "setup.exe").string());
        argv.push_back((m_dir / "noise.bin").string());
        return argv;
    }

    static const size_t kNoiseBytes = 48u << 20;
    TempDir m_dir;
};

}  // namespace

TEST_F(PackProgress, CreateShowsBytesRateAndTimeLeftOnATerminal) {
    const TerminalRun run = RunOnTerminal(Create({}));
    ASSERT_EQ(run.exitCode, 0) << run.shown;
    EXPECT_EQ(run.shown.compare(0, 9, "\rpacking "), 0) << run.shown;
    EXPECT_NE(run.shown.find(" of 48.0 MiB ("), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find("MiB/s"), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find(" left"), std::string::npos) << run.shown;
    // One line, rewritten, ended once at the end.
    ASSERT_FALSE(run.shown.empty());
    EXPECT_EQ(run.shown.find('\n'), run.shown.size() - 1) << run.shown;
    EXPECT_NE(run.shown.find("(100 %)"), std::string::npos) << run.shown;
    // Drawn by time, a few times a second, not for each of the 48 blocks.
    const long draws = std::count(run.shown.begin(), run.shown.end(), '\r');
    EXPECT_LE(draws, long(run.seconds * 4) + 2) << run.seconds << " s: " << run.shown;
    // In the archive's order, from the thread that writes: never backwards.
    const std::vector<int> percentages = Percentages(run.shown);
    EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end())) << run.shown;
}

TEST_F(PackProgress, NothingButErrorsWithQuietOrWithoutATerminal) {
    const TerminalRun quiet = RunOnTerminal(Create({"--quiet"}));
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.shown, "");
    const TerminalRun shortQuiet = RunOnTerminal(Create({"-q"}));
    EXPECT_EQ(shortQuiet.exitCode, 0);
    EXPECT_EQ(shortQuiet.shown, "");
    const ProcessResult piped = RunProcess(Create({}));
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
    // Errors still show.
    const TerminalRun refused = RunOnTerminal({BinPath("pagevine-pack"), "create", "-q", "-o",
                                               (m_dir / "x.run").string(), (m_dir / "noise.bin").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.shown.find("no setup.exe among the files"), std::string::npos) << refused.shown;

    // verify: the summary is the normal output that --quiet silences.
    const std::string installer = (m_dir / "out.run").string();
    const ProcessResult verified = RunProcess({BinPath("pagevine-pack"), "verify", installer});
    EXPECT_EQ(verified.exitCode, 0);
    EXPECT_NE(verified.out.find(": sound, 2 entries"), std::string::npos) << verified.out;
    EXPECT_EQ(verified.err, "");
    const TerminalRun quietVerify = RunOnTerminal({BinPath("pagevine-pack"), "verify", "--quiet", installer});
    EXPECT_EQ(quietVerify.exitCode, 0);
    EXPECT_EQ(quietVerify.shown, "");
    WriteBytes(m_dir / "broken.run", ReadBytes(installer).substr(1));
    const TerminalRun broken = RunOnTerminal({BinPath("pagevine-pack"), "verify", "-q", (m_dir / "broken.run").string()});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(broken.shown.find("broken.run: "), std::string::npos) << broken.shown;
}

// verify inflates every entry: on a large installer that takes a while too.
TEST_F(PackProgress, VerifyShowsHowFarItHasChecked) {
    // A gibibyte of zeros packs small and quickly, and takes a second or so to inflate.
    WriteBytes(m_dir / "zeros.bin", "");
    fs::resize_file(m_dir / "zeros.bin", 1ull << 30);
    const std::string installer = (m_dir / "zeros.run").string();
    ASSERT_EQ(RunProcess({BinPath("pagevine-pack"), "create", "--fast", "-o", installer, (m_dir / "setup.exe").string(),
                          (m_dir / "zeros.bin").string()})
                  .exitCode,
              0);
    const TerminalRun run = RunOnTerminal({BinPath("pagevine-pack"), "verify", installer});
    ASSERT_EQ(run.exitCode, 0) << run.shown;
    if (run.seconds < 0.5) GTEST_SKIP() << "verify took " << run.seconds << " s, too quick for a line";
    EXPECT_EQ(run.shown.compare(0, 10, "\rchecking "), 0) << run.shown;
    EXPECT_NE(run.shown.find(" of 1.0 GiB ("), std::string::npos) << run.shown;
    // The line is ended before the summary.
    EXPECT_NE(run.shown.find("(100 %), "), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find("\n" + installer + ": sound, 2 entries"), std::string::npos) << run.shown;
}
