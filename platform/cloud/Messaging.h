#pragma once
// Push messaging on the desktop. No push service reaches a Linux desktop, so this client is the smallest
// honest one the app needs:
//
// - Push payloads reach the running app through the local hand-over (LocalPush.h), which the program listens
//   on and passes to the application as remote notifications (Application.h), as a phone's system does: no
//   message comes through this client's own channel, so the delegate's didReceiveRemoteMessage is not called
//   on the desktop.
// - registerForRemoteNotifications() is the client's own registration: the device token that names the local
//   hand-over of this installation (32 random bytes, made once and kept across launches). It fails, with the
//   reason, while no local push listener of this process listens on the push socket.
// - connect() joins the local hand-over: its completion always runs, on the main queue, with no error when a
//   local push listener of this process listens on the push socket (also when already connected), and with
//   the reason otherwise. disconnect() leaves it.
// - The token names this installation to a push sender. It is made (random) when the first device token is
//   handed over, kept across launches, and made anew when a different device token comes. The first hand-over
//   of each run, and each new token, post kMessagingTokenRefreshNotification on the default notification
//   centre, on the main queue.
// - Topic subscriptions are kept in a set of topic names, handed to the state file's writer on every change,
//   connected or not. A topic name must be 1 to 900 characters of A-Z a-z 0-9 - _ . ~ %; any other is
//   refused with a line on the print sink and changes nothing.
// - The state file (registration, token, device token, topics) is JSON, written atomically, readable by the user
//   only, by a writer of its own (QueuedFileWriter): the caller never waits for the disk, and the file holds every
//   change once the Messaging object is gone or the program has ended.
//
// Safe from any thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/QueuedFileWriter.h"
#include "platform/foundation/Value.h"

namespace platform {

class Messaging;

// Posted (with the Messaging object as sender) whenever the token changes.
inline constexpr const char* kMessagingTokenRefreshNotification = "MessagingTokenRefresh";

// The longest topic name the service takes.
inline constexpr std::size_t kMaximumTopicNameLength = 900;

enum class DeviceTokenType { Unknown, Sandbox, Production };

struct RemoteMessage {
    // The payload's data.
    Dictionary appData;
};

class MessagingDelegate {
public:
    virtual ~MessagingDelegate() = default;
    // A message through the client's own channel, on the main queue. Nothing on the desktop calls it today (see
    // above); kept as the delegate's operation.
    virtual void didReceiveRemoteMessage(Messaging& messaging, const RemoteMessage& message) = 0;
};

class Messaging : public std::enable_shared_from_this<Messaging> {
public:
    using ConnectCompletion = std::function<void(const std::optional<Error>& error)>;

    // The default app's messaging; null before CloudApp::configure().
    static std::shared_ptr<Messaging> messaging();
    // Messaging that keeps its state in `stateFile` and listens on `pushSocket`.
    static std::shared_ptr<Messaging> make(std::filesystem::path stateFile, std::filesystem::path pushSocket);

    ~Messaging();
    Messaging(const Messaging&) = delete;
    Messaging& operator=(const Messaging&) = delete;

    // Held weakly.
    void setDelegate(std::weak_ptr<MessagingDelegate> delegate);

    void connect(ConnectCompletion completion);
    void disconnect();
    bool isConnected() const;

    // The device token of the local hand-over, or why there is none (see above).
    std::variant<Data, Error> registerForRemoteNotifications();

    // The installation's token; none before a device token was handed over.
    std::optional<std::string> token() const;
    void setDeviceToken(const Data& deviceToken, DeviceTokenType type);

    void subscribe(const std::string& topic);
    void unsubscribe(const std::string& topic);
    // In name order.
    std::vector<std::string> subscribedTopics() const;

    static bool isValidTopicName(std::string_view topic);

private:
    struct Private {};

public:
    Messaging(Private, std::filesystem::path stateFile, std::filesystem::path pushSocket);

private:
    void load();
    // Hands the state to the writer; the caller holds mutex_.
    void saveLocked();

    const std::filesystem::path stateFile_;
    const std::filesystem::path pushSocket_;

    mutable std::mutex mutex_;
    std::weak_ptr<MessagingDelegate> delegate_;
    bool connected_ = false;
    // The device token of the local hand-over, as hex; made at the first registration.
    std::optional<std::string> registration_;
    std::optional<std::string> token_;
    std::optional<std::string> deviceToken_;
    DeviceTokenType deviceTokenType_ = DeviceTokenType::Unknown;
    // Whether this run has posted the token yet.
    bool tokenAnnounced_ = false;
    std::set<std::string> topics_;
    // Last, so that it is ended (and has written everything) before the rest goes.
    QueuedFileWriter writer_;
};

}  // namespace platform
