// The desktop's opener as the program installs it, each try in a process of its own whose handler folders are
// a temporary folder: a recording handler takes http and https; other addresses, a handler that cannot start
// and a desktop without location settings open nothing.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempFolder.h"

using testing_support::TempFolder;

namespace {

// A desktop with one handler for http and https, which would also take files, javascript: and ftp: were they
// handed over, and for GNOME a location panel; all of them write what they were given, a line each, to
// opened.txt.
class Desktop {
public:
    explicit Desktop(const std::string& handlerCommand) {
        const auto script = folder.write("record.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened().string() + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const std::string command = handlerCommand.empty() ? script.string() : handlerCommand;
        std::filesystem::create_directories(folder / "data/applications");
        std::filesystem::create_directories(folder / "config");
        std::filesystem::create_directories(folder / "none");
        folder.write("data/applications/recorder.desktop",
                     "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + command +
                         " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/javascript;"
                         "x-scheme-handler/ftp;text/plain;inode/directory;\n");
        folder.write("data/applications/gnome-location-panel.desktop",
                     "[Desktop Entry]\nType=Application\nName=Location\nNoDisplay=true\nExec=" + script.string() +
                         " location-settings\n");
        folder.write("config/mimeapps.list",
                     "[Default Applications]\nx-scheme-handler/http=recorder.desktop\n"
                     "x-scheme-handler/https=recorder.desktop\nx-scheme-handler/javascript=recorder.desktop\n"
                     "x-scheme-handler/ftp=recorder.desktop\ntext/plain=recorder.desktop\n"
                     "inode/directory=recorder.desktop\n");
    }

    std::filesystem::path opened() const { return folder / "opened.txt"; }

    // Runs the opener on `address` with only this desktop's folders; its exit status.
    int open(const std::string& address, const std::string& currentDesktop = "") const {
        std::vector<std::string> environment = {
            "PATH=/usr/bin:/bin",
            "HOME=" + folder.path().string(),
            "XDG_DATA_HOME=" + (folder / "data").string(),
            "XDG_CONFIG_HOME=" + (folder / "config").string(),
            "XDG_DATA_DIRS=" + (folder / "none").string(),
            "XDG_CONFIG_DIRS=" + (folder / "none").string(),
            "XDG_CACHE_HOME=" + (folder / "cache").string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "no-bus").string(),
        };
        if (!currentDesktop.empty()) environment.push_back("XDG_CURRENT_DESKTOP=" + currentDesktop);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = VEMORA_OPEN_PROBE;
        std::string argument = address;
        char* argv[] = {program.data(), argument.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The lines written by the handlers once `count` have arrived (the handlers run on their own), or what
    // arrived within 10 s.
    std::vector<std::string> waitForOpened(std::size_t count) const {
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (true) {
            lines.clear();
            std::ifstream in(opened());
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    TempFolder folder;
};

TEST(DesktopOpener, HandsWebAddressesToTheDesktopsHandlerAndNothingElse) {
    Desktop desktop("");
    struct Case {
        const char* address;
        int status;
    };
    // The refused ones first: by the time the accepted ones have arrived, anything they had started would have too.
    const std::vector<Case> refused = {
        {"file:///etc/hostname", 1},
        {"file:///etc/", 1},
        {"javascript:alert(1)", 1},
        {"/relative/page.html", 1},
        {"page.html", 1},
        {"//vemora.no/no-scheme", 1},
        {"ftp://vemora.no/file", 1},
        {"http://", 1},
        {"https://vemora.no/a page", 1},
        {"", 1},
    };
    for (const auto& c : refused) EXPECT_EQ(desktop.open(c.address), c.status) << c.address;
    const std::vector<std::string> accepted = {"https://vemora.no/kveldssol?dag=1#nå", "http://vemora.no/",
                                               "HTTPS://Vemora.no/Side"};
    // "nå" is no URL text: only what a URL can carry is handed over.
    EXPECT_EQ(desktop.open(accepted[0]), 1);
    for (std::size_t i = 1; i < accepted.size(); ++i) EXPECT_EQ(desktop.open(accepted[i]), 0) << accepted[i];
    EXPECT_EQ(desktop.open("https://vemora.no/kveldssol?dag=1"), 0);

    EXPECT_EQ(desktop.waitForOpened(3),
              (std::vector<std::string>{"http://vemora.no/", "HTTPS://Vemora.no/Side", "https://vemora.no/kveldssol?dag=1"}));
}

TEST(DesktopOpener, AHandlerThatCannotStartOpensNothing) {
    Desktop desktop("/nonexistent/vemora-browser");
    EXPECT_EQ(desktop.open("https://vemora.no/"), 1);
}

TEST(DesktopOpener, TheAppsSettingsOpenTheLocationSettingsOnlyWhereTheDesktopNamesThem) {
    Desktop desktop("");
    EXPECT_EQ(desktop.open("app-settings:"), 1) << "no desktop named";
    EXPECT_EQ(desktop.open("app-settings:", "KDE"), 1);
    EXPECT_EQ(desktop.open("app-settings:", "ubuntu:GNOME"), 0);
    EXPECT_EQ(desktop.waitForOpened(1), std::vector<std::string>{"location-settings"});
}

}  // namespace
