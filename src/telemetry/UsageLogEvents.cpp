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

double now() { return platform::Clock::current().monotonicNow(); }

std::string titleText(const OnairElementRef& element) { return element && element->title ? *element->title : ""; }

// Whether the element came with the channel's own stream.
bool carriedBy(const OnairElementRef& element, const Channel& channel) {
    return element && element->channelId == channel.id;
}

bool installationIsDue(const UsageLogRecord& record) {
    const auto remembered = platform::UserDefaults::standard().stringForKey(kInstallVersionKey);
    return !remembered || !record._appVersion || *remembered != *record._appVersion;
}

}  // namespace

UsageLogEvents::UsageLogEvents(UsageLogDelivery& delivery, std::function<UsageLogEnvironment()> environment)
    : delivery_(delivery), environment_(std::move(environment)) {}

UsageLogRecord UsageLogEvents::makeRecord(LogMode mode) const { return UsageLogRecord(mode, environment_()); }

std::optional<double> UsageLogEvents::elementStartTime() const {
    std::lock_guard lock(timesMutex_);
    return elementStart_;
}

void UsageLogEvents::setElementStartTime(std::optional<double> time) {
    std::lock_guard lock(timesMutex_);
    elementStart_ = time;
}

std::optional<double> UsageLogEvents::nextLocationLogTime() const {
    std::lock_guard lock(timesMutex_);
    return nextLocationLog_;
}

void UsageLogEvents::logPlayRadio(LogMode mode) {
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{*current};
    record._action = LogAction::playRadio;
    delivery_.send(record);
}

void UsageLogEvents::logStopRadio(LogMode mode, const std::optional<Channel>& stopped) {
    const auto current = ChannelManager::shared().currentChannel();
    const auto channel = stopped ? stopped : current;
    if (!channel) return;
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{*channel};
    // The element on air goes with the channel it belongs to: one another channel's stream carried, or an
    // episode's, is left out.
    const auto element = currentOnairElement();
    if (element && !element->episodeId && (!element->channelId || *element->channelId == channel->id)) {
        record._onairElement = element;
    }
    record._action = LogAction::stopRadio;
    delivery_.send(record);
}

void UsageLogEvents::logSwitchRadio(LogMode mode, const std::optional<Channel>& from) {
    const auto current = ChannelManager::shared().currentChannel();
    const auto previous = from ? from : ChannelManager::shared().previousChannel();
    if (!current || !previous) return;
    const auto elements = onairElements();
    debugLog("current element: " + titleText(elements.current));
    debugLog("previous element: " + titleText(elements.previous));
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{*previous, *current};
    // The back end reads the element that was on air before the switch from this record: only one the channel
    // switched from carried (an element of the on-air request, a clip or another channel is none of its own).
    if (carriedBy(elements.previous, *previous)) record._onairElement = elements.previous;
    record._action = LogAction::switchRadio;
    delivery_.send(record);
    // The element on air until the switch is the one heard last: the one before it was recorded when it ended.
    logHeard(*previous, elements.current);
}

void UsageLogEvents::logHeardElement(LogMode mode, const std::optional<Channel>& channel) {
    const auto current = ChannelManager::shared().currentChannel();
    logHeard(channel ? channel : current, previousOnairElement(), mode);
}

void UsageLogEvents::logHeard(const std::optional<Channel>& channel, const OnairElementRef& element, LogMode mode) {
    std::int64_t elapsed = 0;
    {
        std::lock_guard lock(timesMutex_);
        auto& start = elementStart_;
        if (!start) return;
        const double moment = now();
        elapsed = static_cast<std::int64_t>(std::trunc(moment - *start)) * 1000;
        if (elapsed < 501) return;
        start = moment;
    }
    if (!channel || !ChannelManager::shared().currentChannel()) return;
    // A record names the channel that played and an element its stream carried, or is not sent.
    if (!carriedBy(element, *channel)) return;
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{*channel};
    record._elapsed = elapsed;
    record._action = LogAction::heardElement;
    record._onairElement = element;
    delivery_.send(record);
}

void UsageLogEvents::logStreamEvent(LogMode mode, LogAction action) {
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{*current};
    record._streamQuality = NetworkManager::shared().streamQuality();
    record._carrierName = platform::Device::current().carrierName;
    record._action = action;
    delivery_.send(record);
}

void UsageLogEvents::logLiveVideoDuration(LogMode mode, std::int64_t duration) {
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{*current};
    record._duration = duration;
    record._action = LogAction::liveVideoDuration;
    delivery_.send(record);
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
    delivery_.send(record);
}

void UsageLogEvents::logLocation(LogMode mode) {
    if (!TelemetryInputs::lastLocation()) return;
    if (AppState::shared().carmodeIsActive()) {
        std::lock_guard lock(timesMutex_);
        auto& next = nextLocationLog_;
        const double moment = now();
        if (next && moment <= *next) return;
        // Taken before the send, so a second fix on another thread cannot pass the same window.
        next = moment + kCarModeLocationInterval;
    }
    auto record = makeRecord(mode);
    record._action = LogAction::location;
    delivery_.send(record);
}

void UsageLogEvents::logInstalledApp(LogMode mode) {
    auto record = makeRecord(mode);
    {
        std::lock_guard lock(installationMutex_);
        if (!installationIsDue(record)) return;
        // Remembered before the send, whatever becomes of the record: while the usage log is off it is dropped,
        // and this version is not recorded at a later start either. Before the sign-in the delivery keeps it
        // until the user is known.
        auto& defaults = platform::UserDefaults::standard();
        if (record._appVersion) {
            defaults.set(kInstallVersionKey, platform::Value(*record._appVersion));
        } else {
            defaults.remove(kInstallVersionKey);
        }
    }
    record._channelId = Configuration::channelId();
    record._action = LogAction::installedApp;
    delivery_.send(record);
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
    delivery_.send(record);
}

void UsageLogEvents::logSeenMetadata(LogMode mode, const Element& element) {
    const auto current = ChannelManager::shared().currentChannel();
    if (!current) return;
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{*current};
    record._element = element;
    record._action = LogAction::seenMetadata;
    delivery_.send(record);
}

void UsageLogEvents::logChannelFavorite(LogMode mode, const Channel& channel, LogAction action) {
    auto record = makeRecord(mode);
    record._channels = std::vector<Channel>{channel};
    record._action = action;
    delivery_.send(record);
}

}  // namespace vemora
