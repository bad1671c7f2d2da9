/*
 * Exercises Keychain, a store of text values grouped by service and kept in one JSON file that
 * many objects and services can share. The tests check several things. Values outlive the object
 * that wrote them, and services in the same file stay apart. The file keeps mode 0600 and nothing
 * secret reaches the log. An unreadable file is set aside and a file that cannot be used refuses
 * writes. Text that is not UTF-8 is refused, and writers on many threads all land. The default
 * path follows XDG_DATA_HOME or HOME.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/Keychain.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

using platform::Keychain;
using testing_support::LogCapture;
using testing_support::TempFolder;

namespace {

// Keeps only the permission bits, so a regular file with mode 0100600 gives 0600. A failed stat is
// recorded as a test failure and returns 0 from the zeroed struct.
unsigned modeOf(const std::filesystem::path& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return status.st_mode & 0777;
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnvironment {
public:
    // The old value is copied into a std::string because setenv and unsetenv may invalidate the
    // pointer that getenv returned. A null value unsets the variable for the object's life.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the caller's pointer is kept, so the name must outlive the object. Every caller here
    // passes a string literal.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

// The "data" subfolder does not exist yet, so the first set must create the file's parent folders.
// Every read after the block comes from a new object, so it proves the values were written to the
// file.
TEST(Keychain, ItemsOutliveTheObjectAndStayWithinTheirService) {
    TempFolder folder;
    const auto file = folder / "data" / "Keychain.json";
    {
        Keychain app("no.vemora.radio", file);
        EXPECT_EQ(app.get("token"), std::nullopt);
        EXPECT_TRUE(app.set("token", "first"));
        EXPECT_TRUE(app.set("token", "second"));
        EXPECT_TRUE(app.set("vendorid", "A-1"));
        // The second service writes into the same file while the first object is still alive. The
        // reads below show that neither service's "token" replaced the other's.
        Keychain other("no.vemora.other", file);
        EXPECT_TRUE(other.set("token", "theirs"));
    }
    Keychain app("no.vemora.radio", file);
    EXPECT_EQ(app.get("token"), "second");
    EXPECT_EQ(app.get("vendorid"), "A-1");
    EXPECT_EQ(Keychain("no.vemora.other", file).get("token"), "theirs");

    EXPECT_TRUE(app.remove("token"));
    // Removing a key that was never set still reports success.
    EXPECT_TRUE(app.remove("never-set"));
    EXPECT_EQ(Keychain("no.vemora.radio", file).get("token"), std::nullopt);
    EXPECT_EQ(Keychain("no.vemora.other", file).get("token"), "theirs");
}

TEST(Keychain, FileIsTheUsersAloneAndNothingIsPrinted) {
    TempFolder folder;
    const auto file = folder / "Keychain.json";
    LogCapture log;
    Keychain keychain("no.vemora.radio", file);
    ASSERT_TRUE(keychain.set("cloud.refreshToken", "secret-refresh-value"));
    // The mode is checked after the create, the overwrite and the remove, so every rewrite of the
    // file keeps owner-only read and write.
    EXPECT_EQ(modeOf(file), 0600u);
    ASSERT_TRUE(keychain.set("cloud.refreshToken", "secret-refresh-value-2"));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(keychain.get("cloud.refreshToken"), "secret-refresh-value-2");
    ASSERT_TRUE(keychain.remove("cloud.refreshToken"));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(log.text(), "");
    // No temporary file is left beside it.
    std::size_t files = 0;
    // Counts every entry in the folder. Only Keychain.json may be there, so a leftover file from a
    // rewrite would make the count 2.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST(Keychain, UnreadableFileIsKeptAsideAndTheValueNeverShows) {
    TempFolder folder;
    // "{ not json" is no JSON. The test expects get to find nothing, and set to succeed while
    // keeping the old bytes in a file named with ".unreadable" appended. The log must name that
    // file but never the value just stored.
    const auto file = folder.write("Keychain.json", "{ not json");
    LogCapture log;
    Keychain keychain("no.vemora.radio", file);
    EXPECT_EQ(keychain.get("token"), std::nullopt);
    ASSERT_TRUE(keychain.set("token", "hidden-value"));
    EXPECT_EQ(keychain.get("token"), "hidden-value");

    std::error_code error;
    EXPECT_EQ(platform::Files::readFile(file.string() + ".unreadable", error), "{ not json");
    EXPECT_NE(log.text().find(".unreadable"), std::string::npos);
    EXPECT_EQ(log.text().find("hidden-value"), std::string::npos);
}

TEST(Keychain, FileThatCannotBeUsedStoresNothingAndNamesNoValue) {
    TempFolder folder;
    // The parent "folder" is a regular file, so the keychain file can never be created. The test
    // expects set to fail and log "Keychain: cannot" without the value, and the blocking file to
    // stay a regular file.
    const auto blocker = folder.write("not-a-folder", "x");
    LogCapture log;
    Keychain keychain("no.vemora.radio", blocker / "Keychain.json");
    EXPECT_FALSE(keychain.set("token", "hidden-value"));
    EXPECT_EQ(keychain.get("token"), std::nullopt);
    EXPECT_NE(log.text().find("Keychain: cannot"), std::string::npos);
    EXPECT_EQ(log.text().find("hidden-value"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(blocker));
}

TEST(Keychain, TextThatIsNotUTF8IsRefused) {
    TempFolder folder;
    Keychain keychain("no.vemora.radio", folder / "Keychain.json");
    LogCapture log;
    // Both the value and the key are checked. The single byte 0xC3 starts a two-byte UTF-8
    // sequence that never ends.
    EXPECT_FALSE(keychain.set("token", std::string("\xFF\xFE", 2)));
    EXPECT_FALSE(keychain.set(std::string("\xC3", 1), "value"));
    EXPECT_EQ(keychain.get("token"), std::nullopt);
}

// Eight threads each open their own Keychain on the same file and set 5 keys, giving 40 keys in
// total. All 40 must be readable afterwards, so no writer may rewrite the file from a stale copy
// and drop another thread's keys.
TEST(Keychain, ChangesFromManyThreadsAllLand) {
    TempFolder folder;
    const auto file = folder / "Keychain.json";
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&file, t] {
            Keychain keychain("no.vemora.radio", file);
            for (int i = 0; i < 5; ++i) keychain.set("item-" + std::to_string(t) + "-" + std::to_string(i), "v");
        });
    }
    for (auto& thread : threads) thread.join();
    Keychain keychain("no.vemora.radio", file);
    for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(keychain.get("item-" + std::to_string(t) + "-" + std::to_string(i)), "v") << t << " " << i;
        }
    }
}

TEST(Keychain, DefaultFileFollowsTheDataFolder) {
    struct Case {
        const char* dataHome;
        const char* home;
        std::filesystem::path expected;
    };
    // An absolute XDG_DATA_HOME is used with "vemora" appended. A relative, unset or empty one
    // falls back to HOME/.local/share/vemora.
    const Case cases[] = {
        {"/srv/data", "/home/a", "/srv/data/vemora/Keychain.json"},
        {"relative/data", "/home/a", "/home/a/.local/share/vemora/Keychain.json"},
        {nullptr, "/home/b", "/home/b/.local/share/vemora/Keychain.json"},
        {"", "/home/c", "/home/c/.local/share/vemora/Keychain.json"},
    };
    for (const auto& c : cases) {
        // Both objects restore their variable at the end of each iteration, so no case leaks into
        // the next. The constructor without a file must pick the same path as defaultFile().
        ScopedEnvironment data("XDG_DATA_HOME", c.dataHome);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(Keychain::defaultFile(), c.expected) << (c.dataHome ? c.dataHome : "(unset)");
        EXPECT_EQ(Keychain("no.vemora.radio").file(), c.expected);
    }
}
