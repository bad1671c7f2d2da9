/*
 * Exercises a Unix-domain stream socket listener that takes one request per connection: a request
 * line ("push", "opened" or "show"), an optional JSON object body, and an answer to the sender
 * that starts with "refused: " on failure. sendRaw speaks that exchange byte by byte for malformed
 * requests, while sendPushPayload and askToShow are the client calls, which return nullopt on
 * success. Handler calls arrive on the listener's thread and are collected in Taken under its
 * mutex. The tests also cover the check on the sender's user, a lock file that keeps one listener
 * per socket, taking over a stale socket file, locations refused as unsafe, and the default socket
 * path.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/cloud/LocalPush.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

using namespace platform;
using testing_support::LogCapture;
using testing_support::TempFolder;

namespace {

// Writes `bytes` to the socket as a sender would and returns the answer.
std::string sendRaw(const std::filesystem::path& socket, const std::string& bytes) {
    // SOCK_CLOEXEC keeps the descriptor out of any child process.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size - 1 bytes into the zeroed address keeps the path terminated. A longer
    // path is cut short.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    // This marker does not start with "refused: ", so the refusal checks fail loudly when there is
    // no connection.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "<no connection>";
    }
    std::size_t sent = 0;
    // send may write only part of the buffer, so the loop continues from the offset. MSG_NOSIGNAL
    // turns a closed peer into an error return instead of SIGPIPE, and the loop stops there.
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

// What a listener's handlers were given, from its thread.
struct Taken {
    // Guards all three fields, because the handlers write them from the listener's thread while
    // the test reads them.
    std::mutex mutex;
    std::vector<Dictionary> payloads;
    std::vector<Dictionary> opened;
    int shows = 0;

    // The three lambdas fill Handlers by position: payloads, then show requests, then opened
    // payloads. Swapping two of them swaps which request reaches which record. They capture this,
    // and the fixture's Taken outlives every listener a test body starts.
    LocalPushListener::Handlers handlers() {
        return {[this](Dictionary payload) {
                    std::lock_guard lock(mutex);
                    payloads.push_back(std::move(payload));
                },
                [this] {
                    std::lock_guard lock(mutex);
                    ++shows;
                },
                [this](Dictionary payload) {
                    std::lock_guard lock(mutex);
                    opened.push_back(std::move(payload));
                }};
    }
};

using Started = std::variant<std::unique_ptr<LocalPushListener>, Error>;

// EXPECT rather than ASSERT, because a helper returning a reference cannot use ASSERT. The Error
// is read only when the check fails. If an Error is held, std::get then throws
// std::bad_variant_access.
LocalPushListener& listener(Started& started) {
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<LocalPushListener>>(started))
        << std::get<Error>(started).description;
    return *std::get<std::unique_ptr<LocalPushListener>>(started);
}

// Returns 0 when a listener started, so comparing the result with an error code fails if start
// unexpectedly succeeds.
int errorCode(const Started& started) {
    const auto* error = std::get_if<Error>(&started);
    return error ? error->code : 0;
}

}  // namespace

// Each test gets a fresh temporary folder, so the socket path is never shared between tests.
class LocalPushTest : public ::testing::Test {
protected:
    TempFolder folder;
    Taken taken;
    std::filesystem::path socket() const { return folder / "push.socket"; }
};

TEST_F(LocalPushTest, APayloadAndAShowRequestReachTheHandlersAndEachSenderHearsOk) {
    // The uid passed to start is the user whose senders the listener accepts.
    auto started = LocalPushListener::start(socket(), ::getuid(), taken.handlers());
    auto& running = listener(started);
    EXPECT_TRUE(LocalPushListener::isListening(socket()));
    // A path spelled with a "." component is still recognised, while a different file name in the
    // same folder is not.
    EXPECT_TRUE(LocalPushListener::isListening(folder / "." / "push.socket"));
    EXPECT_FALSE(LocalPushListener::isListening(folder / "other.socket"));

    // The handler has run by the time the sender hears "ok".
    EXPECT_EQ(sendPushPayload(R"({"px-type":"update","aps":{"alert":"Hei på deg"},"id":12,"on":true})", socket()),
              std::nullopt);
    EXPECT_EQ(askToShow(socket()), std::nullopt);
    // A message the user already opened goes to its own handler.
    EXPECT_EQ(sendPushPayload(R"({"px-id":"5"})", socket(), PushHandOver::Opened), std::nullopt);
    {
        std::lock_guard lock(taken.mutex);
        EXPECT_EQ(taken.opened, (std::vector<Dictionary>{Dictionary{{"px-id", "5"}}}));
        ASSERT_EQ(taken.payloads.size(), 1u);
        // Values keep their JSON types in the Dictionary: a nested object, non-ASCII text, a
        // number and a boolean.
        EXPECT_EQ(taken.payloads[0], (Dictionary{{"px-type", "update"},
                                                 {"aps", Dictionary{{"alert", "Hei på deg"}}},
                                                 {"id", 12},
                                                 {"on", true}}));
        EXPECT_EQ(taken.shows, 1);
    }

    // Stopped, it takes nothing more and leaves no socket behind; stopping twice is harmless.
    running.stop();
    running.stop();
    EXPECT_FALSE(LocalPushListener::isListening(socket()));
    EXPECT_FALSE(std::filesystem::exists(socket()));
    // Once the socket is gone, both kinds of request report NotListening with the same
    // description.
    for (const auto& error : {sendPushPayload(R"({"a":1})", socket()), askToShow(socket())}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, static_cast<int>(LocalPushErrorCode::NotListening));
        EXPECT_EQ(error->description, "no app runs for this user");
    }
    // No runtime folder at all: nothing runs either.
    const auto missing = sendPushPayload(R"({"a":1})", folder / "gone" / "push.socket");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code, static_cast<int>(LocalPushErrorCode::NotListening));
}

TEST_F(LocalPushTest, OversizedMalformedAndUnknownRequestsAreRefused) {
    auto started = LocalPushListener::start(socket(), ::getuid(), taken.handlers());
    listener(started);

    // Started before the cases, because each refusal is expected to add exactly one log line.
    LogCapture log;
    struct Case {
        const char* name;
        std::string request;
        const char* reason;
    };
    // The body is kMaximumPushPayloadBytes + 8 bytes: 6 bytes of wrapping before the x's and 2
    // after.
    const std::string big = R"({"a":")" + std::string(kMaximumPushPayloadBytes, 'x') + R"("})";
    // Bodies over the limit are refused, whatever the size. A body must be a JSON object in valid
    // UTF-8, so arrays, strings and a 0xFF byte are refused. The request line must be one the
    // listener knows, and "show" must come without a body.
    const Case cases[] = {
        {"too large", "push\n" + big, "larger than 65536 bytes"},
        {"far too large", "push\n" + big + big + big, "larger than 65536 bytes"},
        {"no JSON", "push\nnot json", "no JSON object"},
        {"an opened one without JSON", "opened\nnot json", "no JSON object"},
        {"an array", "push\n[1,2]", "no JSON object"},
        {"a text", "push\n\"text\"", "no JSON object"},
        {"not UTF-8", "push\n{\"a\":\"\xFF\"}", "no JSON object"},
        {"no request line", R"({"a":1})", "no request this app takes"},
        {"an unknown request", "quit\n", "no request this app takes"},
        {"show with a body", "show\n{}", "no request this app takes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = sendRaw(socket(), c.request);
        // rfind with position 0 tests whether the answer starts with "refused: ".
        EXPECT_EQ(answer.rfind("refused: ", 0), 0u) << answer;
        EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
    }
    // The sender checks a payload before it sends.
    for (const char* payload : {"not json", "[1,2]", ""}) {
        const auto error = sendPushPayload(payload, socket());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, static_cast<int>(LocalPushErrorCode::PayloadRefused));
    }
    std::lock_guard lock(taken.mutex);
    EXPECT_TRUE(taken.payloads.empty());
    EXPECT_EQ(taken.shows, 0);
    EXPECT_EQ(log.lines().size(), std::size(cases));
    // No run of the oversized body's filler reaches the log.
    EXPECT_EQ(log.text().find("xxxx"), std::string::npos);
}

TEST_F(LocalPushTest, AListenerTakesNothingFromAnotherUser) {
    // The listener is started for another user: the check compares the sender's credentials with it.
    auto started = LocalPushListener::start(socket(), ::getuid() + 1, taken.handlers());
    listener(started);
    LogCapture log;
    for (const auto& error : {sendPushPayload(R"({"a":1})", socket()), askToShow(socket())}) {
        ASSERT_TRUE(error);
        // A request from the wrong user is reported to the sender as PayloadRefused, with the
        // reason in its description.
        EXPECT_EQ(error->code, static_cast<int>(LocalPushErrorCode::PayloadRefused));
        EXPECT_NE(error->description.find("it comes from another user"), std::string::npos) << error->description;
    }
    std::lock_guard lock(taken.mutex);
    EXPECT_TRUE(taken.payloads.empty());
    EXPECT_EQ(taken.shows, 0);
    // The listener also logs the refusal with the same reason.
    EXPECT_NE(log.text().find("Push: refused a request: it comes from another user"), std::string::npos);
}

TEST_F(LocalPushTest, OneListenerPerSocketInAPrivateFolderOnly) {
    auto first = LocalPushListener::start(socket(), ::getuid(), taken.handlers());
    listener(first);

    // A second one finds the first answering, which does not take the look for a request.
    LogCapture log;
    // Empty handlers are enough, because this start is expected to fail. Its probe of the running
    // listener must not log a refusal, which the check on the log below confirms.
    auto second = LocalPushListener::start(socket(), ::getuid(), {});
    EXPECT_EQ(errorCode(second), static_cast<int>(LocalPushErrorCode::AlreadyListening));
    EXPECT_EQ(askToShow(socket()), std::nullopt);  // the first still listens
    EXPECT_EQ(log.text().find("refused"), std::string::npos) << log.text();

    // A socket file left behind by an instance that is gone is taken over.
    first = Started{};
    {
        // Binding creates the socket file, and closing without unlinking leaves it behind with
        // nothing listening, like a listener that died.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket().c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    // ... unless another start holds the lock beside it (it is about to take it over): then that one runs.
    {
        // Opened without O_CREAT, so the lock file must already be there from the earlier starts.
        // A non-blocking exclusive flock stands for a start that is busy taking over.
        const int held = ::open((socket().string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errorCode(LocalPushListener::start(socket(), ::getuid(), {})),
                  static_cast<int>(LocalPushErrorCode::AlreadyListening));
        // While the lock is held, the stale socket file is left in place.
        EXPECT_TRUE(std::filesystem::exists(socket()));
        ::close(held);
    }
    // After the lock is released, a start takes over the stale socket file and runs.
    auto takeover = LocalPushListener::start(socket(), ::getuid(), {});
    listener(takeover);
    takeover = Started{};

    // Something else at the socket's place, a folder others may enter, or a path too long is not used.
    folder.write("push.socket", "a file");
    EXPECT_EQ(errorCode(LocalPushListener::start(socket(), ::getuid(), {})),
              static_cast<int>(LocalPushErrorCode::UnsafeLocation));
    TempFolder shared;
    ::chmod(shared.path().c_str(), 0755);
    EXPECT_EQ(errorCode(LocalPushListener::start(shared / "push.socket", ::getuid(), {})),
              static_cast<int>(LocalPushErrorCode::UnsafeLocation));
    EXPECT_FALSE(std::filesystem::exists(shared / "push.socket"));
    const auto error = sendPushPayload(R"({"a":1})", shared / "push.socket");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, static_cast<int>(LocalPushErrorCode::UnsafeLocation));
    // A 200-character file name makes the path longer than sockaddr_un's sun_path can hold.
    EXPECT_EQ(errorCode(LocalPushListener::start(folder / std::string(200, 's'), ::getuid(), {})),
              static_cast<int>(LocalPushErrorCode::UnsafeLocation));
}

TEST(LocalPush, SocketPathFollowsTheRuntimeFolder) {
    // The variable is process-wide, so its value is saved here and restored at the end.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(defaultPushSocketPath(), "/run/user/1234/vemora/push.socket");
    ::setenv("XDG_RUNTIME_DIR", "relative", 1);
    // A relative runtime folder is ignored as if unset. The fallback is a folder under /tmp named
    // with the current uid.
    EXPECT_EQ(defaultPushSocketPath(), "/tmp/vemora-" + std::to_string(::getuid()) + "/push.socket");
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(defaultPushSocketPath(), "/tmp/vemora-" + std::to_string(::getuid()) + "/push.socket");
    // If the variable was unset beforehand, the unsetenv above has already left it that way.
    if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
}
