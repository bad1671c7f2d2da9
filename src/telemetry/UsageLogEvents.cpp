#include "telemetry/UsageLogEvents.h"

#include <cmath>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/AppState.h"
#include "app/Configuration.h"
#include "app/DebugLog.h"
#include "feeds/ChannelManager.h"
#include "feeds/NetworkManager.h"
#include "feeds/OnairElement.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "telemetry/TelemetryInputs.h"
#include "telemetry/UsageLogDelivery.h"
#include "telemetry/UsageLogEnvironment.h"

namespace vemora {

namespace {

constexpr double kCarModeLocationInterval = 120.0;
constexpr const char* kInstallVersionKey = "appInstallVersion";

// The events' shared times, both on the process clock's monotonic scale.
struct Times {
    std::mutex mutex;
    std::optional<double> elementStart;
    std::optional<double> nextLocationLog;
};

Times& times() {
    static Times* instance = new Times;
    return *instance;
}

double now() { return platform::Clock::current().monotonicNow(); }

UsageLogRecord makeRecord(LogMode mode) { return UsageLogRecord(mode, UsageLogEnvironment::current()); }

std::string titleText(const OnairElementRef& element) { return element && element->title ? *element->title : ""; }

// The installation record: its check, send and remembering run under one lock, so two threads never both send it.
struct Installation {
    std::mutex mutex;
    // Made before the sign-in had completed; sent once the user id is known.
    std::optional<UsageLogRecord> waiting;
};

Installation& installation() {
    static Installation* instance = new Installation;
    return *instance;
}

bool installationIsDue(const UsageLogRecord& record) {
    const auto remembered = platform::UserDefaults::standard().stringForKey(kInstallVersionKey);
    return !remembered || !record._appVersion || *remembered != *record._appVersion;
}

// Sends the record and remembers its version; false when it was not handed to the recorder. The caller holds
// the installation's lock.
bool sendInstallation(const UsageLogRecord& record) {
    if (!UsageLogDelivery::send(record)) return false;
    auto& defaults = platform::UserDefaults::standard();
    if (record._appVersion) {
        defaults.set(kInstallVersionKey, platform::Value(*record._appVersion));
    } else {
        defaults.remove(kInstallVersionKey);
    }
    return true;
}

}  // namespace

std::optional<double> UsageLogEvents::elementStartTime() {
    std::lock_guard lock(times().mutex);
    return times().elementStart;
}

void UsageLogEvents::setElementStartTime(std::optional<double> time) {
    std::lock_guard lock(times().mutex);
    times().elementStart = time;
}

std::optional<double> UsageLogEvents::nextLocationLogTime() {
    std::lock_guard lock(times().mutex);
    return times().nextLocationLog;
}

void UsageLogEvents::logPlayRadio(LogMode mode) {
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{*current};
    record._action = LogAction::playRadio;
    UsageLogDelivery::send(record);
}

void UsageLogEvents::logStopRadio(LogMode mode) {
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{*current};
    record._onairElement = currentOnairElement();
    record._action = LogAction::stopRadio;
    UsageLogDelivery::send(record);
}

void UsageLogEvents::logSwitchRadio(LogMode mode) {
    const auto current = ChannelManager::shared().currentChannel();
    const auto previous = ChannelManager::shared().previousChannel();
    if (!current || !previous) return;
    const auto elements = onairElements();
    debugLog("current element: " + titleText(elements.current));
    debugLog("previous element: " + titleText(elements.previous));
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{*previous, *current};
    // The back end reads the element that was on air before the switch from this record.
    record._onairElement = elements.previous;
    record._action = LogAction::switchRadio;
    UsageLogDelivery::send(record);
    logHeardElement(LogMode::main, previous);
}

void UsageLogEvents::logHeardElement(LogMode mode, const std::optional<Channel>& channel) {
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
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{channel ? *channel : *current};
    record._elapsed = elapsed;
    record._action = LogAction::heardElement;
    record._onairElement = element;
    UsageLogDelivery::send(record);
}

void UsageLogEvents::logStreamEvent(LogMode mode, LogAction action) {
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{*current};
    record._streamQuality = NetworkManager::shared().streamQuality();
    record._carrierName = platform::Device::current().carrierName;
    record._action = action;
    UsageLogDelivery::send(record);
}

void UsageLogEvents::logLiveVideoDuration(LogMode mode, std::int64_t duration) {
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{*current};
    record._duration = duration;
    record._action = LogAction::liveVideoDuration;
    UsageLogDelivery::send(record);
}

void UsageLogEvents::logPodcastListened(LogMode mode, std::int64_t elapsed) {
    const auto podcast = TelemetryInputs::podcastNowShown();
    const auto item = TelemetryInputs::episodeNowChosen();
    if (!podcast || !item) return;
    auto record = makeRecord(mode);
    record._podcast = podcast;
    record._podcastItem = item;
    record._elapsed = elapsed;
    record._action = LogAction::podcastListened;
    UsageLogDelivery::send(record);
}

void UsageLogEvents::logLocation(LogMode mode) {
    if (!TelemetryInputs::lastLocation()) return;
    if (AppState::carmodeIsActive()) {
        std::lock_guard lock(times().mutex);
        auto& next = times().nextLocationLog;
        const double moment = now();
        if (next && moment <= *next) return;
        // Taken before the send, so a second fix on another thread cannot pass the same window.
        next = moment + kCarModeLocationInterval;
    }
    auto record = makeRecord(mode);
    record._action = LogAction::location;
    UsageLogDelivery::send(record);
}

void UsageLogEvents::logInstalledApp(LogMode mode) {
    // While the usage log is off nothing would be sent, and the version is remembered only for a record sent.
    if (!UsageLogDelivery::isOn()) return;
    auto record = makeRecord(mode);
    std::lock_guard lock(installation().mutex);
    if (!installationIsDue(record)) return;
    record._channelId = Configuration::channelId();
    record._action = LogAction::installedApp;
    // The settings usually arrive before the sign-in has completed: the record waits for the user id.
    if (!UsageLogDelivery::userId()) {
        installation().waiting = std::move(record);
        return;
    }
    installation().waiting.reset();
    // Remembered only once the record is on its way, so one dropped while the usage log is off is sent at a
    // later start.
    sendInstallation(record);
}

void UsageLogEvents::userSignedIn() {
    std::lock_guard lock(installation().mutex);
    auto& waiting = installation().waiting;
    if (!waiting) return;
    if (!installationIsDue(*waiting) || sendInstallation(*waiting)) waiting.reset();
}

void UsageLogEvents::logVolumeChange(LogMode mode, float from, float to) {
    if (!TelemetryInputs::isLivePlayerPlaying()) return;
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{*current};
    record._onairElement = currentOnairElement();
    record._volume = to;
    record._action = to < from ? LogAction::volumeDown : LogAction::volumeUp;
    UsageLogDelivery::send(record);
}

void UsageLogEvents::logSeenMetadata(LogMode mode, const Element& element) {
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{*current};
    record._element = element;
    record._action = LogAction::seenMetadata;
    UsageLogDelivery::send(record);
}

void UsageLogEvents::logChannelFavorite(LogMode mode, const Channel& channel, LogAction action) {
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{channel};
    record._action = action;
    UsageLogDelivery::send(record);
}

void UsageLogEvents::resetForTesting() {
    {
        std::lock_guard lock(installation().mutex);
        installation().waiting.reset();
    }
    std::lock_guard lock(times().mutex);
    times().elementStart.reset();
    times().nextLocationLog.reset();
}

}  // namespace vemora
