// Every test program runs in fresh folders of its own: whatever the tests, and the programs they start, read or
// write stays there, never in the user's own home, and nothing of it is left once the program ends.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/cloud/LocalPush.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Mpris.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

bool isInside(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

TEST(TestFolders, EveryPlaceTheAppUsesLiesInTheProgramsOwnFolder) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const fs::path root = fs::path(home).parent_path();
    EXPECT_TRUE(root.filename().string().starts_with("vemora-tests-")) << root;

    const struct {
        const char* what;
        fs::path path;
    } places[] = {
        {"settings folder", platform::Files::userConfigFolder()},
        {"data folder", platform::Files::userDataFolder()},
        {"user defaults", platform::UserDefaults::standardFile()},
        {"keychain", platform::Keychain::defaultFile()},
        {"artwork cache", platform::MprisPlayer::artworkFile().value_or("/")},
        {"push socket", platform::defaultPushSocketPath()},
        {"temporary files", fs::temp_directory_path()},
    };
    for (const auto& place : places) EXPECT_TRUE(isInside(place.path, root)) << place.what << ": " << place.path;

    // The desktop's session bus stays out of reach: the tests that need a bus start their own.
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);

    // Something written, for the check below that it goes with the program (only where it is safe to write).
    if (HasFailure()) return;
    std::error_code error;
    EXPECT_TRUE(platform::Files::writeFileAtomically(platform::Files::userDataFolder() / "written.txt",
                                                           "kept until the program ends", error))
        << error.message();
}

TEST(TestFolders, NothingIsLeftOnceTheProgramEnds) {
    testing_support::TempFolder temporary;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    ASSERT_FALSE(error) << error.message();
    const std::string command = "TMPDIR='" + temporary.path().string() + "' '" + program.string() +
                                "' --gtest_filter=TestFolders.EveryPlaceTheAppUsesLiesInTheProgramsOwnFolder"
                                " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
    EXPECT_TRUE(fs::is_empty(temporary.path())) << fs::directory_iterator(temporary.path())->path();
}

}  // namespace
