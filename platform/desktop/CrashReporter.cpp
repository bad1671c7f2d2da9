/*
 * Writes a crash report from inside a fatal-signal handler and manages the folder that holds the
 * reports. start() runs on the main thread before any crash happens. It creates the folder, trims
 * old reports and picks the report to announce. It then fills the global buffers gFolder, gOldest
 * and gVersion, which the handler later reads, and installs handleFatalSignal on an alternate
 * stack. The handler claims gHandling once, builds the report's path and lines with the
 * fixed-buffer append helpers, writes them with write(), then restores the default action and
 * raises the signal again. reports() and announcement() read the folder and a report back at a
 * later launch.
 */
#include "platform/desktop/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/foundation/Files.h"
#include "platform/foundation/MainThreadChecker.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// reports() and isReportName() recognise reports by this prefix and kSuffix, so changing either
// one hides reports written earlier.
constexpr const char* kPrefix = "crash-";
constexpr const char* kSuffix = ".txt";
// Names the last report start() told of.
constexpr const char* kToldFile = ".told";
// Deeper stacks are cut to their innermost 64 frames.
constexpr int kMaximumFrames = 64;

struct FatalSignal {
    int number;
    const char* name;
};
// start() installs the handler for every entry, and signalName() searches the same table, so a
// signal added here is both caught and named.
constexpr FatalSignal kFatalSignals[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGILL, "SIGILL"},
                                         {SIGFPE, "SIGFPE"},   {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"},
                                         {SIGSYS, "SIGSYS"}};

// Everything the handler reads, made ready by start(). The handler never allocates.
char gFolder[4096];   // ends with '/'
char gVersion[512];
char gOldest[4096];   // the report to remove before writing one; empty when there is room
// Set by the first handler to run; any later entry skips writing.
std::atomic<bool> gHandling{false};
// Given to sigaltstack() in start(). writeReport's locals (a path of about 4 KiB and 64 frame
// pointers) live on it, so they must fit in it.
alignas(16) char gStack[64 * 1024];

// ----- Signal-safe helpers: no allocation, no locks.

std::size_t length(const char* text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}

void put(int fd, const char* text) {
    std::size_t left = length(text);
    // write() may take fewer bytes than asked, so the rest goes in further calls; an error or a
    // zero return drops the remainder without notice.
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Appends `value` in decimal, at least `width` digits, to `out` (at `at`), returning the new end.
std::size_t appendNumber(char* out, std::size_t at, std::size_t capacity, unsigned long long value,
                         int width = 1) {
    // Digits are produced least significant first, padded with zeros up to width, then copied out
    // in reverse: value 7 with width 2 gives '7','0' and appends "07". The do-while makes a value
    // of 0 still yield one digit.
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 24);
    while (n < width && n < 24) digits[n++] = '0';
    while (n > 0 && at + 1 < capacity) out[at++] = digits[--n];
    out[at] = '\0';
    return at;
}

// Always terminates out and never writes past capacity, so a chain of appends on one buffer
// truncates instead of overrunning it.
std::size_t appendText(char* out, std::size_t at, std::size_t capacity, const char* text) {
    while (*text && at + 1 < capacity) out[at++] = *text++;
    out[at] = '\0';
    return at;
}

struct CivilTime {
    long long year;
    unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a date of the proleptic Gregorian calendar (pure arithmetic).
CivilTime civilTime(long long seconds) {
    // Integer division truncates toward zero. For seconds = -1, days is 0 and rest is -1, which
    // the branch below turns into day -1 and 86399, that is 23:59:59 of the day before the epoch.
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days are recounted from a year that starts in March, so the leap day comes last in its year.
    // Each 400-year era has exactly 146097 days, so the rest is arithmetic on the day within the
    // era.
    days += 719468;
    // Floors the division for negative day counts, so the era is right for days before the shifted
    // origin.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // mp counts months from March (0). Values 10 and 11 are January and February, which belong to
    // the next civil year, hence the +1 below.
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
            static_cast<unsigned>(rest % 60)};
}

// "YYYYMMDDTHHMMSSZ" (compact, for the file name) or "YYYY-MM-DDTHH:MM:SSZ".
std::size_t appendTime(char* out, std::size_t at, std::size_t capacity, const CivilTime& t, bool compact) {
    const char* dateSeparator = compact ? "" : "-";
    const char* timeSeparator = compact ? "" : ":";
    // Years below 0 print as 0000, and the width of 4 pads year 987 to "0987".
    at = appendNumber(out, at, capacity, static_cast<unsigned long long>(t.year < 0 ? 0 : t.year), 4);
    at = appendText(out, at, capacity, dateSeparator);
    at = appendNumber(out, at, capacity, t.month, 2);
    at = appendText(out, at, capacity, dateSeparator);
    at = appendNumber(out, at, capacity, t.day, 2);
    at = appendText(out, at, capacity, "T");
    at = appendNumber(out, at, capacity, t.hour, 2);
    at = appendText(out, at, capacity, timeSeparator);
    at = appendNumber(out, at, capacity, t.minute, 2);
    at = appendText(out, at, capacity, timeSeparator);
    at = appendNumber(out, at, capacity, t.second, 2);
    return appendText(out, at, capacity, "Z");
}

const char* signalName(int number) {
    for (const auto& fatal : kFatalSignals) {
        if (fatal.number == number) return fatal.name;
    }
    return "unknown";
}

void writeReport(int number) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const CivilTime time = civilTime(now.tv_sec);

    // The extra 64 bytes hold the file name: 6 for the prefix, 16 for the compact time, a dash, a
    // pid of at most 20 digits and 4 for the suffix.
    char path[sizeof gFolder + 64];
    std::size_t at = appendText(path, 0, sizeof path, gFolder);
    at = appendText(path, at, sizeof path, kPrefix);
    at = appendTime(path, at, sizeof path, time, true);
    at = appendText(path, at, sizeof path, "-");
    at = appendNumber(path, at, sizeof path, static_cast<unsigned long long>(getpid()));
    appendText(path, at, sizeof path, kSuffix);

    // Removing first keeps the folder at kMaximumReports after the new report is written. gOldest
    // is fixed by start() and used at most once per process, because gHandling lets only one
    // report through.
    if (gOldest[0]) ::unlink(gOldest);
    // O_EXCL makes open fail instead of overwriting when a file with the same name (same second,
    // same pid) exists. O_NOFOLLOW makes it fail on a symbolic link. Either way no report is
    // written.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;

    char line[128];
    // The line comes out as "Signal: <number> (<name>)", and announcement() takes the name from
    // between its parentheses.
    put(fd, "Vemora crash report\nSignal: ");
    at = appendNumber(line, 0, sizeof line, static_cast<unsigned long long>(number));
    at = appendText(line, at, sizeof line, " (");
    at = appendText(line, at, sizeof line, signalName(number));
    appendText(line, at, sizeof line, ")\nTime: ");
    put(fd, line);
    // line is reused: every append starting at 0 overwrites the earlier text before the next
    // put().
    appendTime(line, 0, sizeof line, time, false);
    put(fd, line);
    put(fd, "\nVersion: ");
    put(fd, gVersion);
    put(fd, "\nProcess: ");
    appendNumber(line, 0, sizeof line, static_cast<unsigned long long>(getpid()));
    put(fd, line);
    put(fd, "\nBacktrace:\n");
    void* frames[kMaximumFrames];
    const int count = backtrace(frames, kMaximumFrames);
    // Writes one frame per line straight to fd, without the buffer that backtrace_symbols() would
    // allocate.
    backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

void handleFatalSignal(int number, siginfo_t*, void*) {
    // One report: a second fatal signal (another thread) while one is written ends the process without one.
    if (!gHandling.exchange(true)) writeReport(number);
    // The handler was reset on entry; the signal now ends the process as it would have without it (a fault
    // happens again on return; a raised signal is delivered once the handler returns).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    // Every thread that gets here, reporting or not, re-raises with the default action in place,
    // so the signal ends the process.
    sigaction(number, &fallback, nullptr);
    raise(number);
}

// Copies all of text with its terminator, or nothing: 4095 characters fit a 4096-byte buffer, 4096
// do not, and out is left unchanged on false.
bool copyInto(char* out, std::size_t capacity, const std::string& text) {
    if (text.size() + 1 > capacity) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Requires at least one character between prefix and suffix, so "crash-.txt" (exactly 10
// characters) is rejected.
bool isReportName(const std::string& name) {
    return name.size() > length(kPrefix) + length(kSuffix) && name.rfind(kPrefix, 0) == 0 &&
           name.compare(name.size() - length(kSuffix), std::string::npos, kSuffix) == 0;
}

// Reads at most the first 4096 bytes. A missing or unreadable file gives an empty string, because
// gcount() is then 0.
std::string readSmallFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

fs::path CrashReporter::defaultFolder() { return Files::userStateFolder() / "crashes"; }

// A missing folder, or an error part-way through the listing, ends it with what was found so far.
// Two reports from the same second are ordered by their pid as text, character by character.
std::vector<fs::path> CrashReporter::reports(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (isReportName(name) && it->is_regular_file(error)) found.push_back(it->path());
    }
    // The names begin with the time, so their order is the reports' order.
    std::sort(found.begin(), found.end());
    return found;
}

// Any failure before the handlers are set returns with installed false. newReport is kept if it
// was already found.
CrashReporter::Start CrashReporter::start(const fs::path& folder, const std::string& version) {
    MAIN_THREAD_ONLY();
    Start result;
    std::error_code error;
    // Every folder made on the way is the owner's alone, whatever the umask.
    Files::createFolders(folder, error);
    if (error || !fs::is_directory(folder)) return result;
    ::chmod(folder.c_str(), 0700);

    auto found = reports(folder);
    // With 12 reports and a limit of 10, the two oldest are removed. A failed removal is ignored,
    // and the file is still dropped from found.
    while (found.size() > kMaximumReports) {
        fs::remove(found.front(), error);
        found.erase(found.begin());
    }

    // The newest report is told of once.
    if (!found.empty()) {
        const auto newest = found.back().filename().string();
        const auto toldFile = folder / kToldFile;
        // .told holds the name of the newest report already announced. Any other content,
        // including a missing or empty file, means the report is new. If writing .told fails, the
        // same report is announced again next time.
        if (readSmallFile(toldFile) != newest) {
            result.newReport = found.back();
            std::error_code ignored;
            Files::writeFileAtomically(toldFile, newest, ignored);
        }
    }

    std::string folderText = folder.string();
    // The handler appends file names directly to gFolder, so it must end with a separator.
    if (folderText.empty() || folderText.back() != '/') folderText += '/';
    // After trimming there are at most kMaximumReports. Exactly that many means the folder is
    // full, so the oldest is named for the handler to remove; with fewer, gOldest stays empty.
    const std::string oldest = found.size() >= kMaximumReports ? found.front().string() : std::string();
    // A folder path too long for the fixed buffers leaves the handler uninstalled.
    if (!copyInto(gFolder, sizeof gFolder, folderText) || !copyInto(gOldest, sizeof gOldest, oldest)) {
        return result;
    }
    // Cutting the version to the buffer's size means the copy below cannot fail. Turning newlines
    // into spaces keeps the version on one report line.
    std::string versionText = version.substr(0, sizeof gVersion - 1);
    std::replace(versionText.begin(), versionText.end(), '\n', ' ');
    copyInto(gVersion, sizeof gVersion, versionText);

    // backtrace() loads its unwinder on first use, which allocates: done here, not in the handler.
    void* frames[2];
    (void)backtrace(frames, 2);

    // The alternate stack must be registered before handlers that ask for it with SA_ONSTACK. It
    // applies to the calling thread, which is the main thread here.
    stack_t stack{};
    stack.ss_sp = gStack;
    stack.ss_size = sizeof gStack;
    if (sigaltstack(&stack, nullptr) != 0) return result;
    struct sigaction action {};
    action.sa_sigaction = handleFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    bool installed = true;
    // The call comes first in the &&, so every signal is tried even after one fails; installed
    // ends false if any of them failed.
    for (const auto& fatal : kFatalSignals) installed = sigaction(fatal.number, &action, nullptr) == 0 && installed;
    result.installed = installed;
    return result;
}

// For the line "Signal: <number> (SIGSEGV)" this returns "SIGSEGV". The closing parenthesis must
// come before the end of that line. A report without that line gives the message with no signal
// name.
std::string CrashReporter::announcement(const fs::path& report) {
    std::string signal;
    const std::string text = readSmallFile(report);
    if (const auto open = text.find("Signal: "); open != std::string::npos) {
        const auto from = text.find('(', open);
        const auto to = text.find(')', open);
        const auto lineEnd = text.find('\n', open);
        if (from != std::string::npos && to != std::string::npos && to > from && to < lineEnd) {
            signal = text.substr(from + 1, to - from - 1);
        }
    }
    return "The last run ended in a crash" + (signal.empty() ? std::string() : " (" + signal + ")") +
           "; its report: " + report.string();
}

}  // namespace platform
