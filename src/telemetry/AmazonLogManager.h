#pragma once
// The usage log: every listening, favourite, podcast, location and push event becomes one record, written as one
// compact JSON object and kept by the delivery-stream recorder until the stream "tovekast-stream" has it.
//
// One AmazonLogManager is one record: an event operation makes it, fills it, hands it to send() and drops it.
// Everything else is class-level and reaches the usage log the composition installed (UsageLog), which holds the
// state. Nothing reports a failure to its caller: an operation that misses what it needs sends nothing.
//
// This class is the usage log's face to the code outside the screens; the files below it never include it. The
// screens use the same operations on the usage log their services hand them (UsageLog's events and delivery). Its
// work is done in four places: the record's plain values (UsageLogRecord, filled from UsageLogEnvironment), its
// text (UsageLogWriter), the events (UsageLogEvents) and the delivery (UsageLogDelivery), the last two owned by
// UsageLog.
//
// The usage log is on only when the settings feed is stored and its "enableAwsKinesis" switch is true; records
// made while it is off are lost. Records also name the signed-in cloud user: those made before the settings are
// stored or before the sign-in has completed are held for both (a bounded number, kept on disk across a quit,
// UsageLogDelivery) and are sent then, or dropped when the settings turn the log off.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "feeds/Channel.h"
#include "feeds/Element.h"
#include "feeds/Podcast.h"
#include "platform/foundation/JSONFwd.h"
#include "platform/foundation/Value.h"
#include "telemetry/UsageLogDelivery.h"
#include "telemetry/UsageLogRecord.h"

namespace platform {
class DeliveryStreamRecorder;
}

namespace vemora {

// When the on-air element now heard started, in seconds on the process clock's monotonic scale; missing until
// the live player starts a fresh listening session (which sets it to now). Safe from any thread.
std::optional<double> elementStartTime();
void setElementStartTime(std::optional<double> time);

class AmazonLogManager : public UsageLogRecord {
public:
    // A new record of `mode`: the time, the device, the app version, the connection, the location fix (when the
    // location service exists) and the network address; every event field empty and no action.
    explicit AmazonLogManager(LogMode mode);

    // ---- The record's text ----

    // The record as one compact JSON object, without a line feed; missing without a signed-in cloud user or an
    // action, or when the text cannot be written. The user and the favourites are read as they are now.
    static std::optional<std::string> jsonText(const AmazonLogManager& record);
    // Now, as "yyyy-MM-dd'T'HH:mm:ss.SSSZ" in the device's time zone ("2017-05-04T13:45:12.345+0200").
    // Nothing in the app calls this today (records take UsageLogEnvironment's); kept as the class's operation.
    static std::string timestampString();
    // The installation's id, kept in the keychain item "vendorid" of the bundle identifier's service; the first
    // run makes a random upper-case UUID. Empty only without a bundle identifier.
    static std::string deviceId();
    // The numeric address of the reported network interface (a setting; the default route's interface by
    // default): its last address listed, IPv4 or IPv6. Missing without one.
    static std::optional<std::string> ipAddress();
    // "<short version>.<build>", missing unless both exist.
    // Nothing in the app calls this today (records take UsageLogEnvironment's); kept as the class's operation.
    static std::optional<std::string> appVersionString();
    // Nothing in the app calls these three today (UsageLogWriter writes the record's lists).
    static platform::Json channelsJSON(const AmazonLogManager& record);
    static platform::Json channelJSON(const Channel& channel);
    static platform::Json podcastJSON(const AmazonLogManager& record, const Podcast& podcast);

    // ---- Events ----

    static void logPlayRadio(LogMode mode);
    // "stop_radio" for `stopped`, the channel whose stream stopped (the current channel when missing), with the
    // element on air unless another channel's stream carried it.
    static void logStopRadio(LogMode mode, const std::optional<Channel>& stopped = std::nullopt);
    // With a current channel and the channel switched from (`from`, the stream's channel; the previous channel
    // when missing): "switch_radio" for the current channel with the previous on-air element (when the channel
    // switched from carried it), then, as the element heard on that channel, the one on air until the switch (by
    // the rules of logHeardElement).
    static void logSwitchRadio(LogMode mode, const std::optional<Channel>& from = std::nullopt);
    // Once at least one whole second has passed since elementStartTime(): restarts it and, with a current channel
    // and a previous on-air element that the stream of `channel` (the current one when missing) carried, sends
    // "heard_element" for that channel. An element of another channel, of the on-air request, a clip or an
    // episode is never recorded as heard.
    static void logHeardElement(LogMode mode, const std::optional<Channel>& channel = std::nullopt);
    static void logStreamBuffering(LogMode mode);
    static void logStreamError(LogMode mode);
    static void logStreamEvent(LogMode mode, LogAction action);
    static void logLiveVideoDuration(LogMode mode, std::int64_t duration);
    static void logPodcastListened(LogMode mode, std::int64_t elapsed);
    // With a location fix: "location"; in car mode at most one per 120 s.
    static void logLocation(LogMode mode);
    // Once per app version: "installed_app" with the bundle's channel id. The version is remembered under
    // "appInstallVersion" before the record is sent, whether or not it reaches the stream (usage log off).
    static void logInstalledApp(LogMode mode);
    // The cloud user's sign-in has completed: sends the records held for it.
    static void userSignedIn();
    // A settings feed was stored: the records made before it go out, or are dropped when it turns the log off.
    static void settingsStored();
    // Only while the live stream plays: "volume_down" when `to` is below `from`, else "volume_up".
    static void logVolumeChange(LogMode mode, float from, float to);
    static void logSeenMetadata(LogMode mode, const Element& element);
    static void logChannelFavorite(LogMode mode, const Channel& channel, LogAction action);

    // The earliest moment (monotonic seconds) after which car mode may send the next location record.
    static std::optional<double> nextLocationLogTime();

    // ---- Delivery ----

    // "tovekast-stream"
    static const std::string& streamName;
    // Records above this many stored bytes start an upload.
    static constexpr std::uint64_t kUploadThresholdBytes = UsageLogDelivery::kUploadThresholdBytes;

    // The usage log's recorder (the platform's default one, or the one handed to the composition).
    // Nothing in the app calls this today (UsageLogDelivery holds the recorder); kept as the class's operation.
    static std::shared_ptr<platform::DeliveryStreamRecorder> firehoseRecorder();
    // Writes the record and, when the usage log is on and there is a text, stores it; when the recorder's upload
    // interval (300 s unless the deployment sets another) has passed since the first store after the last upload,
    // or the store holds 838,861 bytes or more, the stored records are uploaded after it.
    static void send(const AmazonLogManager& record);
    // Stores `data` and then uploads everything stored, this record included.
    // Nothing in the app calls these two today (UsageLogDelivery stores and uploads the records).
    static void submitAndSave(platform::Data data);
    static void saveToDisk(platform::Data data);
    // Uploads everything stored (the background fetch); leaves the last submit time as it is.
    static void submitRecordsInBackground();
    // When the first store after the last upload finished (monotonic seconds); missing before it.
    static std::optional<double> lastSubmitTime();
    // The app ends: waits (in real time) at most `seconds` for the uploads started to finish; true when none
    // runs any more.
    static bool waitForUploads(double seconds);
    // The app ends: the recorder commits the records handed to it, gives up its upload (what was not sent stays
    // stored) and joins its thread. Records sent afterwards are not stored.
    static void shutDownDelivery();
};

}  // namespace vemora
