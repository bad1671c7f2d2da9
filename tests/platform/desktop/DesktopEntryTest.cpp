#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "SourcePaths.h"
#include "platform/foundation/Bundle.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

const fs::path packaging = VEMORA_PACKAGING_FOLDER;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keys of the entry's [Desktop Entry] group.
std::map<std::string, std::string> desktopEntryKeys(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(readText(file));
    std::string line;
    bool inGroup = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("[")) {
            inGroup = line == "[Desktop Entry]";
        } else if (inGroup && !line.starts_with("#")) {
            if (const auto equals = line.find('='); equals != std::string::npos) {
                keys[line.substr(0, equals)] = line.substr(equals + 1);
            }
        }
    }
    return keys;
}

// The width and height a PNG file's header gives; 0 x 0 when it is none.
std::pair<std::uint32_t, std::uint32_t> pngSize(const fs::path& file) {
    const auto bytes = readText(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    const auto number = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {number(16), number(20)};
}

std::string firstMatch(const std::string& text, const std::string& pattern) {
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

}  // namespace

// The media panel, the notification server and the sound server are told the app's desktop id: the entry the
// install puts on the desktop must carry that name, and its icon and window class the same.
TEST(DesktopEntry, TheDesktopIdTheCodeUsesNamesTheEntryAndItsIcons) {
    const std::string id = kDesktopId;
    const auto entry = packaging / (id + ".desktop");
    ASSERT_TRUE(fs::is_regular_file(entry)) << entry << " is the entry the desktop looks up under the code's id";
    int entries = 0;
    for (const auto& file : fs::directory_iterator(packaging)) entries += file.path().extension() == ".desktop";
    EXPECT_EQ(entries, 1) << "one desktop entry, named after the desktop id";

    auto keys = desktopEntryKeys(entry);
    EXPECT_EQ(keys["Name"], "Vemora");
    EXPECT_EQ(keys["Icon"], id);
    // The program is named after the id, and the window's class (X11) and app id (Wayland) after the program.
    EXPECT_EQ(keys["Exec"], id);
    EXPECT_EQ(keys["StartupWMClass"], id);
    EXPECT_EQ(keys["SingleMainWindow"], "true");

    for (const int size : {48, 128, 256}) {
        SCOPED_TRACE(size);
        const auto icon = packaging / "icons" / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) /
                          "apps" / (id + ".png");
        EXPECT_EQ(pngSize(icon), std::make_pair(std::uint32_t(size), std::uint32_t(size))) << icon;
    }
    const auto scalable = readText(packaging / "icons" / "hicolor" / "scalable" / "apps" / (id + ".svg"));
    EXPECT_NE(scalable.find("<svg"), std::string::npos);
}

// The AppStream metadata carries the bundle's reverse-domain identifier, is named after it, and launches the
// entry of the desktop id.
TEST(DesktopEntry, TheMetadataIsNamedAfterTheBundleAndLaunchesTheEntry) {
    const Bundle bundle(VEMORA_SOURCE_RESOURCES);
    const auto identifier = bundle.bundleIdentifier();
    ASSERT_TRUE(identifier);
    const auto metainfo = readText(packaging / (*identifier + ".metainfo.xml.in"));
    ASSERT_FALSE(metainfo.empty()) << "no AppStream metadata named after " << *identifier;
    EXPECT_EQ(firstMatch(metainfo, "<id>([^<]*)</id>"), *identifier);
    EXPECT_EQ(firstMatch(metainfo, "<launchable type=\"desktop-id\">([^<]*)</launchable>"),
              std::string(kDesktopId) + ".desktop");
    EXPECT_EQ(firstMatch(metainfo, "<binary>([^<]*)</binary>"), kDesktopId);
    EXPECT_EQ(firstMatch(metainfo, "<release version=\"([^\"]*)\""), "@VEMORA_VERSION@")
        << "the release's version comes from Info.json";
}
