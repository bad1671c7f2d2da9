/*
 * Points the test program's deployment settings at a loopback port that the program holds without
 * listening, and refuses and counts its own connections to the demo's default loopback ports. The
 * constructor binds the socket, records the closed address, writes settings.json into the given
 * folder and hands that file's path to the bundle. The static accessors read the same process-wide
 * strings. The exported connect() adds each refusal to an atomic count, the gtest listener
 * compares that count at each test's start and end, and excuseRefusedDefaultConnections lowers it.
 */
#include "support/TestSettings.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"

namespace testing_support {

namespace {

// Allocated on the heap and never destroyed, so these strings can still be read during program
// exit, after static destructors have run.
std::string& closed() {
    static auto* address = new std::string;
    return *address;
}

std::string& settingsFile() {
    static auto* file = new std::string;
    return *file;
}

// Atomic because connect() runs on whatever thread a library happens to connect from.
std::atomic<int> refused{0};

// The demo broadcaster's default ports on this machine, as resources/Info.json and the app's defaults name them:
// the feeds and ads, the cloud, the usage stream, the analytics and the cloud functions.
constexpr int kFirstDefaultPort = 8080;
constexpr int kLastDefaultPort = 8084;

// The range is inclusive, so the five ports 8080 through 8084 are refused and 8085 passes.
bool isDefaultPort(int port) { return port >= kFirstDefaultPort && port <= kLastDefaultPort; }

bool isDemoDefault(const sockaddr* address, socklen_t length) {
    if (!address) return false;
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto* inet = reinterpret_cast<const sockaddr_in*>(address);
        const int port = ntohs(inet->sin_port);
        return ntohl(inet->sin_addr.s_addr) == INADDR_LOOPBACK && isDefaultPort(port);
    }
    if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto* inet6 = reinterpret_cast<const sockaddr_in6*>(address);
        const int port = ntohs(inet6->sin6_port);
        const bool loopback = IN6_IS_ADDR_LOOPBACK(&inet6->sin6_addr) ||
                              (IN6_IS_ADDR_V4MAPPED(&inet6->sin6_addr) && inet6->sin6_addr.s6_addr[12] == 127 &&
                               inet6->sin6_addr.s6_addr[13] == 0 && inet6->sin6_addr.s6_addr[14] == 0 &&
                               inet6->sin6_addr.s6_addr[15] == 1);
        return loopback && isDefaultPort(port);
    }
    return false;
}

// Fails the test during which the guard refused a connection.
class GuardListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { before_ = refused.load(); }
    // The difference ignores refusals from earlier tests. A test that excuses as many refusals as
    // it made ends with during at 0 and does not fail.
    void OnTestEnd(const ::testing::TestInfo&) override {
        const int during = refused.load() - before_;
        if (during > 0) {
            ADD_FAILURE() << during << " connection(s) to the demo broadcaster's default address (127.0.0.1:8080 "
                          << "to 8084) were refused: point the app at a server of the test's own (or leave the "
                          << "test program's closed address, " << TestSettings::closedAddress() << ")";
        }
    }

private:
    int before_ = 0;
};

}  // namespace

TestSettings::TestSettings(const std::string& folder) {
    // A port of the program's own that nothing listens on: bound, never listening.
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The struct is zeroed, so port 0 asks the kernel for any free port, and getsockname then
    // reads back the port it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Because listen() is never called, the port is bound but closed: the kernel refuses a
    // connection to it at once. Holding the socket keeps any other process from taking the port.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(std::string("cannot hold a closed port for the tests: ") + std::strerror(errno));
    }
    closed() = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const std::string at = closed();
    const std::string file = settingsFile() = folder + "/settings.json";
    std::ofstream out(file);
    out << "{\n"
        << "  \"FeedHost\": \"" << at << "\",\n"
        << "  \"VideoAdServer\": \"" << at << "\",\n"
        << "  \"InterstitialAdServer\": \"" << at << "\",\n"
        << "  \"CloudIdentityEndpoint\": \"" << at << "\",\n"
        << "  \"CloudTokenEndpoint\": \"" << at << "\",\n"
        << "  \"CloudDatabaseURL\": \"" << at << "\",\n"
        << "  \"DeliveryStreamEndpoint\": \"" << at << "\",\n"
        << "  \"FunctionEndpoint\": \"" << at << "\",\n"
        << "  \"AnalyticsEndpoint\": \"" << at << "/batch\",\n"
        << "  \"MapsWebServicesHost\": \"" << at << "\"\n"
        << "}\n";
    // The file is closed before its path is handed over, so everything written to it is flushed.
    out.close();
    platform::Bundle::setOverrideFile(file);
}

TestSettings::~TestSettings() {
    if (socket_ >= 0) ::close(socket_);
}

const std::string& TestSettings::closedAddress() { return closed(); }

const std::string& TestSettings::file() { return settingsFile(); }

::testing::TestEventListener* defaultAddressGuard() { return new GuardListener; }

int refusedDefaultConnections() { return refused.load(); }

void excuseRefusedDefaultConnections(int count) { refused.fetch_sub(count); }

}  // namespace testing_support

// Every connection of the test program passes here before the C library's: one to a demo default address is
// refused and counted, whichever library makes it (libcurl, GLib, GStreamer's sources).
extern "C" int connect(int socket, const sockaddr* address, socklen_t length) {
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    // Resolved once, on the first call. RTLD_NEXT finds the connect that this definition shadows,
    // which is the C library's.
    static const auto next = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "connect"));
    // A refusal looks like one from the kernel: the call returns -1 with ECONNREFUSED, and the
    // socket never reaches the network.
    if (testing_support::isDemoDefault(address, length)) {
        testing_support::refused.fetch_add(1);
        errno = ECONNREFUSED;
        return -1;
    }
    return next(socket, address, length);
}
