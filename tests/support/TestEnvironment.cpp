#include "support/TestEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace testing_support {

namespace fs = std::filesystem;

TestEnvironment::TestEnvironment() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "vemora-tests-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make the tests' folder in " + base.string());
    root_ = pattern;

    const struct {
        const char* variable;
        const char* folder;
    } folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "run"},
        {"TMPDIR", "tmp"},
    };
    for (const auto& entry : folders) {
        const fs::path folder = root_ / entry.folder;
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv(entry.variable, folder.c_str(), 1);
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Nor does the machine's system bus (the location service): a socket that is not there stands for it.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (root_ / "run" / "no-system-bus").string()).c_str(), 1);
    // The user's sound server stays out of reach; the tests that need one start their own.
    ::unsetenv("PULSE_SERVER");
    ::unsetenv("VEMORA_CONFIG");
#ifdef VEMORA_TEST_CACHE_FOLDER
    ::setenv("GST_REGISTRY", (fs::path(VEMORA_TEST_CACHE_FOLDER) / "gstreamer-registry.bin").c_str(), 0);
#endif
    settings_ = std::make_unique<TestSettings>(root_.string());
}

TestEnvironment::~TestEnvironment() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

}  // namespace testing_support
