#include "telemetry/AmazonLogManager.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <random>
#include <utility>

#include "app/AppState.h"
#include "app/Configuration.h"
#include "app/DebugLog.h"
#include "feeds/ChannelManager.h"
#include "feeds/NetworkManager.h"
#include "feeds/SettingsManager.h"
#include "location/LocationService.h"
#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Device.h"
#include "playback/AudioService.h"
#include "podcasts/PodcastManager.h"
#include "telemetry/FavoriteManager.h"
#include "telemetry/FirebaseManager.h"

namespace vemora {

using platform::Data;
using platform::Json;

namespace {

constexpr std::array<std::string_view, 3> kModeTexts = {"main", "location_service", "car_mode"};
constexpr std::array<std::string_view, 19> kActionTexts = {
    "play_radio",         "stop_radio",       "switch_radio",       "heard_element",        "volume_up",
    "volume_down",        "seen_metadata",    "favorited",          "unfavorited",          "subscribed",
    "unsubscribed",       "podcast_listened", "podcast_downloaded", "location",             "installed_app",
    "stream_buffering",   "stream_error",     "notification_received", "live_video_duration",
};

constexpr double kCarModeLocationInterval = 120.0;
constexpr const char* kInstallVersionKey = "appInstallVersion";
constexpr const char* kDeviceIdItem = "vendorid";

// The usage log's shared times, all on the process clock's monotonic scale.
struct Times {
    std::mutex mutex;
    std::optional<double> elementStart;
    std::optional<double> nextLocationLog;
    std::optional<double> lastSubmit;
};

Times& times() {
    static Times* instance = new Times;
    return *instance;
}

struct Services {
    std::mutex mutex;
    std::function<std::optional<std::string>()> userId;
    std::shared_ptr<platform::DeliveryStreamRecorder> recorder;
    std::optional<std::filesystem::path> keychainFile;
};

Services& services() {
    static Services* instance = new Services;
    return *instance;
}

std::optional<std::string> signedInUserId() {
    std::function<std::optional<std::string>()> source;
    {
        std::lock_guard lock(services().mutex);
        source = services().userId;
    }
    return source ? source() : FirebaseManager::shared().userId();
}

double now() { return platform::Clock::current().monotonicNow(); }

bool usageLogIsOn() {
    const auto settings = SettingsManager::shared().appSettings();
    return settings && settings->featureToggler.enableAWSKinesis == true;
}

// A random (version 4) UUID in upper-case hexadecimal, 8-4-4-4-12.
std::string makeUUID() {
    std::random_device device;
    std::array<std::uint8_t, 16> bytes{};
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device() & 0xFF);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// The float as the shortest decimal that reads back as it (0.7f is 0.7, not 0.699999988...).
double shortestDecimal(float value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    if (written.ec != std::errc()) return static_cast<double>(value);
    double wide = 0;
    const auto read = std::from_chars(text, written.ptr, wide);
    return read.ec == std::errc() ? wide : static_cast<double>(value);
}

std::string titleText(const OnairElementRef& element) { return element && element->title ? *element->title : ""; }

// Sends the record; true when it was handed to the recorder.
bool deliver(const AmazonLogManager& record) {
    if (!usageLogIsOn()) return false;
    const auto text = AmazonLogManager::jsonText(record);
    if (!text) return false;
    debugLog("\n--- AWS Kinesis Record ---\n" + *text + "\n--------------------------\n");
    const std::string line = *text + "\n";
    if (!platform::isValidUTF8(line)) return false;
    Data data(line.begin(), line.end());

    const auto recorder = AmazonLogManager::firehoseRecorder();
    const std::uint64_t stored = recorder->diskBytesUsed();
    bool upload = false;
    {
        std::lock_guard lock(times().mutex);
        const auto& last = times().lastSubmit;
        upload = (last && now() - *last > recorder->uploadInterval()) ||
                 stored >= AmazonLogManager::kUploadThresholdBytes;
    }
    if (upload) {
        AmazonLogManager::submitAndSave(std::move(data));
    } else {
        AmazonLogManager::saveToDisk(std::move(data));
    }
    return true;
}

}  // namespace

std::string_view rawValue(LogMode mode) { return kModeTexts[static_cast<std::size_t>(mode)]; }

std::optional<LogMode> logModeFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kModeTexts.size(); ++i) {
        if (kModeTexts[i] == text) return static_cast<LogMode>(i);
    }
    return std::nullopt;
}

std::string_view rawValue(LogAction action) { return kActionTexts[static_cast<std::size_t>(action)]; }

std::optional<LogAction> logActionFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kActionTexts.size(); ++i) {
        if (kActionTexts[i] == text) return static_cast<LogAction>(i);
    }
    return std::nullopt;
}

std::optional<double> elementStartTime() {
    std::lock_guard lock(times().mutex);
    return times().elementStart;
}

void setElementStartTime(std::optional<double> time) {
    std::lock_guard lock(times().mutex);
    times().elementStart = time;
}

// ---- The record ----

const std::string AmazonLogManager::streamName = "tovekast-stream";

AmazonLogManager::AmazonLogManager(LogMode mode) : _mode(mode) {
    _ownership = "Vemora";
    _logger = "app";
    _loggedIn = false;
    _appVersion = appVersionString();
    _networkType = platform::lowercased(
        platform::Reachability::connectionText(platform::Reachability::currentStatus()));
    // Read only when the service exists: a record is made on any thread and must not start location updates.
    _location = LocationService::existingCurrentLocation();
    _timestamp = timestampString();
    _deviceId = deviceId();
    const auto device = platform::Device::current();
    _deviceModel = device.model;
    _platform = device.systemVersion;
    _ipAddress = ipAddress();
}

std::string AmazonLogManager::timestampString() {
    return platform::timestampText(platform::Clock::current().now(), platform::TimeZone::current());
}

std::string AmazonLogManager::deviceId() {
    const auto bundleIdentifier = platform::Bundle::main().bundleIdentifier();
    if (!bundleIdentifier) return "";
    std::optional<std::filesystem::path> file;
    {
        std::lock_guard lock(services().mutex);
        file = services().keychainFile;
    }
    platform::Keychain keychain = file ? platform::Keychain(*bundleIdentifier, *file)
                                       : platform::Keychain(*bundleIdentifier);
    // One id per installation: the first record makes it, every later one reads it back. An empty stored id
    // is replaced, so the id is never empty.
    static std::mutex creation;
    std::lock_guard lock(creation);
    auto id = keychain.get(kDeviceIdItem);
    if (!id || id->empty()) {
        id = makeUUID();
        keychain.set(kDeviceIdItem, *id);
    }
    debugLog("deviceid for bundleidentifier " + *bundleIdentifier + ": " + *id);
    return *id;
}

std::optional<std::string> AmazonLogManager::ipAddress() {
    const auto list = platform::interfaceAddresses();
    if (!list) return std::nullopt;
    const auto name = platform::reportedInterfaceName(platform::Bundle::main().infoDictionary());
    if (!name) return std::nullopt;
    return platform::addressOfInterface(*list, *name);
}

std::optional<std::string> AmazonLogManager::appVersionString() {
    const auto version = Configuration::bundleShortVersionString();
    const auto build = Configuration::bundleVersion();
    if (!version || !build) return std::nullopt;
    return *version + "." + *build;
}

Json AmazonLogManager::channelJSON(const Channel& channel) {
    return Json{{"id", channel.id},
                {"name", channel.name},
                {"favorited", FavoriteManager::shared().isFavorite(channel.id, FavoriteGroup::channel)}};
}

Json AmazonLogManager::channelsJSON(const AmazonLogManager& record) {
    Json entries = Json::array();
    if (record._channels) {
        for (const auto& channel : *record._channels) entries.push_back(channelJSON(channel));
    }
    if (!entries.empty()) {
        if (record._onairElement) {
            const OnairElement& element = *record._onairElement;
            Json metadata = Json::object();
            if (element.id) metadata["id"] = *element.id;
            if (element.title) metadata["title"] = *element.title;
            if (element.subtitle) metadata["subtitle"] = *element.subtitle;
            if (element.copyCode) metadata["copyCode"] = *element.copyCode;
            if (element.musicId) metadata["musicId"] = *element.musicId;
            if (record._elapsed) metadata["elapsed"] = *record._elapsed;
            entries.back()["metadataElement"] = std::move(metadata);
        }
        if (record._element) {
            entries.back()["metadataElement"] =
                Json{{"title", record._element->title}, {"subtitle", record._element->subtitle.value_or("")}};
        }
    }
    if (entries.size() >= 2) entries.erase(entries.begin());
    return entries;
}

Json AmazonLogManager::podcastJSON(const AmazonLogManager& record, const Podcast& podcast) {
    Json json{{"id", podcast.id},
              {"title", podcast.title},
              {"subscribed", FavoriteManager::shared().isFavorite(podcast.id, FavoriteGroup::podcast)}};
    if (record._podcastItem) {
        Json item{{"id", record._podcastItem->id},
                  {"title", record._podcastItem->title},
                  {"published", record._podcastItem->publishedDate}};
        if (record._elapsed) item["elapsed"] = *record._elapsed;
        json["item"] = std::move(item);
    }
    return json;
}

std::optional<std::string> AmazonLogManager::jsonText(const AmazonLogManager& record) {
    const auto userId = signedInUserId();
    if (!userId || !record._action) return std::nullopt;
    try {
        Json json{{"userId", *userId},
                  {"timestamp", record._timestamp},
                  {"platform", record._platform},
                  {"mode", std::string(rawValue(record._mode))},
                  {"action", std::string(rawValue(*record._action))},
                  {"deviceId", record._deviceId},
                  {"deviceModel", record._deviceModel},
                  {"ownership", record._ownership},
                  {"logger", record._logger},
                  {"loggedIn", record._loggedIn}};
        if (record._ipAddress) json["ipAddress"] = *record._ipAddress;
        if (record._channelId) json["channelId"] = *record._channelId;
        if (record._channels) json["channels"] = channelsJSON(record);
        if (record._podcast) json["podcast"] = podcastJSON(record, *record._podcast);
        if (record._volume) json["volume"] = shortestDecimal(*record._volume);
        if (record._appVersion) json["appVersion"] = *record._appVersion;
        if (record._location) {
            json["location"] = Json{{"latitude", record._location->coordinate.latitude},
                                    {"longitude", record._location->coordinate.longitude}};
        }
        if (record._streamQuality) json["streamQuality"] = *record._streamQuality;
        if (record._carrierName) json["carrierName"] = *record._carrierName;
        if (record._networkType) json["networkType"] = *record._networkType;
        if (record._notificationId) json["notificationId"] = *record._notificationId;
        if (record._duration) json["duration"] = *record._duration;
        // Strict: a text that is not UTF-8 fails here rather than being altered.
        return json.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception& failure) {
        Logger::error(platform::Error{"UsageLog", 1, failure.what()}, "Could not serialize JSON");
        return std::nullopt;
    }
}

// ---- Events ----

void AmazonLogManager::logPlayRadio(LogMode mode) {
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    AmazonLogManager record(mode);
    record._channels = std::vector<Channel>{*current};
    record._action = LogAction::playRadio;
    send(record);
}

void AmazonLogManager::logStopRadio(LogMode mode) {
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    AmazonLogManager record(mode);
    record._channels = std::vector<Channel>{*current};
    record._onairElement = currentOnairElement();
    record._action = LogAction::stopRadio;
    send(record);
}

void AmazonLogManager::logSwitchRadio(LogMode mode) {
    const auto current = ChannelManager::shared().currentChannel();
    const auto previous = ChannelManager::shared().previousChannel();
    if (!current || !previous) return;
    const auto elements = onairElements();
    debugLog("current element: " + titleText(elements.current));
    debugLog("previous element: " + titleText(elements.previous));
    AmazonLogManager record(mode);
    record._channels = std::vector<Channel>{*previous, *current};
    // The back end reads the element that was on air before the switch from this record.
    record._onairElement = elements.previous;
    record._action = LogAction::switchRadio;
    send(record);
    logHeardElement(LogMode::main, previous);
}

void AmazonLogManager::logHeardElement(LogMode mode, const std::optional<Channel>& channel) {
    std::int64_t elapsed = 0;
    {
        std::lock_guard lock(times().mutex);
        auto& start = times().elementStart;
        if (!start) return;
        const double moment = now();
        elapsed = static_cast<std::int64_t>(std::trunc(moment - *start)) * 1000;
        if (elapsed < 501) return;
        start = moment;
    }
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    const auto element = previousOnairElement();
    if (!element) return;
    AmazonLogManager record(mode);
    record._channels = std::vector<Channel>{channel ? *channel : *current};
    record._elapsed = elapsed;
    record._action = LogAction::heardElement;
    record._onairElement = element;
    send(record);
}

void AmazonLogManager::logStreamBuffering(LogMode mode) { logStreamEvent(mode, LogAction::streamBuffering); }

void AmazonLogManager::logStreamError(LogMode mode) { logStreamEvent(mode, LogAction::streamError); }

void AmazonLogManager::logStreamEvent(LogMode mode, LogAction action) {
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    AmazonLogManager record(mode);
    record._channels = std::vector<Channel>{*current};
    record._streamQuality = NetworkManager::shared().streamQuality();
    record._carrierName = platform::Device::current().carrierName;
    record._action = action;
    send(record);
}

void AmazonLogManager::logLiveVideoDuration(LogMode mode, std::int64_t duration) {
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    AmazonLogManager record(mode);
    record._channels = std::vector<Channel>{*current};
    record._duration = duration;
    record._action = LogAction::liveVideoDuration;
    send(record);
}

void AmazonLogManager::logPodcastListened(LogMode mode, std::int64_t elapsed) {
    const auto podcast = PodcastManager::shared().currentPodcast();
    const auto item = PodcastManager::shared().currentPodcastItem();
    if (!podcast || !item) return;
    AmazonLogManager record(mode);
    record._podcast = podcast;
    record._podcastItem = item;
    record._elapsed = elapsed;
    record._action = LogAction::podcastListened;
    send(record);
}

void AmazonLogManager::logLocation(LogMode mode) {
    if (!LocationService::existingCurrentLocation()) return;
    if (AppState::carmodeIsActive()) {
        std::lock_guard lock(times().mutex);
        auto& next = times().nextLocationLog;
        const double moment = now();
        if (next && moment <= *next) return;
        // Taken before the send, so a second fix on another thread cannot pass the same window.
        next = moment + kCarModeLocationInterval;
    }
    AmazonLogManager record(mode);
    record._action = LogAction::location;
    send(record);
}

namespace {

// The installation record: its check, send and remembering run under one lock, so two threads never both send it.
struct Installation {
    std::mutex mutex;
    // Made before the sign-in had completed; sent once the user id is known.
    std::optional<AmazonLogManager> waiting;
};

Installation& installation() {
    static Installation* instance = new Installation;
    return *instance;
}

bool installationIsDue(const AmazonLogManager& record) {
    const auto remembered = platform::UserDefaults::standard().stringForKey(kInstallVersionKey);
    return !remembered || !record._appVersion || *remembered != *record._appVersion;
}

// Sends the record and remembers its version; false when it was not handed to the recorder. The caller holds
// the installation's lock.
bool sendInstallation(const AmazonLogManager& record) {
    if (!deliver(record)) return false;
    auto& defaults = platform::UserDefaults::standard();
    if (record._appVersion) {
        defaults.set(kInstallVersionKey, platform::Value(*record._appVersion));
    } else {
        defaults.remove(kInstallVersionKey);
    }
    return true;
}

}  // namespace

void AmazonLogManager::logInstalledApp(LogMode mode) {
    // While the usage log is off nothing would be sent, and the version is remembered only for a record sent.
    if (!usageLogIsOn()) return;
    AmazonLogManager record(mode);
    std::lock_guard lock(installation().mutex);
    if (!installationIsDue(record)) return;
    record._channelId = Configuration::channelId();
    record._action = LogAction::installedApp;
    // The settings usually arrive before the sign-in has completed: the record waits for the user id.
    if (!signedInUserId()) {
        installation().waiting = std::move(record);
        return;
    }
    installation().waiting.reset();
    // Remembered only once the record is on its way, so one dropped while the usage log is off is sent at a
    // later start.
    sendInstallation(record);
}

void AmazonLogManager::userSignedIn() {
    std::lock_guard lock(installation().mutex);
    auto& waiting = installation().waiting;
    if (!waiting) return;
    if (!installationIsDue(*waiting) || sendInstallation(*waiting)) waiting.reset();
}

void AmazonLogManager::logVolumeChange(LogMode mode, float from, float to) {
    if (!AudioService::shared().isPlaying()) return;
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    AmazonLogManager record(mode);
    record._channels = std::vector<Channel>{*current};
    record._onairElement = currentOnairElement();
    record._volume = to;
    record._action = to < from ? LogAction::volumeDown : LogAction::volumeUp;
    send(record);
}

void AmazonLogManager::logSeenMetadata(LogMode mode, const Element& element) {
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    AmazonLogManager record(mode);
    record._channels = std::vector<Channel>{*current};
    record._element = element;
    record._action = LogAction::seenMetadata;
    send(record);
}

void AmazonLogManager::logChannelFavorite(LogMode mode, const Channel& channel, LogAction action) {
    AmazonLogManager record(mode);
    record._channels = std::vector<Channel>{channel};
    record._action = action;
    send(record);
}

std::optional<double> AmazonLogManager::nextLocationLogTime() {
    std::lock_guard lock(times().mutex);
    return times().nextLocationLog;
}

// ---- Delivery ----

std::shared_ptr<platform::DeliveryStreamRecorder> AmazonLogManager::firehoseRecorder() {
    std::lock_guard lock(services().mutex);
    if (!services().recorder) {
        // The platform's recorder lives for the process; the pointer only shares it.
        services().recorder = std::shared_ptr<platform::DeliveryStreamRecorder>(
            &platform::DeliveryStreamRecorder::defaultRecorder(), [](platform::DeliveryStreamRecorder*) {});
    }
    return services().recorder;
}

void AmazonLogManager::send(const AmazonLogManager& record) { deliver(record); }

void AmazonLogManager::submitAndSave(Data data) {
    if (!usageLogIsOn()) return;
    {
        std::lock_guard lock(times().mutex);
        times().lastSubmit.reset();
    }
    // The record is committed to the store before the upload starts and travels with it: a process ended
    // during the upload keeps it.
    saveToDisk(std::move(data));
    firehoseRecorder()->submitAllRecords()->continueWith([](const platform::DeliveryStreamTask& task) {
        if (const auto error = task.error()) {
            Logger::error(*error, "Could not send data to Kinesis stream");
        } else if (task.isCancelled()) {
            debugLog("Send Kinesis data to stream cancelled");
        } else {
            debugLog("Data sent to Firehouse stream");
        }
    });
}

void AmazonLogManager::saveToDisk(Data data) {
    if (!usageLogIsOn()) return;
    firehoseRecorder()->saveRecord(std::move(data), streamName)->continueWith([](const platform::DeliveryStreamTask& task) {
        if (const auto error = task.error()) {
            Logger::error(*error, "Could not save data to disk");
        } else if (task.isCancelled()) {
            debugLog("Save Kinesis data to disk cancelled");
        }
        std::lock_guard lock(times().mutex);
        if (!times().lastSubmit) times().lastSubmit = now();
    });
}

void AmazonLogManager::submitRecordsInBackground() {
    if (!usageLogIsOn()) return;
    firehoseRecorder()->submitAllRecords()->continueWith([](const platform::DeliveryStreamTask& task) {
        if (const auto error = task.error()) {
            Logger::error(*error, "Could not send data to Kinesis via background fetch");
        } else if (task.isCancelled()) {
            debugLog("Send to Kinesis cancelled");
        } else {
            debugLog("AWS data sent to Firehose stream");
        }
    });
}

namespace {
// The recorder in use, without making one.
std::shared_ptr<platform::DeliveryStreamRecorder> recorderInUse() {
    std::lock_guard lock(services().mutex);
    return services().recorder;
}
}  // namespace

bool AmazonLogManager::waitForUploads(double seconds) {
    const auto recorder = recorderInUse();
    return !recorder || recorder->waitForSubmissions(seconds);
}

void AmazonLogManager::shutDownDelivery() {
    if (const auto recorder = recorderInUse()) recorder->shutDown();
}

std::optional<double> AmazonLogManager::lastSubmitTime() {
    std::lock_guard lock(times().mutex);
    return times().lastSubmit;
}

void AmazonLogManager::setRecorderForTesting(std::shared_ptr<platform::DeliveryStreamRecorder> recorder) {
    std::lock_guard lock(services().mutex);
    services().recorder = std::move(recorder);
}

void AmazonLogManager::setUserIdSourceForTesting(std::function<std::optional<std::string>()> source) {
    std::lock_guard lock(services().mutex);
    services().userId = std::move(source);
}

void AmazonLogManager::setKeychainFileForTesting(std::optional<std::filesystem::path> file) {
    std::lock_guard lock(services().mutex);
    services().keychainFile = std::move(file);
}

void AmazonLogManager::resetForTesting() {
    {
        std::lock_guard lock(installation().mutex);
        installation().waiting.reset();
    }
    std::lock_guard lock(times().mutex);
    times().elementStart.reset();
    times().nextLocationLog.reset();
    times().lastSubmit.reset();
}

}  // namespace vemora
