/*
 * Keeps one installation's push-messaging state (registration, token, device token with its type,
 * subscribed topics) under one mutex. It loads that state from a JSON state file in the
 * constructor and hands each change to a queued writer as one compact JSON document. connect and
 * registerForRemoteNotifications only ask whether the local push listener listens on the push
 * socket. setDeviceToken makes a fresh random token when the device token changes and posts the
 * refresh notification on the main queue. Every method that changes the state calls saveLocked
 * while it still holds mutex_, so states reach the writer in the order of the changes.
 */
#include "platform/cloud/Messaging.h"

#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <random>
#include <utility>

#include "platform/cloud/CloudApp.h"
#include "platform/cloud/LocalPush.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"

namespace platform {

namespace {

// Written into every state document; load does not read it back.
constexpr int kStateVersion = 1;

// Loops because getrandom may fill fewer bytes than asked. If it fails or returns 0 before all 32
// bytes are filled, the whole array is refilled from std::random_device, keeping the low 8 bits of
// each value.
std::array<std::uint8_t, 32> randomBytes() {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        // An error or a zero return ends the loop; the partly filled bytes are then overwritten by
        // the fallback below.
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled < bytes.size()) {
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
    }
    return bytes;
}

// 32 random bytes as 64 lower-case hex digits.
std::string newToken() {
    return hexText(randomBytes(), HexCase::lower);
}

// The bytes of a hex text as this file writes them (lower-case digits); nothing when it is not one.
std::optional<Data> hexBytes(const std::string& text) {
    // Upper-case digits are refused, so "AB" gives nothing while "ab" gives one byte; odd lengths
    // such as "abc" are refused too.
    if (text.empty() || text.size() % 2 != 0 || text.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return std::nullopt;
    }
    Data bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // Each pair of digits makes one byte: "3f" gives 3 * 16 + 15 = 63.
        bytes.push_back(static_cast<std::uint8_t>(hexDigitValue(text[i]) * 16 + hexDigitValue(text[i + 1])));
    }
    return bytes;
}

// The inverse of typeNamed for sandbox and production; Unknown is written as "unknown", which
// typeNamed maps back to Unknown by its fallback.
const char* typeName(DeviceTokenType type) {
    switch (type) {
        case DeviceTokenType::Sandbox: return "sandbox";
        case DeviceTokenType::Production: return "production";
        case DeviceTokenType::Unknown: break;
    }
    return "unknown";
}

DeviceTokenType typeNamed(const std::string& name) {
    if (name == "sandbox") return DeviceTokenType::Sandbox;
    if (name == "production") return DeviceTokenType::Production;
    return DeviceTokenType::Unknown;
}

// A topic name as a diagnostic line shows it: at most 64 bytes, control characters as "?".
std::string shown(std::string_view topic) {
    std::string text;
    for (const char c : topic.substr(0, 64)) {
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
    }
    if (topic.size() > 64) text += "...";
    return "\"" + text + "\" (" + std::to_string(topic.size()) + " bytes)";
}

}  // namespace

// Null also when there is no default app.
std::shared_ptr<Messaging> Messaging::messaging() {
    const auto app = CloudApp::defaultApp();
    return app ? app->messaging() : nullptr;
}

// The Private tag leaves make as the only way in, so every object is owned by a shared_ptr, which
// the shared_from_this in setDeviceToken needs.
std::shared_ptr<Messaging> Messaging::make(std::filesystem::path stateFile, std::filesystem::path pushSocket) {
    return std::make_shared<Messaging>(Private{}, std::move(stateFile), std::move(pushSocket));
}

Messaging::Messaging(Private, std::filesystem::path stateFile, std::filesystem::path pushSocket)
    : stateFile_(std::move(stateFile)),
      pushSocket_(std::move(pushSocket)),
      writer_([file = stateFile_](const std::string& contents) {
          std::error_code error;
          // True on success; on failure one line is logged and false is returned to the writer.
          if (Files::writeFileAtomically(file, contents, error)) return true;
          writeLine("Messaging: cannot write " + file.string() + " (" + error.message() + ")");
          return false;
      }) {
    // Runs without the mutex, before make hands the pointer to anyone. load never saves, so values
    // it leaves out stay in the file until the next change is saved.
    load();
}

Messaging::~Messaging() = default;

// The length is checked before the scan. Only ASCII letters, digits and "-_.~%" pass, so
// "news.sports" is valid and "a b" is refused for its space.
bool Messaging::isValidTopicName(std::string_view topic) {
    if (topic.empty() || topic.size() > kMaximumTopicNameLength) return false;
    for (const char c : topic) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '_' || c == '.' || c == '~' || c == '%';
        if (!allowed) return false;
    }
    return true;
}

void Messaging::setDelegate(std::weak_ptr<MessagingDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// The check and the update of connected_ happen under the lock; logging and dispatch happen after
// it. A failed check also clears an earlier connection.
void Messaging::connect(ConnectCompletion completion) {
    std::optional<Error> error;
    {
        std::lock_guard lock(mutex_);
        connected_ = LocalPushListener::isListening(pushSocket_);
        if (!connected_) {
            error = Error{kLocalPushErrorDomain, static_cast<int>(LocalPushErrorCode::NotListening),
                          "the app does not listen on the push socket " + pushSocket_.string()};
        }
    }
    if (error) writeLine("Messaging: not connected: " + error->description);
    // The completion gets its own copy of the optional error and runs on the main queue, on
    // success as well.
    if (completion) DispatchQueue::main().async([completion = std::move(completion), error] { completion(error); });
}

void Messaging::disconnect() {
    std::lock_guard lock(mutex_);
    connected_ = false;
}

bool Messaging::isConnected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

std::variant<Data, Error> Messaging::registerForRemoteNotifications() {
    // Checked before taking the lock. On failure nothing changes and no registration is made.
    if (!LocalPushListener::isListening(pushSocket_)) {
        return Error{kLocalPushErrorDomain, static_cast<int>(LocalPushErrorCode::NotListening),
                     "the app does not listen on the push socket " + pushSocket_.string()};
    }
    std::lock_guard lock(mutex_);
    // A kept registration that is not lower-case hex, for example one read from a damaged file, is
    // replaced by new random bytes and saved.
    if (const auto kept = registration_ ? hexBytes(*registration_) : std::nullopt) return *kept;
    const auto bytes = randomBytes();
    registration_ = hexText(bytes, HexCase::lower);
    saveLocked();
    return Data(bytes.begin(), bytes.end());
}

std::optional<std::string> Messaging::token() const {
    std::lock_guard lock(mutex_);
    return token_;
}

// Devices are compared as lower-case hex text.
void Messaging::setDeviceToken(const Data& deviceToken, DeviceTokenType type) {
    const std::string device = hexText(deviceToken, HexCase::lower);
    {
        std::lock_guard lock(mutex_);
        const bool changed = deviceToken_ != device;
        // The early return skips the save and the notification only when device token and type are
        // unchanged, a token exists, and this run has already posted. tokenAnnounced_ is not
        // saved, so the first call of each run always posts.
        if (!changed && token_ && deviceTokenType_ == type && tokenAnnounced_) return;
        // A changed type alone keeps the token but is still saved and posted.
        if (changed || !token_) token_ = newToken();
        deviceToken_ = device;
        deviceTokenType_ = type;
        tokenAnnounced_ = true;
        saveLocked();
    }
    // The captured shared_ptr keeps the object alive until the notification has been posted.
    DispatchQueue::main().async([self = shared_from_this()] {
        NotificationCenter::defaultCenter().post(kMessagingTokenRefreshNotification, self.get());
    });
}

void Messaging::subscribe(const std::string& topic) {
    if (!isValidTopicName(topic)) {
        writeLine("Messaging: cannot subscribe to the topic " + shown(topic) +
                  ": a topic name is 1 to 900 of A-Z a-z 0-9 - _ . ~ %");
        return;
    }
    std::lock_guard lock(mutex_);
    // A duplicate topic makes insert report false, so nothing is saved.
    if (topics_.insert(topic).second) saveLocked();
}

void Messaging::unsubscribe(const std::string& topic) {
    if (!isValidTopicName(topic)) {
        writeLine("Messaging: cannot unsubscribe from the topic " + shown(topic) +
                  ": a topic name is 1 to 900 of A-Z a-z 0-9 - _ . ~ %");
        return;
    }
    std::lock_guard lock(mutex_);
    // Removing a topic that is not subscribed saves nothing.
    if (topics_.erase(topic) > 0) saveLocked();
}

std::vector<std::string> Messaging::subscribedTopics() const {
    std::lock_guard lock(mutex_);
    // The set's order is byte-wise, so "B" comes before "a".
    return {topics_.begin(), topics_.end()};
}

// A missing file is silent; other read errors are logged. Either way the defaults stay.
void Messaging::load() {
    std::error_code error;
    const auto text = Files::readFile(stateFile_, error);
    if (!text) {
        if (error != std::errc::no_such_file_or_directory) {
            writeLine("Messaging: cannot read " + stateFile_.string() + " (" + error.message() + ")");
        }
        return;
    }
    const auto json = parseJson(*text);
    // Valid JSON that is not an object, such as an array, is also refused whole.
    if (!json || !json->is_object()) {
        writeLine("Messaging: " + stateFile_.string() + " is no messaging state; starting afresh");
        return;
    }
    // A member of another kind than it should be is left out, and one line says the state was damaged.
    bool damaged = false;
    // An absent member gives nothing without marking damage; a member of another kind gives
    // nothing and marks the state damaged.
    const auto textMember = [&](const char* name) -> std::optional<std::string> {
        const auto member = json->find(name);
        if (member == json->end()) return std::nullopt;
        if (!member->is_string()) {
            damaged = true;
            return std::nullopt;
        }
        return member->get<std::string>();
    };
    if (auto token = textMember("token")) token_ = std::move(*token);
    if (auto registration = textMember("registration")) registration_ = std::move(*registration);
    if (auto device = textMember("deviceToken")) deviceToken_ = std::move(*device);
    // An unrecognised type name becomes Unknown without marking damage.
    if (const auto type = textMember("deviceTokenType")) deviceTokenType_ = typeNamed(*type);
    if (const auto topics = json->find("topics"); topics != json->end()) {
        if (!topics->is_array()) damaged = true;
        // A non-array value is walked as an empty array. Each invalid entry is skipped on its own,
        // so the valid topics beside it are kept.
        for (const auto& topic : topics->is_array() ? *topics : Json::array()) {
            if (topic.is_string() && isValidTopicName(topic.get_ref<const std::string&>())) {
                topics_.insert(topic.get<std::string>());
            } else {
                damaged = true;
            }
        }
    }
    if (damaged) {
        writeLine("Messaging: " + stateFile_.string() + " holds damaged values; they are left out and replaced");
    }
}

void Messaging::saveLocked() {
    // Version and topics are always written; the other members only when set, and the type only
    // together with a device token.
    Json state{{"version", kStateVersion}, {"topics", Json(std::vector<std::string>(topics_.begin(), topics_.end()))}};
    if (registration_) state["registration"] = *registration_;
    if (token_) state["token"] = *token_;
    if (deviceToken_) {
        state["deviceToken"] = *deviceToken_;
        state["deviceTokenType"] = typeName(deviceTokenType_);
    }
    // Called under mutex_, so successive documents are submitted in the order of the changes.
    writer_.submit(compactJson(state));
}

}  // namespace platform
