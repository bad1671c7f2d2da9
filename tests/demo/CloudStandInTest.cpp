// The cloud stand-in the demo broadcaster runs stays answering however often the app comes and goes: its event
// streams end when their clients go and never take the threads requests need.

#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/JSON.h"
#include "support/standins/CloudStandIn.h"
#include "support/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBound = std::chrono::seconds(10);

// An event stream of the database opened over a socket of its own, as the app's client opens one.
class StreamClient {
public:
    StreamClient(int port, const std::string& pathAndQuery) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const std::string request = "GET " + pathAndQuery +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            close();
        }
    }
    ~StreamClient() { close(); }
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;

    // Reads until `text` has arrived; false when it did not within the bound.
    bool waitFor(const std::string& text) {
        const auto end = Clock::now() + kBound;
        while (received_.find(text) == std::string::npos && fd_ >= 0 && Clock::now() < end) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return received_.find(text) != std::string::npos;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::string received_;
};

bool eventually(const std::function<bool()>& check) {
    const auto end = Clock::now() + kBound;
    while (!check() && Clock::now() < end) std::this_thread::yield();
    return check();
}

TEST(CloudStandIn, StreamsOfClientsThatWentEndAndNeverStopRequests) {
    testing_support::CloudStandIn cloud;
    cloud.setKeepAliveInterval(0.05);
    httplib::Client http("127.0.0.1", cloud.port());
    http.set_read_timeout(5, 0);
    const auto signUp = [&] {
        const auto res = http.Post("/v1/accounts:signUp", R"({"returnSecureToken":true})", "application/json");
        return res && res->status == 200 ? platform::parseJson(res->body) : std::nullopt;
    };
    const auto user = signUp();
    ASSERT_TRUE(user);
    const std::string path = "/users/" + (*user)["localId"].get<std::string>() + ".json?auth=" +
                             (*user)["idToken"].get<std::string>();

    // Far more streams than a fixed pool of request threads would hold, as many app starts leave behind.
    std::vector<std::unique_ptr<StreamClient>> streams;
    for (int i = 0; i < 40; ++i) {
        streams.push_back(std::make_unique<StreamClient>(cloud.port(), path));
        ASSERT_TRUE(streams.back()->waitFor("event: put")) << "stream " << i;
    }
    EXPECT_EQ(cloud.openStreamCount(), 40u);
    // Requests are still answered, and a quiet stream hears keep-alives.
    EXPECT_TRUE(signUp());
    EXPECT_TRUE(streams.front()->waitFor("event: keep-alive\ndata: null\n\n"));

    // Clients that go leave no stream behind; the one that stays keeps its stream.
    for (std::size_t i = 1; i < streams.size(); ++i) streams[i]->close();
    EXPECT_TRUE(eventually([&] { return cloud.openStreamCount() == 1; })) << cloud.openStreamCount();
    EXPECT_TRUE(signUp());
}

// A listener who comes back finds the cloud as they left it: the sign-in they kept still counts and their
// records are there.
TEST(CloudStandIn, AKeptStateOutlivesTheStandIn) {
    testing_support::TempFolder folder;
    const auto file = folder / "demo" / "cloud.json";
    std::string uid, idToken, refreshToken;
    {
        testing_support::CloudStandIn cloud;
        EXPECT_EQ(cloud.keepStateIn(file), "");
        httplib::Client http("127.0.0.1", cloud.port());
        const auto res = http.Post("/v1/accounts:signUp", R"({"returnSecureToken":true})", "application/json");
        ASSERT_TRUE(res && res->status == 200);
        const auto user = platform::parseJson(res->body);
        uid = (*user)["localId"];
        idToken = (*user)["idToken"];
        refreshToken = (*user)["refreshToken"];
        const auto patched = http.Patch("/users/" + uid + "/favorites.json?auth=" + idToken,
                                        R"({"channels":{"1":true}})", "application/json");
        ASSERT_TRUE(patched && patched->status == 200);
    }

    testing_support::CloudStandIn again;
    EXPECT_EQ(again.keepStateIn(file), "");
    EXPECT_EQ(again.userIds(), std::vector<std::string>{uid});
    httplib::Client http("127.0.0.1", again.port());
    const auto read = http.Get("/users/" + uid + "/favorites.json?auth=" + idToken);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 200);
    EXPECT_EQ(platform::parseJson(read->body), platform::parseJson(R"({"channels":{"1":true}})"));
    const auto refreshed = http.Post("/v1/token", "grant_type=refresh_token&refresh_token=" + refreshToken,
                                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->status, 200) << refreshed->body;
    const auto answer = platform::parseJson(refreshed->body);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["user_id"], uid);
    // New sign-ups get names of their own.
    const auto second = http.Post("/v1/accounts:signUp", R"({"returnSecureToken":true})", "application/json");
    ASSERT_TRUE(second && second->status == 200);
    EXPECT_NE((*platform::parseJson(second->body))["localId"], uid);
}

TEST(CloudStandIn, AnUnreadableKeptStateIsSetAsideAndTheStandInStartsEmpty) {
    testing_support::TempFolder folder;
    const auto file = folder / "cloud.json";
    for (const std::string broken : {"not json", R"({"users":"x"})", "[]"}) {
        SCOPED_TRACE(broken);
        std::filesystem::remove(folder / "cloud.json.unreadable");
        std::ofstream(file) << broken;
        testing_support::CloudStandIn cloud;
        const std::string problem = cloud.keepStateIn(file);
        EXPECT_NE(problem.find("cloud.json.unreadable"), std::string::npos) << problem;
        EXPECT_TRUE(cloud.userIds().empty());
        std::ifstream aside(folder / "cloud.json.unreadable");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), broken);
        // It works on, and keeps what comes.
        httplib::Client http("127.0.0.1", cloud.port());
        const auto res = http.Post("/v1/accounts:signUp", R"({"returnSecureToken":true})", "application/json");
        ASSERT_TRUE(res && res->status == 200);
        EXPECT_TRUE(std::filesystem::exists(file));
    }
}

}  // namespace
