#pragma once
// The deployment settings of every test program, and the guard that keeps its tests off the demo's default
// addresses.
//
// The app's shipped settings (resources/Info.json) and its defaults point the feeds, the ads, the cloud, the usage
// stream, the analytics and the cloud functions at the demo broadcaster's ports on this machine (127.0.0.1:8080 to
// 8084), where a developer's `scripts/run` may answer. A test program reads them through a settings file of its own
// instead (made before anything reads the bundle): every one of those addresses is a closed port of the program's
// own, a port it holds without listening, so a request that reaches it is refused at once and the same way on every
// machine. A test that wants a server answering points the app at one of its own (Configuration's test dictionary,
// the fixtures' loopback servers).
//
// The guard refuses, in the test program itself, every connection to a demo default address (127.0.0.1 or ::1,
// ports 8080 to 8084) without letting it out, and fails the test that was running.

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

class TestSettings {
public:
    // Holds the closed port and writes the settings file into `folder`, which the main bundle then reads.
    explicit TestSettings(const std::string& folder);
    ~TestSettings();
    TestSettings(const TestSettings&) = delete;
    TestSettings& operator=(const TestSettings&) = delete;

    // "http://127.0.0.1:<the closed port>": where the program's settings point every service.
    static const std::string& closedAddress();
    // The settings file the main bundle reads: for the programs the tests start, as their settings or a part of them.
    static const std::string& file();

private:
    int socket_ = -1;
};

// The guard's listener, for the test programs' entry point to append: it fails a test during which the guard
// refused a connection.
::testing::TestEventListener* defaultAddressGuard();

// The connections to a demo default address the guard has refused in this program so far.
int refusedDefaultConnections();
// Takes back `count` of those, for a test that makes them on purpose (the guard's own test), so that it passes.
void excuseRefusedDefaultConnections(int count);

}  // namespace testing_support
