#pragma once
// The local way a push payload reaches the running app on the desktop, where no push service delivers: the
// running app listens on a Unix socket in the user's runtime folder, and a second process of the same user
// (`vemora --push payload.json`) hands it a payload. The same socket makes the app one per user: a second start
// finds it taken and asks the running app to show itself.
//
// - The socket is $XDG_RUNTIME_DIR/vemora/push.socket, or /tmp/vemora-<uid>/push.socket without a runtime
//   folder. Its folder must be the user's own, no symbolic link, and closed to everyone else (mode 0700);
//   it is made so when missing, and neither side uses one that is not. A listener holds a lock on the file
//   beside the socket (push.socket.lock) while it listens: one listener per socket, also when two start at once.
// - A request is one line naming it, then its body: "push\n" and a payload, one JSON object of at most
//   kMaximumPushPayloadBytes bytes; "opened\n" and a payload the same way, for a message the user already
//   opened; or "show\n" alone. The sender writes it, closes its side for writing and
//   reads the answer: "ok", or "refused: " and the reason.
// - Both sides check the other's user (SO_PEERCRED): the listener takes requests only from the user it was
//   started for, and the sender hands requests only to a listener of its own user. Every refusal is written to
//   the print sink (without the payload).
// - The listener reads one sender at a time, waiting at most 2 s for a whole request.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <variant>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace platform {

inline constexpr std::size_t kMaximumPushPayloadBytes = 64 * 1024;

inline constexpr const char* kLocalPushErrorDomain = "LocalPushErrorDomain";

enum class LocalPushErrorCode : int {
    // The socket's folder is not the user's private folder, or the socket path is too long.
    UnsafeLocation = 1,
    // Another instance of the app already listens.
    AlreadyListening = 2,
    // The socket could not be made, or the running app could not be reached.
    SocketFailed = 3,
    // No running app listens.
    NotListening = 4,
    // The payload is no JSON object or is too large (before sending), or the listener refused the request.
    PayloadRefused = 5,
};

// The socket the running app listens on (see above).
std::filesystem::path defaultPushSocketPath();

class LocalPushListener {
public:
    // Called on the listener's thread; the answer "ok" goes out once they return.
    struct Handlers {
        // With each payload taken.
        std::function<void(Dictionary payload)> payload;
        // When another start of the app asks this one to show itself.
        std::function<void()> show;
        // With each payload of a message the user already opened.
        std::function<void(Dictionary payload)> opened;
    };

    // Starts listening on `socket` for requests from processes of `allowedUser`. A socket file left by an
    // instance that is gone is replaced; one that still answers makes AlreadyListening.
    static std::variant<std::unique_ptr<LocalPushListener>, Error> start(const std::filesystem::path& socket,
                                                                         uid_t allowedUser, Handlers handlers);

    // Whether a listener of this process listens on `socket` now.
    static bool isListening(const std::filesystem::path& socket);

    // Stops listening: wakes the thread, joins it and removes the socket file (while it is still this
    // listener's). A request being read is dropped unanswered. Once stopped, no handler runs again. Safe to
    // call more than once; not from a handler.
    void stop();
    ~LocalPushListener();
    LocalPushListener(const LocalPushListener&) = delete;
    LocalPushListener& operator=(const LocalPushListener&) = delete;

private:
    LocalPushListener(std::filesystem::path socket, int listening, int lock, uid_t allowedUser, Handlers handlers);
    void run();
    void serve(int connection);

    std::filesystem::path socket_;
    int listening_ = -1;
    // The lock beside the socket, held while listening.
    int lock_ = -1;
    int wake_[2] = {-1, -1};
    uid_t allowedUser_;
    Handlers handlers_;
    ino_t socketInode_ = 0;
    std::thread thread_;
    bool stopped_ = false;
};

// A payload's JSON text as the dictionary it carries, or why it is refused (too large, no JSON object).
std::variant<Dictionary, std::string> readPushPayload(std::string_view text);

// How a payload is handed over: as a message that arrives, or as one the user already opened.
enum class PushHandOver { Arrived, Opened };

// Hands `payload` (JSON text) to the app listening on `socket`. Nothing when it was taken; the reason
// otherwise (NotListening when no app runs).
std::optional<Error> sendPushPayload(std::string_view payload,
                                     const std::filesystem::path& socket = defaultPushSocketPath(),
                                     PushHandOver how = PushHandOver::Arrived);
// Asks the app listening on `socket` to show itself. Nothing when it answered; the reason otherwise.
std::optional<Error> askToShow(const std::filesystem::path& socket = defaultPushSocketPath());

}  // namespace platform
