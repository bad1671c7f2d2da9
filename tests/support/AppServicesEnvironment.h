#pragma once
// The app's composition in every test program: the hooks between its layers are installed once, before the first
// test, as the program installs them before launch.

#include <gtest/gtest.h>

namespace testing_support {

class AppServicesEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
};

}  // namespace testing_support
