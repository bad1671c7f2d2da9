// Crash reports: a process that dies of a fatal signal leaves one report (mode 0600, with the signal, time,
// version and a backtrace), the next start names it once, and the folder keeps at most ten reports.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop/CrashReporter.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using platform::CrashReporter;

extern char** environ;

namespace {

struct Outcome {
    int exitStatus = -1;  // when it exited
    int signal = 0;       // when a signal ended it
    std::string output;
};

// Runs the probe on `folder` in `mode` and collects its standard output, written into `outputFolder` (the
// folder's parent unless given, made when missing).
Outcome runProbe(const fs::path& folder, const std::string& mode, fs::path outputFolder = {}) {
    if (outputFolder.empty()) outputFolder = folder.parent_path();
    const fs::path outputFile = outputFolder / "probe-output.txt";
    fs::create_directories(outputFolder);
    std::string program = VEMORA_CRASH_PROBE;
    std::string folderArgument = folder.string();
    std::string modeArgument = mode;
    char* argv[] = {program.data(), folderArgument.data(), modeArgument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Outcome outcome;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return outcome;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    std::ifstream in(outputFile);
    std::stringstream text;
    text << in.rdbuf();
    outcome.output = text.str();
    return outcome;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned mode(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

// Sets the process's umask (which the probe inherits) for the life of the object.
struct Umask {
    explicit Umask(mode_t mask) : saved(::umask(mask)) {}
    ~Umask() { ::umask(saved); }
    mode_t saved;
};

}  // namespace

TEST(CrashReporter, AProcessEndedBySigsegvLeavesOneReportThatTheNextStartNamesOnce) {
    testing_support::TempFolder temp;
    const fs::path folder = temp.path() / "state" / "vemora" / "crashes";

    const auto crashed = runProbe(folder, "crash");
    EXPECT_EQ(crashed.signal, SIGSEGV) << "the signal still ends the process";
    EXPECT_EQ(crashed.output.find("not ended"), std::string::npos);
    const auto found = CrashReporter::reports(folder);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(found[0]), 0600u);

    const std::string report = contents(found[0]);
    EXPECT_NE(report.find("Signal: 11 (SIGSEGV)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Version: Vemora 9.9.9 (probe)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Process: "), std::string::npos) << report;
    // The time is the report's and its name's, in UTC.
    const auto timeAt = report.find("Time: ");
    ASSERT_NE(timeAt, std::string::npos);
    const std::string time = report.substr(timeAt + 6, 20);
    EXPECT_EQ(time.size(), 20u);
    EXPECT_EQ(time[4], '-');
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time[19], 'Z');
    std::string compact;
    for (const char c : time) {
        if (c != '-' && c != ':') compact += c;
    }
    EXPECT_EQ(found[0].filename().string().rfind("crash-" + compact + "-", 0), 0u) << found[0];
    // A backtrace with frames of the probe (the raise, the probe's own function and main at least).
    const auto backtraceAt = report.find("Backtrace:\n");
    ASSERT_NE(backtraceAt, std::string::npos) << report;
    std::size_t frames = 0;
    std::istringstream lines(report.substr(backtraceAt + 11));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("[0x") != std::string::npos) ++frames;
    }
    EXPECT_GE(frames, 3u) << report;
    EXPECT_NE(report.find("vemora-crash-probe"), std::string::npos) << report;

    // The next start names the report, the one after it does not.
    const auto next = runProbe(folder, "start");
    EXPECT_EQ(next.exitStatus, 0);
    EXPECT_EQ(next.output, CrashReporter::announcement(found[0]) + "\n");
    EXPECT_NE(next.output.find("(SIGSEGV)"), std::string::npos) << next.output;
    EXPECT_NE(next.output.find(found[0].string()), std::string::npos) << next.output;
    const auto after = runProbe(folder, "start");
    EXPECT_EQ(after.exitStatus, 0);
    EXPECT_EQ(after.output, "");
}

TEST(CrashReporter, AtMostTenReportsAreKeptTheEleventhRemovesTheOldest) {
    testing_support::TempFolder temp;
    const fs::path folder = temp.path() / "crashes";
    fs::create_directories(folder);
    std::vector<fs::path> earlier;
    for (int i = 0; i < 10; ++i) {
        earlier.push_back(folder / ("crash-2020010" + std::to_string(i) + "T120000Z-100.txt"));
        std::ofstream(earlier.back()) << "Vemora crash report\n";
    }
    // Other files of the folder are not reports and stay.
    std::ofstream(folder / "notes.txt") << "mine";

    const auto crashed = runProbe(folder, "crash");
    EXPECT_EQ(crashed.signal, SIGSEGV);
    auto found = CrashReporter::reports(folder);
    ASSERT_EQ(found.size(), CrashReporter::kMaximumReports);
    EXPECT_FALSE(fs::exists(earlier.front())) << "the oldest went";
    EXPECT_EQ(std::vector<fs::path>(found.begin(), found.end() - 1),
              std::vector<fs::path>(earlier.begin() + 1, earlier.end()));
    EXPECT_NE(contents(found.back()).find("Signal: 11 (SIGSEGV)"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));

    // A folder with more than ten (put there by hand) keeps the newest ten at the next start.
    for (int i = 0; i < 3; ++i) std::ofstream(folder / ("crash-2019010" + std::to_string(i) + "T000000Z-1.txt")) << "x";
    EXPECT_EQ(runProbe(folder, "start").exitStatus, 0);
    EXPECT_EQ(CrashReporter::reports(folder), found);
}

TEST(CrashReporter, EveryFolderAndFileItMakesIsTheOwnersAloneWhateverTheUmask) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        testing_support::TempFolder temp;
        ::chmod(temp.path().c_str(), 0755);
        // The state folder and the app's folder in it are missing, as on a first start.
        const fs::path state = temp.path() / "state";
        const fs::path folder = state / "vemora" / "crashes";
        Umask umask(mask);

        EXPECT_EQ(runProbe(folder, "crash", temp.path()).signal, SIGSEGV);
        const auto found = CrashReporter::reports(folder);
        ASSERT_EQ(found.size(), 1u);
        // The next start tells of the report and notes that it did.
        EXPECT_EQ(runProbe(folder, "start", temp.path()).exitStatus, 0);

        for (const auto& made : {state, state / "vemora", folder}) EXPECT_EQ(mode(made), 0700u) << made;
        EXPECT_EQ(mode(temp.path()), 0755u) << "a folder that was there is left as it is";
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_EQ(mode(entry.path()), 0600u) << entry.path();
            ++files;
        }
        EXPECT_EQ(files, 2u) << "the report and the note of the report told of";
    }
}
