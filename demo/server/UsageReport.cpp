/*
 * Turns what the app sent to the delivery stream, analytics, cloud and function services into
 * single readable lines, and writes those lines as they arrive. Each line builder parses one
 * record, hit or request. When the record names no channel or podcast itself, the builder looks
 * the name up in a FeedNames map built from the catalogue. Every line then passes through oneLine,
 * so quoted text cannot break it. UsageReporter keeps one cursor per log, and its thread calls
 * report every 250 ms until the reporter is destroyed. The destructor runs one last report after
 * the thread has joined. report holds its own mutex throughout, so the thread and an outside
 * caller never interleave output or move a cursor twice.
 */
#include "UsageReport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Catalogue.h"
#include "platform/foundation/JSON.h"

namespace demo {

using platform::Json;

namespace {

// Gives empty text for a missing or null key. A string comes back without its quotes, and any
// other value (number, boolean, object, array) comes back as its compact JSON text.
std::string value(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return {};
    return found->is_string() ? found->get<std::string>() : platform::compactJson(*found);
}

// A hit is a key-to-text map. An absent key reads as empty, so the lines below print an empty part
// rather than fail.
std::string hitValue(const testing_support::AnalyticsStandIn::Hit& hit, const char* key) {
    const auto found = hit.find(key);
    return found == hit.end() ? std::string() : found->second;
}

}  // namespace

// Channel ids become decimal text so they match the string ids in records and in analytics
// numbers. A later channel with the same id overwrites an earlier one.
FeedNames FeedNames::of(const Catalogue& catalogue) {
    FeedNames names;
    for (const auto& channel : catalogue.channels()) names.channels[std::to_string(channel.id)] = channel.name;
    names.podcasts = catalogue.podcastTitles();
    return names;
}

// Works byte by byte. Each byte below 0x20, and DEL, becomes a space, and bytes from 0x80 up are
// kept as they are, so UTF-8 text passes through. The limit counts bytes, not characters.
std::string oneLine(std::string_view text, std::size_t limit) {
    std::string line;
    line.reserve(std::min(text.size(), limit));
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7f ? ' ' : c;
    }
    if (line.size() <= limit) return line;
    // With limit 10 and a 12-byte ASCII line, cut is 7 and the result is those 7 bytes plus "...",
    // 10 in all. With a limit of 3 or less, only the dots remain.
    std::size_t cut = limit > 3 ? limit - 3 : 0;
    // Back to the start of a character, so that no UTF-8 sequence is left in half.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return line.substr(0, cut) + "...";
}

namespace {

// "Vemora (1)", or "channel 1" for a channel the feeds do not name.
std::string named(const std::string& name, const std::string& id, const char* kind) {
    if (name.empty()) return std::string(kind) + " " + id;
    return name + " (" + id + ")";
}

// Empty for an unknown id, which makes named fall back to the kind and the id.
std::string nameIn(const std::map<std::string, std::string>& names, const std::string& id) {
    const auto found = names.find(id);
    return found == names.end() ? std::string() : found->second;
}

}  // namespace

std::string deliveryStreamLine(std::string_view record, const FeedNames& names) {
    // Trailing CR and LF are stripped first, so the raw fallback line does not end in spaces made
    // from the line break.
    std::string_view trimmed = record;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.remove_suffix(1);
    const auto json = platform::parseJson(trimmed);
    // Anything but a JSON object with an "action" key is shown as its raw text, cut to 200 bytes,
    // so a record that does not parse still shows up.
    if (!json || !json->is_object() || !json->contains("action")) {
        return "delivery stream: " + oneLine(trimmed, 200);
    }
    std::string line = "delivery stream: " + value(*json, "action");
    // The channel the record is about: the last of its channels (with the name the app sent), or its channel id.
    std::string channelId = value(*json, "channelId");
    std::string channelName;
    // A non-empty "channels" array whose last element is an object overrides "channelId". A name
    // sent in that element wins over the catalogue's name.
    if (const auto channels = json->find("channels"); channels != json->end() && channels->is_array() &&
                                                      !channels->empty() && channels->back().is_object()) {
        channelId = value(channels->back(), "id");
        channelName = value(channels->back(), "name");
    }
    if (!channelId.empty()) {
        line += " " + named(channelName.empty() ? nameIn(names.channels, channelId) : channelName, channelId, "channel");
    }
    if (const auto podcast = json->find("podcast"); podcast != json->end() && podcast->is_object()) {
        // A podcast without an id is not named, but its episode and elapsed time are still added.
        if (const std::string id = value(*podcast, "id"); !id.empty()) {
            std::string title = value(*podcast, "title");
            if (title.empty()) title = nameIn(names.podcasts, id);
            line += " " + named(title, id, "podcast");
        }
        // The episode, and how far the listener got when it is told.
        if (const auto item = podcast->find("item"); item != podcast->end() && item->is_object()) {
            if (const std::string id = value(*item, "id"); !id.empty()) {
                const std::string title = value(*item, "title");
                // An episode without a title shows its bare id, so the text does not read "episode
                // episode 7".
                line += ", episode " + (title.empty() ? id : named(title, id, "episode"));
            }
            if (const std::string elapsed = value(*item, "elapsed"); !elapsed.empty()) {
                line += ", elapsed " + elapsed + " ms";
            }
        }
    }
    // Where the listener was, with the mode the record was taken in, for records that carry a location.
    if (const auto location = json->find("location"); location != json->end() && location->is_object()) {
        const auto latitude = location->find("latitude");
        const auto longitude = location->find("longitude");
        // Both coordinates must be JSON numbers. If either is missing or not a number, the place
        // and mode are left out.
        if (latitude != location->end() && latitude->is_number() && longitude != location->end() &&
            longitude->is_number()) {
            char place[64];
            std::snprintf(place, sizeof place, "%.5f,%.5f", latitude->get<double>(), longitude->get<double>());
            const std::string mode = value(*json, "mode");
            // The mode goes before the place only when the record has one, as " (location_service)
            // at 59.90626,10.70000".
            line += std::string(mode.empty() ? "" : " (" + mode + ")") + " at " + place;
        }
    }
    // The final pass limits the whole line to 400 bytes and flattens any control characters quoted
    // from the record.
    return oneLine(line);
}

std::string analyticsLine(const testing_support::AnalyticsStandIn::Hit& hit, const FeedNames& names) {
    const std::string type = hitValue(hit, "t");
    if (type == "event") {
        std::string line = "analytics: event " + hitValue(hit, "ec") + "/" + hitValue(hit, "ea");
        const std::string label = hitValue(hit, "el");
        const std::string number = hitValue(hit, "ev");
        // The app gives an event about a channel the channel's id as its number.
        const std::string channel = number.empty() ? std::string() : nameIn(names.channels, number);
        if (!channel.empty()) line += " " + named(channel, number, "channel");
        // The label is dropped when it equals the channel name. For example, "ev" "1" with channel
        // 1 named "Radio" and "el" "Radio" gives "analytics: event stream/play Radio (1)". A
        // number that names no known channel is shown as a plain value.
        if (!label.empty() && label != channel) line += " \"" + label + "\"";
        if (!number.empty() && channel.empty()) line += " value " + number;
        return oneLine(line);
    }
    // A timing hit prints its "utc", "utv" and "utt" values. Any other type prints only the type,
    // and a hit with no "t" prints just "analytics: ".
    if (type == "timing") {
        return oneLine("analytics: timing " + hitValue(hit, "utc") + "/" + hitValue(hit, "utv") + " " +
                       hitValue(hit, "utt") + " ms");
    }
    return oneLine("analytics: " + type);
}

std::string cloudLine(const testing_support::CloudRequest& request) {
    // An empty line for a read tells report to write nothing.
    if (request.method == "GET") return {};
    std::string path = request.path;
    if (path.starts_with("/")) path.erase(0, 1);
    // The leading slash and a ".json" suffix are stripped, so "/users/abc.json" becomes
    // "users/abc" before the special paths are matched.
    if (path.ends_with(".json")) path.erase(path.size() - 5);
    if (path == "v1/accounts:signUp") return "cloud: sign-up of a new listener";
    if (path == "v1/token") return "cloud: token refresh";
    // What a write puts there, as the app sent it.
    std::string written;
    // A body that does not parse as JSON is left out rather than printed raw.
    if (const auto body = platform::parseJson(request.body)) written = " " + platform::compactJson(*body);
    return oneLine("cloud: " + request.method + " " + path + written);
}

UsageReporter::UsageReporter(const testing_support::DeliveryStreamStandIn& deliveryStream,
                             const testing_support::AnalyticsStandIn& analytics,
                             const testing_support::CloudStandIn& cloud,
                             const testing_support::FunctionStandIn& functions, FeedNames names, Output output)
    : deliveryStream_(deliveryStream),
      analytics_(analytics),
      cloud_(cloud),
      functions_(functions),
      names_(std::move(names)),
      output_(std::move(output)) {
    // The wait returns true only once stopping_ is set, so each 250 ms timeout without a stop runs
    // a report. The lock is released around report so that the destructor can set stopping_
    // meanwhile.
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
        // stopping_ is set under mutex_ before the notify, so the waiting thread cannot miss it
        // between checking the flag and sleeping.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Catches what arrived after the thread's last pass. It runs once the thread has joined, so no
    // other report from that thread can overlap it.
    report();
}

void UsageReporter::report() {
    // Only what arrived since the last report is copied and written; what a stand-in dropped before it was
    // written (it keeps only the newest) is counted in a line of its own.
    std::lock_guard lock(reportMutex_);
    // Writes the entries of one stand-in's log that came after `cursor`, counts what it dropped, moves on.
    const auto readOn = [this](const auto& since, auto& cursor, const char* what, const auto& write) {
        // The dropped count is written before the entries that survived.
        if (since.missed > 0) output_(std::to_string(since.missed) + " " + what + " arrived too fast to be shown");
        for (const auto& entry : since.entries) write(entry);
        // Moving the cursor to the log's next number makes the next call start just after what was
        // written here.
        cursor = since.next;
    };
    readOn(deliveryStream_.acceptedBatchesSince(batches_), batches_, "delivery-stream calls", [&](const auto& batch) {
        // A batch can hold several records, and each record gets its own line.
        for (const auto& record : batch.records) output_(deliveryStreamLine(record, names_));
    });
    readOn(deliveryStream_.faultsSince(faults_), faults_, "refused delivery-stream calls",
           [&](const auto& fault) { output_(oneLine("delivery stream: refused a call: " + fault)); });
    readOn(analytics_.acceptedBatchesSince(hitBatches_), hitBatches_, "analytics calls", [&](const auto& batch) {
        for (const auto& hit : batch.hits) output_(analyticsLine(hit, names_));
    });
    readOn(analytics_.faultsSince(analyticsFaults_), analyticsFaults_, "refused analytics calls",
           [&](const auto& fault) { output_(oneLine("analytics: refused a call: " + fault)); });
    readOn(cloud_.requestsSince(requests_), requests_, "cloud requests", [&](const auto& request) {
        // Reads give empty lines, so they are skipped.
        if (const std::string line = cloudLine(request); !line.empty()) output_(line);
    });
    readOn(functions_.callsSince(calls_), calls_, "function calls",
           [&](const auto& call) { output_(oneLine("function: " + call.functionName)); });
    readOn(functions_.faultsSince(functionFaults_), functionFaults_, "refused function calls",
           [&](const auto& fault) { output_(oneLine("function: refused a call: " + fault)); });
}

}  // namespace demo
