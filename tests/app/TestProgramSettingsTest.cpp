// The test programs' own deployment settings and their guard (support/TestSettings.h): a service no test points
// elsewhere is asked at a closed port of the program's own, and a connection to the demo broadcaster's default
// addresses never leaves the program, whichever library makes it, and fails the test that made it.

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "app/Configuration.h"
#include "platform/ads/Interstitial.h"
#include "platform/cloud/AnalyticsTracker.h"
#include "platform/cloud/CloudApp.h"
#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/cloud/FunctionInvoker.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLSession.h"
#include "support/Simulation.h"
#include "support/TestServices.h"
#include "support/TestSettings.h"

using testing_support::TestSettings;

namespace {

// The address of `url` without its path: "http://127.0.0.1:8080" for "http://127.0.0.1:8080/batch".
std::string origin(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    return url.substr(0, url.find('/', scheme + 3));
}

// Connects a plain socket of `family` to `host`:`port`; gives errno, or 0 when it connected.
int connectTo(int family, const char* host, int port) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int result = 0;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, host, &address.sin_addr);
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET6, host, &address.sin6_addr);
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Fetches `url` through the app's network session; gives the error's code, or 0 when an answer came.
int fetch(const std::string& url, testing_support::Simulation& simulation) {
    const auto session = platform::URLSession::make(platform::URLSessionConfiguration{5, 5});
    auto outcome = std::make_shared<std::optional<int>>();
    auto task = session->dataTask(platform::URLRequest(*platform::URL::make(url)),
                                  [outcome](auto, auto, auto error) { *outcome = error ? error->code : 0; });
    task->resume();
    EXPECT_TRUE(simulation.waitUntil([&] { return outcome->has_value(); })) << url << " never ended";
    simulation.drain();
    return outcome->value_or(0);
}

}  // namespace

TEST(TestProgramSettings, EveryServiceTheAppReadsIsAskedAtTheProgramsClosedPort) {
    testing_support::restoreBundleInformation();
    const std::string closed = TestSettings::closedAddress();
    ASSERT_TRUE(closed.starts_with("http://127.0.0.1:")) << closed;
    const auto* info = platform::Bundle::main().infoDictionary();
    ASSERT_NE(info, nullptr);

    // Every address among the bundle's values, the shipped ones and any added later.
    for (const auto& [key, value] : *info) {
        const auto* text = value.string();
        if (text && (text->starts_with("http://") || text->starts_with("https://"))) {
            EXPECT_EQ(origin(*text), closed) << key << " = " << *text;
        }
    }
    // And where each service's reader sends its requests, its default taken where the bundle names none.
    const auto cloud = platform::CloudOptions::fromInfo(*info);
    const auto interstitial = platform::InterstitialSettings::fromDeployment(info);
    const auto address = [](const std::optional<platform::URL>& url) { return url ? url->absoluteString() : "none"; };
    const struct {
        const char* service;
        std::string address;
    } readers[] = {
        {"feeds", vemora::Configuration::feedHost()},
        {"live video ads", vemora::Configuration::videoAdServer()},
        {"maps web services", vemora::Configuration::mapsWebServicesHost()},
        {"interstitial ads", address(interstitial.server)},
        {"cloud identity", address(cloud.identityEndpoint)},
        {"cloud token", address(cloud.tokenEndpoint)},
        {"cloud database", address(cloud.databaseURL)},
        {"usage stream", platform::DeliveryStreamSettings::fromDeployment(info).endpoint},
        {"analytics", platform::AnalyticsSettings::fromDeployment(info).endpoint},
        {"cloud functions", platform::FunctionInvokerSettings::fromDeployment(info).endpoint},
    };
    for (const auto& reader : readers) EXPECT_EQ(origin(reader.address), closed) << reader.service;

    // Nothing answers there: a request is refused at once, on every machine.
    testing_support::Simulation simulation;
    EXPECT_EQ(fetch(closed + "/feeds/settings.json", simulation),
              static_cast<int>(platform::URLErrorCode::CannotConnectToHost));
}

TEST(TestProgramSettings, TheGuardRefusesTheDemoDefaultsFromEveryLibraryAndFailsTheTest) {
    const int before = testing_support::refusedDefaultConnections();
    const struct {
        int family;
        const char* host;
        int port;
    } defaults[] = {
        {AF_INET, "127.0.0.1", 8080},        {AF_INET, "127.0.0.1", 8081}, {AF_INET, "127.0.0.1", 8082},
        {AF_INET, "127.0.0.1", 8083},        {AF_INET, "127.0.0.1", 8084}, {AF_INET6, "::1", 8080},
        {AF_INET6, "::ffff:127.0.0.1", 8084},
    };
    int made = 0;
    for (const auto& address : defaults) {
        EXPECT_EQ(connectTo(address.family, address.host, address.port), ECONNREFUSED)
            << address.host << ":" << address.port;
        EXPECT_EQ(testing_support::refusedDefaultConnections() - before, ++made) << address.host << ":" << address.port;
    }
    // The app's network session (libcurl) meets the guard too, by address and by name.
    testing_support::Simulation simulation;
    for (const char* url : {"http://127.0.0.1:8080/feeds/settings.json", "http://localhost:8083/batch"}) {
        const int counted = testing_support::refusedDefaultConnections();
        EXPECT_EQ(fetch(url, simulation), static_cast<int>(platform::URLErrorCode::CannotConnectToHost)) << url;
        EXPECT_GT(testing_support::refusedDefaultConnections(), counted) << url << " passed the guard";
    }
    // The program's own closed port is no demo default: the system refuses it, the guard counts nothing.
    const int counted = testing_support::refusedDefaultConnections();
    const int closedPort = std::stoi(TestSettings::closedAddress().substr(TestSettings::closedAddress().rfind(':') + 1));
    EXPECT_EQ(connectTo(AF_INET, "127.0.0.1", closedPort), ECONNREFUSED);
    EXPECT_EQ(testing_support::refusedDefaultConnections(), counted);

    // A test during which the guard refused a connection fails.
    const std::unique_ptr<::testing::TestEventListener> guard(testing_support::defaultAddressGuard());
    const auto& test = *::testing::UnitTest::GetInstance()->current_test_info();
    EXPECT_NONFATAL_FAILURE(
        {
            guard->OnTestStart(test);
            connectTo(AF_INET, "127.0.0.1", 8082);
            guard->OnTestEnd(test);
        },
        "1 connection(s) to the demo broadcaster's default address");

    // These were made on purpose: this test passes.
    testing_support::excuseRefusedDefaultConnections(testing_support::refusedDefaultConnections() - before);
}
