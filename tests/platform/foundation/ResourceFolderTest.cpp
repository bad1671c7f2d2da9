#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>
#include <string>

#include "SourcePaths.h"
#include "platform/foundation/Bundle.h"
#include "support/TempFolder.h"

using namespace platform;
using testing_support::TempFolder;
namespace fs = std::filesystem;

// Where a program finds its resources, for the layouts it is run from: installed under a prefix (a package's
// /usr, a DESTDIR), beside a resources/ folder, in the build tree, and an installed program whose resources are
// missing, which must not read the source tree instead.
TEST(ResourceFolder, AProgramFindsTheResourcesOfItsOwnLayout) {
    struct Case {
        const char* name;
        const char* program;                 // the program's folder, inside the temporary folder
        std::vector<const char*> folders;    // the resources folders that exist there
        std::optional<const char*> expected; // none: the source tree's resources
    };
    const Case cases[] = {
        {"installed under a prefix", "stage/usr/bin", {"stage/usr/share/vemora/resources"},
         "stage/usr/share/vemora/resources"},
        {"installed, another resources/ beside bin/ too", "stage/usr/bin",
         {"stage/usr/share/vemora/resources", "stage/usr/resources"}, "stage/usr/share/vemora/resources"},
        {"beside a resources/ folder", "tree/build", {"tree/resources"}, "tree/resources"},
        {"installed with its resources missing", "stage/usr/bin", {}, "stage/usr/share/vemora/resources"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        fs::create_directories(temp / c.program);
        for (const char* folder : c.folders) fs::create_directories(temp / folder);
        const auto found = Bundle::resourceFolderFor(temp / c.program);
        EXPECT_EQ(found.lexically_normal(), (temp / *c.expected).lexically_normal());
    }
}

TEST(ResourceFolder, OnlyTheBuildTreesProgramsFallBackOnTheSourceTree) {
    const fs::path build = VEMORA_BUILD_FOLDER;
    // The test programs' own folder: nothing installed beside it, no resources/ beside build/tests.
    const auto found = Bundle::resourceFolderFor(build / "tests");
    EXPECT_TRUE(fs::equivalent(found, VEMORA_SOURCE_RESOURCES)) << found;

    TempFolder elsewhere;
    fs::create_directories(elsewhere / "opt" / "bin");
    EXPECT_NE(Bundle::resourceFolderFor(elsewhere / "opt" / "bin").lexically_normal(),
              fs::path(VEMORA_SOURCE_RESOURCES).lexically_normal());
}
