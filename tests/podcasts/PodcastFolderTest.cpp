// The podcast folder: episode file names from feed data, deleting one episode's file with its notifications, and
// deleting the whole folder on a real tree with a subfolder and a link to a folder outside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "platform/foundation/DispatchQueue.h"
#include "podcasts/FileManager.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using vemora::FileManager;
using vemora::PodcastItem;

namespace {

// Sets only id and url, the two fields that file naming reads.
PodcastItem episode(std::int64_t id, std::string url) {
    PodcastItem item;
    item.id = id;
    item.url = std::move(url);
    return item;
}

// Creates the parent folders first, then writes a small file so the path exists as a regular file.
void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "mp3";
}

// Records one notification along with the log text at the moment it arrived. A test can then tell
// whether a message was printed before the post.
struct Posted {
    std::string name;
    platform::Dictionary userInfo;
    // What the print held when the post arrived.
    std::string printedBefore;
    // Defaulted equality compares all three fields.
    bool operator==(const Posted&) const = default;
};

class PodcastFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps only the three file notifications, checks that each arrives on the main queue, and
        // captures the log at that moment.
        token = vemora::addNotificationObserver(std::nullopt, nullptr, nullptr, [this](const auto& note) {
            if (note.name != "fileDeleted" && note.name != "fileDeleteFailed" &&
                note.name != "reloadDownloadedItemsList") {
                return;
            }
            EXPECT_TRUE(platform::DispatchQueue::main().isCurrent());
            posts.push_back({note.name, note.userInfo, log.text()});
        });
    }

    void TearDown() override {
        if (token) vemora::notificationCenter().removeObserver(*token);
    }

    // Drains first so that deferred posts are included, then clears them. Each call thus returns
    // only what was posted since the previous call.
    std::vector<std::string> postedNames() {
        sim.drain();
        std::vector<std::string> names;
        for (const auto& post : posts) names.push_back(post.name);
        posts.clear();
        return names;
    }

    testing_support::Simulation sim;
    testing_support::TempFolder documents;
    testing_support::LogCapture log;
    std::optional<platform::ObserverToken> token;
    std::vector<Posted> posts;
};

// The file name is "podcast-item-", the id, a point, then the extension. The extension is the text
// after the last point in the whole address, cut at a '?'. "ep.m4a?src=app" gives "m4a",
// "ep.mp3?v=1.5" gives "5", and an address without a point leaves the name ending in a bare point.
TEST_F(PodcastFolderTest, AnEpisodeFileIsNamedByItsIdAndTheExtensionOfItsAddress) {
    struct Case {
        const char* name;
        std::int64_t id;
        const char* url;
        const char* extension;
        const char* fileName;
    };
    const std::vector<Case> cases = {
        {"a plain file", 17, "https://pod.test/a/episode-17.mp3", "mp3", "podcast-item-17.mp3"},
        {"a query is cut off", 3, "https://pod.test/ep.m4a?src=app", "m4a", "podcast-item-3.m4a"},
        {"no point in the last part", 7, "https://pod.test/stream?id=9", "", "podcast-item-7."},
        {"a point in the query", 4, "https://pod.test/ep.mp3?v=1.5", "5", "podcast-item-4.5"},
        {"an empty address", 5, "", "", "podcast-item-5."},
        {"a negative id", -12, "https://pod.test/x.ogg", "ogg", "podcast-item--12.ogg"},
        {"percent escapes stay as written", 6, "https://pod.test/a%2Fb.mp%33", "mp%33", "podcast-item-6.mp%33"},
        {"a bare name", 8, "episode.aac", "aac", "podcast-item-8.aac"},
    };
    // Passes an empty set of operations. folderPath is the documents path plus "Podcasts" with a
    // trailing slash.
    FileManager folder({}, documents.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileManager::fileExtension(c.url), c.extension);
        EXPECT_EQ(FileManager::fileName(episode(c.id, c.url)), c.fileName);
    }
    EXPECT_EQ(folder.folderPath(), (documents / "Podcasts").string() + "/");
}

TEST_F(PodcastFolderTest, AFileIsFoundOnlyUnderItsOwnNameAndNamesThatLeaveTheFolderAreNoFile) {
    // Uses the platform operations, so existence checks act on the real temporary folder.
    FileManager folder(FileManager::Operations::platform(), documents.path());
    const auto mp3 = episode(17, "https://pod.test/episode-17.mp3");
    const auto m4a = episode(17, "https://pod.test/episode-17.m4a");
    EXPECT_FALSE(folder.isFileDownloaded(mp3)) << "no folder yet";
    touch(documents / "Podcasts" / "podcast-item-17.mp3");
    EXPECT_EQ(folder.localFilePath(mp3), (documents / "Podcasts" / "podcast-item-17.mp3").string());
    // The name carries the extension, so the same id with an m4a address is a different file.
    EXPECT_FALSE(folder.isFileDownloaded(m4a)) << "the same id with another extension is another file";

    // A name built from feed data that would reach outside the folder, or hold NUL, is no file.
    touch(documents / "Podcasts" / "x" / "y");
    touch(documents / "secret.txt");
    // The lookup refuses a name with a separator ("x/y", even though that file exists), a name
    // climbing out with "..", and a name holding a NUL. The string is built with length 21 so that
    // the NUL and the trailing "x" stay in it.
    EXPECT_EQ(folder.existingFilePath("x/y"), std::nullopt);
    EXPECT_EQ(folder.existingFilePath("../secret.txt"), std::nullopt);
    EXPECT_EQ(folder.existingFilePath(std::string("podcast-item-17.mp3\0x", 21)), std::nullopt);
}

TEST_F(PodcastFolderTest, DeletingAFileReportsItsOutcomeAfterThePrint) {
    // A removal that fails needs a file manager that says so: the tests may run as root, where permissions
    // never stop a removal.
    std::vector<std::string> removed;
    bool failRemoval = false;
    FileManager::Operations operations;
    // Reports existence only for names starting "podcast-item-1", so episodes 11 and 12 exist and
    // episode 2 does not.
    operations.exists = [](const fs::path& path) { return path.filename().string().starts_with("podcast-item-1"); };
    // Records each path removed. When failRemoval is set it fails with permission_denied, and the
    // return value reflects success.
    operations.removeItem = [&](const fs::path& path, std::error_code& error) {
        removed.push_back(path.string());
        if (failRemoval) error = std::make_error_code(std::errc::permission_denied);
        return !failRemoval;
    };
    // Listing always fails, so deleteAllFiles later has nothing to walk.
    operations.contentsOfFolder = [](const fs::path&, std::error_code&) { return std::nullopt; };
    // With "/docs" as the documents path, files resolve to "/docs/Podcasts/podcast-item-N.ext".
    FileManager folder(operations, "/docs");

    // Episode 2 fails the existence check, so nothing is removed and nothing is posted.
    folder.deleteFile(episode(2, "https://pod.test/2.mp3"));
    EXPECT_TRUE(removed.empty());
    EXPECT_TRUE(postedNames().empty()) << "no file, nothing posted";

    folder.deleteFile(episode(11, "https://pod.test/11.mp3"));
    EXPECT_EQ(removed, std::vector<std::string>{"/docs/Podcasts/podcast-item-11.mp3"});
    EXPECT_TRUE(posts.empty()) << "posted after the caller's code";
    sim.drain();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].name, "fileDeleted");
    // userInfo carries the episode id under the "id" key.
    EXPECT_EQ(posts[0].userInfo, (platform::Dictionary{{"id", 11}}));
    posts.clear();

    failRemoval = true;
    // Clears the log so that printed holds only this deletion's output.
    log.clear();
    folder.deleteFile(episode(12, "https://pod.test/12.mp3"));
    const std::string printed = log.text();
    EXPECT_NE(printed.find("--- ERROR ---"), std::string::npos);
    EXPECT_NE(printed.find(std::make_error_code(std::errc::permission_denied).message()), std::string::npos) << printed;
    sim.drain();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].name, "fileDeleteFailed");
    EXPECT_EQ(posts[0].userInfo, (platform::Dictionary{{"id", 12}}));
    // printedBefore matching printed shows the error was already logged when the notification was
    // delivered.
    EXPECT_EQ(posts[0].printedBefore, printed) << "the failure is printed before the post arrives";
    posts.clear();

    // Deleting everything with a folder that cannot be listed posts nothing.
    folder.deleteAllFiles();
    EXPECT_TRUE(postedNames().empty());
}

TEST_F(PodcastFolderTest, DeletingEverythingEmptiesTheFolderAndLeavesWhatALinkPointsTo) {
    FileManager folder(FileManager::Operations::platform(), documents.path());
    // Runs before any Podcasts folder exists.
    folder.deleteAllFiles();
    EXPECT_TRUE(postedNames().empty()) << "a missing folder counts as one that cannot be listed";

    const fs::path podcasts = documents / "Podcasts";
    const fs::path outside = documents / "outside";
    touch(podcasts / "podcast-item-1.mp3");
    touch(podcasts / "sub" / "podcast-item-2.mp3");
    touch(podcasts / "sub" / "deeper" / "podcast-item-3.mp3");
    touch(outside / "keep.mp3");
    // Adds a directory link to a folder outside Podcasts and a link to a file that does not exist.
    // Both are entries of the folder and must go.
    fs::create_directory_symlink(outside, podcasts / "link-to-outside");
    fs::create_symlink(podcasts / "gone.mp3", podcasts / "dangling");
    log.clear();

    folder.deleteAllFiles();
    EXPECT_TRUE(fs::exists(podcasts)) << "the folder itself stays";
    EXPECT_TRUE(fs::is_empty(podcasts));
    EXPECT_TRUE(fs::exists(outside / "keep.mp3")) << "a link is removed as a link";
    // Removing a subfolder with its contents takes entries the walk may still meet. Those must not
    // be logged as errors.
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << "entries of a removed subfolder are no error: "
                                                            << log.text();
    // Exactly one reload post follows a walk of a folder that could be listed.
    EXPECT_EQ(postedNames(), std::vector<std::string>{"reloadDownloadedItemsList"});

    // An empty folder is walked too.
    folder.deleteAllFiles();
    // A second call finds an empty folder and still posts one reload.
    EXPECT_EQ(postedNames(), std::vector<std::string>{"reloadDownloadedItemsList"});
}

TEST_F(PodcastFolderTest, AFailedRemovalInTheWalkIsPrintedAndTheWalkGoesOn) {
    std::vector<std::string> removed;
    FileManager::Operations operations;
    // Every path exists, and removal of "b" fails with device_or_resource_busy.
    operations.exists = [](const fs::path&) { return true; };
    operations.removeItem = [&](const fs::path& path, std::error_code& error) {
        removed.push_back(path.filename().string());
        if (path.filename() == "b") {
            error = std::make_error_code(std::errc::device_or_resource_busy);
            return false;
        }
        return true;
    };
    // Lists the same three entries for any path.
    operations.contentsOfFolder = [](const fs::path&, std::error_code&) {
        return std::optional<std::vector<std::string>>({"a", "b", "c"});
    };
    FileManager folder(operations, "/docs");
    folder.deleteAllFiles();
    // All three removals are tried in order despite b's failure.
    EXPECT_EQ(removed, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_NE(log.text().find(std::make_error_code(std::errc::device_or_resource_busy).message()), std::string::npos);
    // A partial failure still ends with one reload post.
    EXPECT_EQ(postedNames(), std::vector<std::string>{"reloadDownloadedItemsList"});
}

}  // namespace
