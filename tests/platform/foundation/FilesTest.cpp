/*
 * Tests the Files helpers against real temporary folders. They cover reads limited by size and
 * their error codes, folders and files created owner-only whatever the umask, moving a file and
 * its companions aside under numbered names, and where the documents folder resolves from an
 * environment setting. They also cover a full pre-order listing that does not follow links, and
 * removal that treats links as links. Failures are reported through a std::error_code out
 * parameter beside an empty optional or false.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/foundation/Files.h"
#include "support/EnvironmentValue.h"
#include "support/TempFolder.h"

using platform::Files;
using testing_support::TempFolder;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    // Keeps only the permission and special bits (07777) and drops the file-type bits, so results
    // compare with plain octal modes such as 0700.
    return status.st_mode & 07777;
}

// Sets the process's umask for the life of the object.
struct Umask {
    // ::umask returns the previous mask, which is kept so the destructor restores it and later
    // tests see the process's own umask.
    explicit Umask(mode_t mask) : saved(::umask(mask)) {}
    ~Umask() { ::umask(saved); }
    mode_t saved;
};

}  // namespace

TEST(Files, ReadsStopAtTheirLimit) {
    TempFolder folder;
    const auto file = folder.write("state", std::string(1000, 'x'));
    std::error_code error;
    // A file exactly at the limit is read whole; one byte over the limit fails with file_too_large
    // instead of returning a truncated read.
    EXPECT_EQ(Files::readFile(file, error, 1000)->size(), 1000u);
    EXPECT_FALSE(Files::readFile(file, error, 999));
    EXPECT_EQ(error, std::errc::file_too_large);
    EXPECT_FALSE(Files::readFile(folder / "absent", error, 999));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(Files, FoldersItMakesAreTheOwnersAloneWhateverTheUmask) {
    // Masks from 0 to 0277 show created folders end up 0700 and files 0600, even when the umask
    // would allow more or strip owner bits.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        TempFolder folder;
        ::chmod(folder.path().c_str(), 0755);
        Umask umask(mask);
        std::error_code error;
        ASSERT_TRUE(Files::createFolders(folder / "a" / "b", error)) << error.message();
        EXPECT_EQ(modeOf(folder / "a"), 0700u);
        EXPECT_EQ(modeOf(folder / "a" / "b"), 0700u);
        EXPECT_EQ(modeOf(folder.path()), 0755u) << "a folder that was there is left as it is";

        // writeFileAtomically creates missing parent folders itself, with the same owner-only
        // mode.
        ASSERT_TRUE(Files::writeFileAtomically(folder / "c" / "d" / "file", "text", error));
        EXPECT_EQ(modeOf(folder / "c"), 0700u);
        EXPECT_EQ(modeOf(folder / "c" / "d"), 0700u);
        EXPECT_EQ(modeOf(folder / "c" / "d" / "file"), 0600u);
    }
    TempFolder folder;
    const auto blocker = folder.write("blocker", "a file where a folder should be");
    std::error_code error;
    // A regular file where a folder is needed makes creation fail with error set.
    EXPECT_FALSE(Files::createFolders(blocker / "a", error));
    EXPECT_TRUE(error);
}

TEST(Files, MovingAsideKeepsEveryEarlierFileUpToFive) {
    TempFolder folder;
    const auto file = folder / "Store.sqlite";
    for (int n = 1; n <= 6; ++n) {
        folder.write("Store.sqlite", "store " + std::to_string(n));
        folder.write("Store.sqlite-wal", "wal " + std::to_string(n));
        std::error_code error;
        // The listed suffixes name companion files that move along under the new base name; "-shm"
        // never exists here and must not cause a failure.
        const auto aside = Files::moveAside(file, error, {"-wal", "-shm"});
        ASSERT_TRUE(aside) << error.message();
        // The first move takes the bare ".unreadable" name and later ones are numbered from 2; the
        // number is capped at 5, so the sixth move gives min(6, 5) = 5 and reuses "-5".
        const std::string expected = n == 1 ? "Store.sqlite.unreadable" : "Store.sqlite.unreadable-" + std::to_string(std::min(n, 5));
        EXPECT_EQ(aside->filename(), expected);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(fs::exists(folder / "Store.sqlite-wal"));
        EXPECT_EQ(Files::readFile(*aside, error), "store " + std::to_string(n));
        EXPECT_EQ(Files::readFile(aside->string() + "-wal", error), "wal " + std::to_string(n));
    }
    std::error_code error;
    // The first aside file is never overwritten by later moves.
    EXPECT_EQ(Files::readFile(folder / "Store.sqlite.unreadable", error), "store 1");
    // With the store already moved, a further move fails with no_such_file_or_directory.
    EXPECT_FALSE(Files::moveAside(file, error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(Files, TheDocumentsFolderIsInTheDataFolderUnlessASettingMovesIt) {
    {
        testing_support::EnvironmentValue unset("VEMORA_DOCUMENTS", nullptr);
        EXPECT_EQ(Files::documentsFolder(), Files::userDataFolder() / "Documents");
    }
    {
        // A leading "~" in the setting is expanded from HOME, which is set here as well.
        testing_support::EnvironmentValue moved("VEMORA_DOCUMENTS", "~/Dokumenter");
        testing_support::EnvironmentValue home("HOME", "/home/lytter");
        EXPECT_EQ(Files::documentsFolder(), fs::path("/home/lytter/Dokumenter"));
    }
    testing_support::EnvironmentValue moved("VEMORA_DOCUMENTS", "/srv/docs");
    EXPECT_EQ(Files::documentsFolder(), fs::path("/srv/docs"));
}

TEST(Files, AFolderIsListedWholeInPreOrderWithoutFollowingLinks) {
    TempFolder folder;
    const fs::path root = folder / "root";
    for (const auto* file : {"b/2", "b/c/3", "a", "d/4"}) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << "x";
    }
    fs::create_directories(folder / "outside" / "deep");
    std::ofstream(folder / "outside" / "deep" / "5") << "x";
    fs::create_directory_symlink(folder / "outside", root / "link");

    std::error_code error;
    const auto entries = Files::contentsOfFolder(root, error);
    ASSERT_TRUE(entries) << error.message();
    // Paths are relative to root and sorted, each folder before its contents; "link" is listed,
    // but the tree behind it is not.
    EXPECT_EQ(*entries, (std::vector<std::string>{"a", "b", "b/2", "b/c", "b/c/3", "d", "d/4", "link"}));

    // A link to a folder, a file and a missing path are no folder to list.
    for (const auto& path : {root / "link", root / "a", root / "missing"}) {
        SCOPED_TRACE(path.string());
        // Each of these fails with error set, so a link to a folder is not followed even when it
        // is the root itself.
        EXPECT_FALSE(Files::contentsOfFolder(path, error));
        EXPECT_TRUE(error);
    }
}

TEST(Files, RemovingTakesFilesTreesAndLinksAsLinks) {
    TempFolder folder;
    fs::create_directories(folder / "outside");
    std::ofstream(folder / "outside" / "keep") << "x";
    fs::create_directories(folder / "tree" / "sub");
    std::ofstream(folder / "tree" / "sub" / "file") << "x";
    fs::create_directory_symlink(folder / "outside", folder / "tree" / "sub" / "link");
    fs::create_directory_symlink(folder / "outside", folder / "link");
    fs::create_symlink(folder / "nowhere", folder / "dangling");

    std::error_code error;
    // exists does not follow links, since a dangling link counts as present.
    EXPECT_TRUE(Files::exists(folder / "dangling")) << "a link that points nowhere is still there";
    for (const auto* item : {"link", "dangling", "tree"}) {
        SCOPED_TRACE(item);
        // Removing "link" and the "tree" that holds another link deletes only the links, as
        // "outside/keep" surviving below shows.
        EXPECT_TRUE(Files::removeItem(folder / item, error)) << error.message();
        EXPECT_FALSE(Files::exists(folder / item));
    }
    EXPECT_TRUE(fs::exists(folder / "outside" / "keep"));
    // Removing something already gone fails with no_such_file_or_directory and a non-empty
    // message.
    EXPECT_FALSE(Files::removeItem(folder / "tree", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(error.message().empty());
}
