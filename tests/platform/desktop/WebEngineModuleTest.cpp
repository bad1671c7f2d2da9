// Where the program looks for the browser engine's module, and the modules its loader refuses before using
// anything of them: none there, no shared object, no entry function, an entry of another version.

#include <gtest/gtest.h>

#include <fstream>

#include "SourcePaths.h"
#include "platform/desktop/WebEngineModule.h"
#include "platform/desktop/WebKitEngine.h"
#include "support/TempFolder.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

TEST(WebEngineModuleTest, TheModuleIsLookedForOnlyWhereTheProgramIs) {
    // Installed: lib/vemora/ beside bin/, wherever the tree was put.
    const auto installed = WebKitEngine::moduleFileFor("/opt/stage/usr/bin");
    EXPECT_TRUE(installed.is_absolute()) << installed;
    EXPECT_EQ(installed.filename(), "web-engine.so");
    EXPECT_EQ(installed.parent_path().filename(), "vemora");
    const auto fromPrefix = installed.lexically_relative("/opt/stage/usr");
    EXPECT_FALSE(fromPrefix.empty()) << installed;
    EXPECT_NE(*fromPrefix.begin(), "..") << installed;
    EXPECT_EQ(fromPrefix.begin()->string().rfind("lib", 0), 0u) << installed;

    // A program of the build tree (this test's): the module built beside it.
    const auto built = WebKitEngine::moduleFileFor(fs::path(VEMORA_BUILD_FOLDER) / "tests");
    EXPECT_EQ(built, fs::path(VEMORA_BUILD_FOLDER) / "lib" / "vemora" / "web-engine.so");
    EXPECT_TRUE(fs::is_regular_file(built)) << built;

    // A program whose place is unknown looks nowhere (the working folder least of all).
    std::string problem;
    EXPECT_EQ(WebKitEngine::openModule(WebKitEngine::moduleFileFor({}), problem), nullptr);
    EXPECT_NE(problem.find("not an absolute path"), std::string::npos) << problem;
}

TEST(WebEngineModuleTest, AModuleThatCannotBeUsedIsRefusedWithWhy) {
    testing_support::TempFolder folder;
    const fs::path text = folder.path() / "web-engine.so";
    std::ofstream(text) << "not a shared object\n";
    const fs::path fakes = VEMORA_FAKE_WEB_ENGINES;
    struct Case {
        const char* name;
        fs::path file;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"no file", folder.path() / "absent.so", "no module at "},
        {"a folder", folder.path(), "no module at "},
        {"no shared object", text, "cannot be loaded: "},
        {"no entry function", fakes / "fake-web-engine-1.so", "has no entry vemoraWebEngineModule"},
        {"an entry of another version", fakes / "fake-web-engine-2.so", "of another version than the program's"},
        {"an entry that answers no version", fakes / "fake-web-engine-3.so", "of another version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        EXPECT_EQ(WebKitEngine::openModule(c.file, problem), nullptr);
        EXPECT_NE(problem.find(c.why), std::string::npos) << problem;
    }
    // The one of the right version opens; whether its engine can start is its own to say.
    std::string problem;
    const auto* module = WebKitEngine::openModule(fakes / "fake-web-engine-4.so", problem);
    ASSERT_NE(module, nullptr) << problem;
    EXPECT_EQ(module->version, kWebEngineModuleVersion);
}

}  // namespace
