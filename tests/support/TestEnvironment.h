#pragma once
// The folders every test program runs in: a fresh home with its own configuration, data, cache, runtime and
// temporary folders, set in the environment before anything reads it and removed with everything in it when
// the object goes. Programs the tests start inherit them, so no test reads or writes the user's own files.
// The session bus of the desktop is hidden too: the tests that need a bus start their own.
//
// The deployment settings are the program's own too (TestSettings.h): every service's address is a closed port
// the program holds.
//
// GStreamer's plugin registry is the one thing kept between programs (building it takes seconds): it lives in
// the build folder, unless GST_REGISTRY names another file.

#include <filesystem>
#include <memory>

#include "support/TestSettings.h"

namespace testing_support {

class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    // The folder that holds all the others.
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    std::unique_ptr<TestSettings> settings_;
};

}  // namespace testing_support
