/*
 * Tests the output sink in two ways. First, writeLine from many threads must put each line on
 * standard output whole, even when a line is far longer than a pipe takes at once. Second,
 * LogCapture must record each write separately, nest, and give output back to the capture it
 * replaced. StandardOutputPipe swaps file descriptor 1 for a pipe and reads it on its own thread
 * until the write end closes. splitLines then cuts what arrived at each newline.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/foundation/Logger.h"
#include "support/LogCapture.h"

using testing_support::LogCapture;

namespace {

// Points standard output at a pipe while it lives and collects what arrives on a thread of its own.
class StandardOutputPipe {
public:
    // The original standard output is saved with dup, and the pipe's write end is put in its
    // place. The extra write end is then closed, so descriptor 1 is the only writer left. When
    // finish restores standard output, that last writer closes, read returns 0 and the reader
    // thread ends.
    StandardOutputPipe() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
        readEnd_ = fds[0];
        // The pipe is drained while the writers run. Without that, a writer would block once the
        // pipe filled and the test would hang.
        reader_ = std::thread([this] {
            char chunk[4096];
            for (;;) {
                const ssize_t n = ::read(readEnd_, chunk, sizeof chunk);
                if (n <= 0) break;
                received_.append(chunk, static_cast<std::size_t>(n));
            }
        });
    }
    // Restores standard output and returns everything written meanwhile.
    std::string finish() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        // The join must come after standard output is restored, since only then does the reader
        // see end of file.
        reader_.join();
        ::close(readEnd_);
        return received_;
    }

private:
    int saved_ = -1;
    int readEnd_ = -1;
    std::thread reader_;
    std::string received_;
};

// A trailing newline gives no empty last entry, while an empty line in the middle does. For
// example "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

TEST(OutputSink, LongLinesFromManyThreadsReachStandardOutputWhole) {
    // Each line is far beyond what a pipe takes at once, so the system accepts it in parts.
    constexpr int threads = 4;
    constexpr int linesPerThread = 8;
    constexpr std::size_t length = 200'000;
    StandardOutputPipe pipe;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            const std::string line(length, static_cast<char>('a' + t));
            for (int i = 0; i < linesPerThread; ++i) platform::writeLine(line);
        });
    }
    for (auto& writer : writers) writer.join();
    // finish restores standard output before the lines are checked.
    const auto lines = splitLines(pipe.finish());

    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * linesPerThread));
    for (const auto& line : lines) {
        ASSERT_EQ(line.size(), length);
        // Each thread writes one letter only, so a line holding two different letters shows that
        // writes from two threads were interleaved.
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "a line mixes output of two threads";
    }
}

TEST(OutputSink, CaptureTakesEachWriteWholeAndNestedCapturesRestoreTheirPredecessor) {
    LogCapture outer;
    // A write without a newline is its own write. In lines() it joins the next line, giving "no
    // breakfirst".
    platform::writeOutput("no break");
    platform::writeLine("first");
    {
        LogCapture inner;
        platform::writeLine("inner");
        // The inner capture sees only its own write, and the outer capture's writes below show it
        // never got "inner".
        EXPECT_EQ(inner.writes(), std::vector<std::string>{"inner\n"});
    }
    // An empty line is written as a lone newline and shows up as an empty entry in lines().
    platform::writeLine("");
    platform::writeLine("last");
    EXPECT_EQ(outer.writes(), (std::vector<std::string>{"no break", "first\n", "\n", "last\n"}));
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"no breakfirst", "", "last"}));
    outer.clear();
    EXPECT_EQ(outer.text(), "");
}
