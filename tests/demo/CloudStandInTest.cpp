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
#include <string>
#include <vector>

#include "platform/foundation/JSON.h"
#include "support/CloudStandIn.h"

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

}  // namespace
