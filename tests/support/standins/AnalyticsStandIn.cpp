/*
 * Runs a local HTTP server that takes analytics batches by POST and checks them. Each body holds
 * hits separated by newlines, and each hit holds form-encoded key=value pairs separated by &. The
 * handler runs under mutex_, counts every call, and records the reason for any refusal while
 * answering 400. A valid batch gets the next scripted status, or 200 if none is scripted, and is
 * kept only on a 2xx. The accessors read calls, kept batches, hits and faults under the same lock,
 * so a test can query them while the server thread is handling requests.
 */
#include "support/standins/AnalyticsStandIn.h"

#include <optional>
#include <stdexcept>

#include <httplib.h>


namespace testing_support {

namespace {

// Returns -1 for any character that is not a hex digit, which formDecode treats as a broken
// escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A form value decoded; nothing when an escape is broken.
std::optional<std::string> formDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // A % needs two characters after it. "a+b%2Fc" gives "a b/c", while a trailing "%4" or
            // "%G1" gives nothing.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

AnalyticsStandIn::AnalyticsStandIn(int port) : server_(std::make_unique<httplib::Server>()) {
    // Allows one request per connection, so each POST arrives on a connection of its own.
    server_->set_keep_alive_max_count(1);
    server_->Post(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        ++calls_;
        auto refuse = [&](const std::string& why) {
            faults_.add(why);
            res.status = 400;
        };
        if (req.path != "/batch") return refuse("wrong path " + req.path);
        if (req.body.size() > 16 * 1024) return refuse("body of " + std::to_string(req.body.size()) + " bytes");
        Batch batch;
        batch.bodyBytes = req.body.size();
        std::size_t start = 0;
        // The <= lets the text after the last newline count as a line. An empty body or a trailing
        // newline therefore yields an empty line, which is refused below as a parameter without a
        // value.
        while (start <= req.body.size()) {
            std::size_t end = req.body.find('\n', start);
            if (end == std::string::npos) end = req.body.size();
            const std::string line = req.body.substr(start, end - start);
            start = end + 1;
            if (line.size() > 8 * 1024) return refuse("hit of " + std::to_string(line.size()) + " bytes");
            Hit hit;
            std::size_t at = 0;
            while (at <= line.size()) {
                std::size_t amp = line.find('&', at);
                if (amp == std::string::npos) amp = line.size();
                const std::string pair = line.substr(at, amp - at);
                at = amp + 1;
                const std::size_t eq = pair.find('=');
                if (eq == std::string::npos) return refuse("parameter without a value: " + pair);
                auto value = formDecode(pair.substr(eq + 1));
                if (!value) return refuse("broken escape in " + pair);
                // emplace fails on a repeated key, so "v=1&v=2" is refused rather than having one
                // value win.
                if (!hit.emplace(pair.substr(0, eq), *value).second) return refuse("parameter twice: " + pair);
            }
            // Every hit needs v, tid, cid and t, and any extra parameters are kept.
            for (const char* required : {"v", "tid", "cid", "t"}) {
                if (!hit.count(required)) return refuse(std::string("hit without ") + required + ": " + line);
            }
            batch.hits.push_back(std::move(hit));
        }
        // The hit count is checked only after every line has parsed, so a malformed hit in a
        // 21-hit batch is reported as that fault instead.
        if (batch.hits.size() > 20) return refuse(std::to_string(batch.hits.size()) + " hits in one batch");
        int status = 200;
        // Only batches that pass every check use up a scripted status; a refused request leaves
        // the script untouched. After answerNext({500, 200}), the next valid batch gets 500 and is
        // not kept, the one after gets 200 and is kept, and later ones get 200.
        if (!script_.empty()) {
            status = script_.front();
            script_.pop_front();
        }
        res.status = status;
        if (status >= 200 && status < 300) accepted_.add(std::move(batch));
    });
    serving_.start(*server_, port, "analytics stand-in");
}

AnalyticsStandIn::~AnalyticsStandIn() {
    serving_.stop();
}

std::string AnalyticsStandIn::endpoint() const { return "http://127.0.0.1:" + std::to_string(serving_.port()) + "/batch"; }

void AnalyticsStandIn::answerNext(std::vector<int> statuses) {
    std::lock_guard lock(mutex_);
    script_.insert(script_.end(), statuses.begin(), statuses.end());
}

std::size_t AnalyticsStandIn::callCount() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<AnalyticsStandIn::Batch> AnalyticsStandIn::acceptedBatches() const {
    std::lock_guard lock(mutex_);
    return accepted_.kept();
}

std::vector<AnalyticsStandIn::Hit> AnalyticsStandIn::acceptedHits() const {
    std::lock_guard lock(mutex_);
    std::vector<Hit> hits;
    // Flattens the kept batches into one list of hits, in the order keptEntries gives them.
    for (const auto& batch : accepted_.keptEntries()) hits.insert(hits.end(), batch.hits.begin(), batch.hits.end());
    return hits;
}

std::vector<std::string> AnalyticsStandIn::faults() const {
    std::lock_guard lock(mutex_);
    return faults_.kept();
}

// Applies the same bound to both the accepted batches and the faults.
void AnalyticsStandIn::keepAtMost(std::size_t count) {
    std::lock_guard lock(mutex_);
    accepted_.keepAtMost(count);
    faults_.keepAtMost(count);
}

RecentLog<AnalyticsStandIn::Batch>::Since AnalyticsStandIn::acceptedBatchesSince(std::size_t from) const {
    std::lock_guard lock(mutex_);
    return accepted_.since(from);
}

RecentLog<std::string>::Since AnalyticsStandIn::faultsSince(std::size_t from) const {
    std::lock_guard lock(mutex_);
    return faults_.since(from);
}

}  // namespace testing_support
