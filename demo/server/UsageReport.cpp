#include "UsageReport.h"

#include <chrono>

#include "platform/foundation/JSON.h"

namespace demo {

using platform::Json;

namespace {

std::string value(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return {};
    return found->is_string() ? found->get<std::string>() : platform::compactJson(*found);
}

std::string hitValue(const testing_support::AnalyticsStandIn::Hit& hit, const char* key) {
    const auto found = hit.find(key);
    return found == hit.end() ? std::string() : found->second;
}

}  // namespace

std::string deliveryStreamLine(std::string_view record) {
    std::string_view trimmed = record;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.remove_suffix(1);
    const auto json = platform::parseJson(trimmed);
    if (!json || !json->is_object() || !json->contains("action")) {
        return "delivery stream: " + std::string(trimmed.substr(0, 200));
    }
    std::string line = "delivery stream: " + value(*json, "action");
    if (const std::string channel = value(*json, "channelId"); !channel.empty()) line += " channel " + channel;
    if (const auto podcast = json->find("podcast"); podcast != json->end() && podcast->is_object()) {
        if (const std::string id = value(*podcast, "id"); !id.empty()) line += " podcast " + id;
    }
    return line;
}

std::string analyticsLine(const testing_support::AnalyticsStandIn::Hit& hit) {
    const std::string type = hitValue(hit, "t");
    if (type == "event") {
        std::string line = "analytics: event " + hitValue(hit, "ec") + "/" + hitValue(hit, "ea");
        if (const std::string label = hitValue(hit, "el"); !label.empty()) line += " (" + label + ")";
        return line;
    }
    if (type == "timing") {
        return "analytics: timing " + hitValue(hit, "utc") + "/" + hitValue(hit, "utv") + " " + hitValue(hit, "utt") +
               " ms";
    }
    return "analytics: " + type;
}

std::string cloudLine(const testing_support::CloudRequest& request) {
    if (request.method == "GET") return {};
    std::string path = request.path;
    if (path.starts_with("/")) path.erase(0, 1);
    if (path.ends_with(".json")) path.erase(path.size() - 5);
    if (path == "v1/accounts:signUp") return "cloud: sign-up of a new listener";
    if (path == "v1/token") return "cloud: token refresh";
    return "cloud: " + request.method + " " + path;
}

UsageReporter::UsageReporter(const testing_support::DeliveryStreamStandIn& deliveryStream,
                             const testing_support::AnalyticsStandIn& analytics,
                             const testing_support::CloudStandIn& cloud, Output output)
    : deliveryStream_(deliveryStream), analytics_(analytics), cloud_(cloud), output_(std::move(output)) {
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; })) {
            lock.unlock();
            report();
            lock.lock();
        }
    });
}

UsageReporter::~UsageReporter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    report();
}

void UsageReporter::report() {
    // Stand-ins keep everything they took; only what is new since the last report is written.
    std::lock_guard lock(reportMutex_);
    const auto records = deliveryStream_.acceptedRecords();
    for (; records_ < records.size(); ++records_) output_(deliveryStreamLine(records[records_]));
    const auto faults = deliveryStream_.faults();
    for (; faults_ < faults.size(); ++faults_) output_("delivery stream: refused a call: " + faults[faults_]);
    const auto hits = analytics_.acceptedHits();
    for (; hits_ < hits.size(); ++hits_) output_(analyticsLine(hits[hits_]));
    const auto analyticsFaults = analytics_.faults();
    for (; analyticsFaults_ < analyticsFaults.size(); ++analyticsFaults_) {
        output_("analytics: refused a call: " + analyticsFaults[analyticsFaults_]);
    }
    const auto requests = cloud_.requests();
    for (; requests_ < requests.size(); ++requests_) {
        if (const std::string line = cloudLine(requests[requests_]); !line.empty()) output_(line);
    }
}

}  // namespace demo
