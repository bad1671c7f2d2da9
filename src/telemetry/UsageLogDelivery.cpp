#include "telemetry/UsageLogDelivery.h"

#include <mutex>
#include <string>
#include <utility>

#include "app/DebugLog.h"
#include "feeds/SettingsManager.h"
#include "platform/cloud/DeliveryStreamClient.h"
#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"
#include "telemetry/TelemetryInputs.h"

namespace vemora {

using platform::Data;

namespace {

double now() { return platform::Clock::current().monotonicNow(); }

// A store that cannot be opened is the recorder's to report, once when it fails and once when it opens again;
// the records refused meanwhile are not printed one by one.
bool isStoreUnavailable(const platform::Error& error) {
    return error.domain == platform::kDeliveryStreamErrorDomain &&
           error.code == static_cast<int>(platform::DeliveryStreamErrorCode::StoreUnavailable);
}

}  // namespace

const std::string UsageLogDelivery::streamName = "tovekast-stream";

UsageLogDelivery::UsageLogDelivery(std::shared_ptr<platform::DeliveryStreamRecorder> recorder, UserIdSource userId)
    : userId_(std::move(userId)), recorder_(std::move(recorder)) {}

std::shared_ptr<platform::DeliveryStreamRecorder> UsageLogDelivery::recorderInUse() const {
    std::lock_guard lock(mutex_);
    return recorder_;
}

UsageLogDelivery::State UsageLogDelivery::state() {
    const auto settings = SettingsManager::shared().appSettings();
    if (!settings) return State::unknown;
    return settings->featureToggler.enableAWSKinesis == true ? State::on : State::off;
}

bool UsageLogDelivery::isOn() { return state() == State::on; }

std::optional<std::string> UsageLogDelivery::userId() const {
    return userId_ ? userId_() : TelemetryInputs::cloudUserId();
}

UsageLogWriter::Reading UsageLogDelivery::readingFor(const UsageLogRecord& record) const {
    UsageLogWriter::Reading reading;
    reading.userId = userId();
    if (record._channels) {
        for (const auto& channel : *record._channels) {
            reading.channelsFavorited.push_back(TelemetryInputs::isFavorited(channel.id, FavoriteGroup::channel));
        }
    }
    if (record._podcast) reading.podcastSubscribed = TelemetryInputs::isFavorited(record._podcast->id, FavoriteGroup::podcast);
    return reading;
}

std::optional<std::string> UsageLogDelivery::jsonText(const UsageLogRecord& record) const {
    return UsageLogWriter::jsonText(record, readingFor(record));
}

bool UsageLogDelivery::send(const UsageLogRecord& record) {
    const auto logState = state();
    if (logState == State::off) return false;
    // A record without an action is never written: nothing to hold.
    if (!record._action) return false;
    // Read outside the lock: the user, and the favourites, whose lock a favourite's change holds while it sends.
    auto reading = readingFor(record);
    {
        std::lock_guard lock(heldMutex_);
        if (logState == State::on && reading.userId && held().empty()) return deliver(record, reading);
        const auto text = UsageLogWriter::heldText(record, reading);
        if (!text) return false;
        held().hold(*text, [lines = heldLines_](std::size_t gaveWay) {
            if (lines->gaveWay.fetch_add(gaveWay) == 0) {
                debugLog("Usage records wait for the settings and the cloud sign-in: only the newest " +
                         std::to_string(kMostRecordsWaiting) + " are kept");
            }
        });
    }
    // The settings or the sign-in may have come meanwhile, before this record joined the others.
    release();
    return true;
}

bool UsageLogDelivery::deliver(const UsageLogRecord& record, const UsageLogWriter::Reading& reading) {
    const auto text = UsageLogWriter::jsonText(record, reading);
    return text && deliverText(*text);
}

bool UsageLogDelivery::deliverText(const std::string& text) {
    debugLog("\n--- AWS Kinesis Record ---\n" + text + "\n--------------------------\n");
    const std::string line = text + "\n";
    if (!platform::isValidUTF8(line)) return false;
    Data data(line.begin(), line.end());

    // The save is queued now, in the order the records are handed over, and whether to upload is decided once
    // it is stored: an upload asked for after the hand-over (the termination's last one) takes the record.
    save(firehoseRecorder(), schedule_, std::move(data), Upload::whenDue);
    return true;
}

UsageLogHeld& UsageLogDelivery::held() {
    if (!held_) held_ = std::make_unique<UsageLogHeld>(firehoseRecorder());
    return *held_;
}

void UsageLogDelivery::release() {
    // Read outside the lock, as send() reads them; a change after this reading releases again.
    const auto logState = state();
    if (logState == State::unknown) return;
    const auto user = logState == State::on ? userId() : std::nullopt;
    std::lock_guard lock(heldMutex_);
    if (held().empty()) return;
    if (logState == State::off) {
        held().drop([lines = heldLines_](std::size_t dropped) {
            lines->gaveWay = 0;
            if (dropped == 0) return;
            debugLog(std::to_string(dropped) + " usage record" + (dropped == 1 ? "" : "s") +
                     " made before the settings were read are dropped: the usage log is off");
        });
        return;
    }
    if (!user) return;
    // Written into the recorder's store and no longer held in one step; the line comes once they are stored.
    held().release(*user, streamName, &UsageLogDelivery::isOn, [weak = std::weak_ptr(firehoseRecorder()), schedule = schedule_,
                                       lines = heldLines_](std::vector<std::string> texts) {
        const auto dropped = lines->gaveWay.exchange(0);
        if (texts.empty()) return;
        debugLog(std::to_string(texts.size()) + " usage record" + (texts.size() == 1 ? "" : "s") +
                 " made before the settings and the cloud sign-in go out now" +
                 (dropped ? " (" + std::to_string(dropped) + " older ones were dropped)" : std::string()));
        std::uint64_t added = 0;
        for (const auto& text : texts) {
            debugLog("\n--- AWS Kinesis Record ---\n" + text + "\n--------------------------\n");
            added += text.size() + 1;
        }
        if (const auto recorder = weak.lock()) afterStore(*recorder, *schedule, added, Upload::whenDue);
    });
}

bool UsageLogDelivery::UploadSchedule::storeFinished(double now, double interval, std::uint64_t storedBefore,
                                                     Upload upload) {
    std::lock_guard lock(mutex_);
    const bool due = upload == Upload::always ||
                     (upload == Upload::whenDue &&
                      ((last_ && now - *last_ > interval) || storedBefore >= kUploadThresholdBytes));
    if (due) {
        last_.reset();
    } else if (!last_) {
        last_ = now;
    }
    return due;
}

std::optional<double> UsageLogDelivery::UploadSchedule::lastSubmitTime() const {
    std::lock_guard lock(mutex_);
    return last_;
}

void UsageLogDelivery::afterStore(platform::DeliveryStreamRecorder& recorder, UploadSchedule& schedule,
                                  std::uint64_t added, Upload upload) {
    const std::uint64_t stored = recorder.diskBytesUsed();
    const std::uint64_t before = stored > added ? stored - added : 0;
    if (schedule.storeFinished(now(), recorder.uploadInterval(), before, isOn() ? upload : Upload::never)) {
        submit(recorder);
    }
}

void UsageLogDelivery::userSignedIn() { release(); }

void UsageLogDelivery::settingsStored() { release(); }

void UsageLogDelivery::submitAndSave(Data data) {
    if (!isOn()) return;
    // The record is committed to the store before the upload starts and travels with it: a process ended
    // during the upload keeps it.
    save(firehoseRecorder(), schedule_, std::move(data), Upload::always);
}

void UsageLogDelivery::submit(platform::DeliveryStreamRecorder& recorder) {
    recorder.submitAllRecords()->continueWith([](const platform::DeliveryStreamTask& task) {
        if (const auto error = task.error()) {
            if (!isStoreUnavailable(*error)) Logger::error(*error, "Could not send data to Kinesis stream");
        } else if (task.isCancelled()) {
            debugLog("Send Kinesis data to stream cancelled");
        } else {
            debugLog("Data sent to Firehose stream");
        }
    });
}

void UsageLogDelivery::saveToDisk(Data data) {
    if (!isOn()) return;
    save(firehoseRecorder(), schedule_, std::move(data), Upload::never);
}

void UsageLogDelivery::save(const std::shared_ptr<platform::DeliveryStreamRecorder>& recorder,
                            const std::shared_ptr<UploadSchedule>& schedule, Data data, Upload upload) {
    const std::uint64_t size = data.size();
    recorder->saveRecord(std::move(data), streamName, &UsageLogDelivery::isOn)
        ->continueWith([weak = std::weak_ptr(recorder), schedule, size, upload](const platform::DeliveryStreamTask& task) {
            bool stored = false;
            Upload asked = upload;
            if (const auto error = task.error()) {
                if (!isStoreUnavailable(*error)) Logger::error(*error, "Could not save data to disk");
            } else if (task.isCancelled()) {
                // The recorder is shut down: nothing more is uploaded.
                debugLog("Save Kinesis data to disk cancelled");
                asked = Upload::never;
            } else if (task.count() == 0) {
                // The settings turned the usage log off before the save's turn: the record is gone, unsaid.
                return;
            } else {
                stored = true;
            }
            if (const auto alive = weak.lock()) afterStore(*alive, *schedule, stored ? size : 0, asked);
        });
}

void UsageLogDelivery::submitRecordsInBackground() {
    if (!isOn()) return;
    firehoseRecorder()->submitAllRecords()->continueWith([](const platform::DeliveryStreamTask& task) {
        if (const auto error = task.error()) {
            if (!isStoreUnavailable(*error)) Logger::error(*error, "Could not send data to Kinesis via background fetch");
        } else if (task.isCancelled()) {
            debugLog("Send to Kinesis cancelled");
        } else {
            debugLog("AWS data sent to Firehose stream");
        }
    });
}

std::optional<double> UsageLogDelivery::lastSubmitTime() const { return schedule_->lastSubmitTime(); }

std::shared_ptr<platform::DeliveryStreamRecorder> UsageLogDelivery::firehoseRecorder() {
    std::lock_guard lock(mutex_);
    if (!recorder_) {
        // The platform's recorder lives for the process; the pointer only shares it.
        recorder_ = std::shared_ptr<platform::DeliveryStreamRecorder>(
            &platform::DeliveryStreamRecorder::defaultRecorder(), [](platform::DeliveryStreamRecorder*) {});
    }
    return recorder_;
}

bool UsageLogDelivery::waitForUploads(double seconds) {
    const auto recorder = recorderInUse();
    return !recorder || recorder->waitForSubmissions(seconds);
}

void UsageLogDelivery::shutDown() {
    const auto recorder = recorderInUse();
    if (!recorder) return;
    // The work queued before is done first: the records asked to be held are in the store.
    recorder->shutDown();
    std::lock_guard lock(heldMutex_);
    if (!held_) return;
    if (const auto kept = recorder->recordsAside(); kept > 0) {
        debugLog(std::to_string(kept) + " usage record" + (kept == 1 ? "" : "s") +
                 " made before the settings and the cloud sign-in " + (kept == 1 ? "is" : "are") +
                 " kept for the next start");
    }
}

}  // namespace vemora
