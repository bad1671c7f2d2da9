#pragma once
// A fresh composition of the app for one test: the app's services made and installed by an AppServices, as the
// program makes them, and the values of the process that the composition does not make (the news clip's values,
// the cast device) at their launch values. The test programs' entry point (TestMain.cpp) makes one before the
// first test and a new one before each test (AppServicesFixture.h), so no test sees what an earlier one in the
// same process left: the queues run under simulation on the manual clock, the audio session is scripted, and the
// network, the players and the feeds are what each fixture scripts. A test that must start again within itself
// (a case of a table) replaces the whole composition with freshAppServices(), or only the app state.

#include <memory>

#include "composition/AppServices.h"

namespace testing_support {

class TestServices {
public:
    TestServices();
    ~TestServices();
    TestServices(const TestServices&) = delete;
    TestServices& operator=(const TestServices&) = delete;

    // The composition whose services are installed.
    vemora::AppServices& app() { return *app_; }

    // The test's composition: the one made last by freshAppServices().
    static TestServices& current();

private:
    std::unique_ptr<vemora::AppServices> app_;
};

// Ends the current composition, then makes and installs a fresh one.
void freshAppServices();

// Installs a fresh app state (every member at its launch value) in the current composition, with its hooks.
void freshAppState();

// Installs a fresh podcast player (no player, no item, no address) in the current composition.
void freshPodcastPlayer();

}  // namespace testing_support
