#pragma once
// The app's composition in every test program: before the first test, and again before each test, a fresh
// AppServices installs new instances of the app's services and the hooks between its layers, and the
// process-wide values (the app state) return to their launch values, so no test sees
// what an earlier one in the same process left. The environment also runs in the processes of death tests, where
// the listener is not told of the test.

#include <gtest/gtest.h>

namespace testing_support {

// Fresh services and launch values, as described above.
void freshAppServices();

class AppServicesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { freshAppServices(); }
};

class AppServicesListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { freshAppServices(); }
};

}  // namespace testing_support
