#include "support/standins/InterstitialStandIn.h"

#include <chrono>
#include <cstdint>
#include <utility>

#include <httplib.h>

#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/Image.h"

namespace testing_support {

namespace {

// A portrait card: a gradient from red to deep blue inside a white frame, with a white band across the middle.
std::string generatedPicture() {
    const int width = InterstitialStandIn::kImageWidth;
    const int height = InterstitialStandIn::kImageHeight;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // t runs from 0 on the top row to 1 on the bottom row, so the height must exceed 1; the
        // top row is red 200, green 30, blue 50 (0xffc81e32 once packed), and the bottom row is
        // 20, 40, 120.
        const double t = static_cast<double>(y) / (height - 1);
        const auto r = static_cast<std::uint32_t>(200 * (1 - t) + 20 * t);
        const auto g = static_cast<std::uint32_t>(30 * (1 - t) + 40 * t);
        const auto b = static_cast<std::uint32_t>(50 * (1 - t) + 120 * t);
        for (int x = 0; x < width; ++x) {
            // The frame is the 12-pixel ring between the 24- and 36-pixel insets; the band is 80
            // rows tall around the middle, stopping 80 pixels from each side.
            const bool insideOuter = x >= 24 && x < width - 24 && y >= 24 && y < height - 24;
            const bool insideInner = x >= 36 && x < width - 36 && y >= 36 && y < height - 36;
            const bool frame = insideOuter && !insideInner;
            const bool band = y >= height / 2 - 40 && y < height / 2 + 40 && x >= 80 && x < width - 80;
            const std::uint32_t pixel =
                frame || band ? 0xffffffffu : (0xff000000u | (r << 16) | (g << 8) | b);
            pixels[static_cast<std::size_t>(y) * width + x] = pixel;
        }
    }
    const auto png = platform::pngData(platform::Image(width, height, 1.0, std::move(pixels)));
    return png ? std::string(png->begin(), png->end()) : std::string();
}

}  // namespace

// The base is read from the running server's port on each call; port 0 is passed to start().
InterstitialStandIn::InterstitialStandIn()
    : base_([this] { return "http://127.0.0.1:" + std::to_string(serving_.port()); }),
      ownServer_(std::make_unique<httplib::Server>()),
      imageBytes_(generatedPicture()) {
    // One request per connection, so that tearing the stand-in down never waits for an idle connection.
    ownServer_->set_keep_alive_max_count(1);
    // Routes are added before serving starts, so every request finds its handler.
    route(*ownServer_);
    serving_.start(*ownServer_, 0, "interstitial ad stand-in");
}

// Has no server of its own: the caller adds route() to its server and supplies the base URL;
// `output_` receives each report line.
InterstitialStandIn::InterstitialStandIn(std::function<std::string()> base,
                                         std::function<void(std::string_view line)> output)
    : base_(std::move(base)), output_(std::move(output)), imageBytes_(generatedPicture()) {}

InterstitialStandIn::~InterstitialStandIn() {
    {
        // stopping_ is set under the lock and then announced, so a handler parked in serveAd's
        // wait wakes and returns before serving stops.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    serving_.stop();
}

void InterstitialStandIn::route(httplib::Server& server) {
    server.Get("/interstitial", [this](const httplib::Request& req, httplib::Response& res) { serveAd(req, res); });
    // At most nine digits, so std::stoi always fits the number in an int.
    server.Get(R"(/interstitial/image/(\d{1,9})\.png)", [this](const httplib::Request& req, httplib::Response& res) {
        serveImage(std::stoi(req.matches[1].str()), res);
    });
    server.Get(R"(/interstitial/impression/(\d{1,9}))", [this](const httplib::Request& req, httplib::Response& res) {
        serveImpression(std::stoi(req.matches[1].str()), res);
    });
    server.Get("/interstitial/landing", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>Vemora</title><p>Takk for at du lytter.</p>\n",
                        "text/html; charset=utf-8");
    });
}

std::string InterstitialStandIn::server() const { return base_(); }

void InterstitialStandIn::answerWith(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

// A negative delay holds every answer until release() or teardown; a positive one holds it at most
// that many seconds; 0 answers at once.
void InterstitialStandIn::delayAnswers(double seconds) {
    std::lock_guard lock(mutex_);
    delay_ = seconds;
}

// The delay stays 0 afterwards, so later requests are answered at once too.
void InterstitialStandIn::release() {
    {
        std::lock_guard lock(mutex_);
        delay_ = 0;
    }
    released_.notify_all();
}

void InterstitialStandIn::setClickUrl(std::string url) {
    std::lock_guard lock(mutex_);
    clickUrl_ = std::move(url);
}

void InterstitialStandIn::setImage(std::string bytes, std::string contentType) {
    std::lock_guard lock(mutex_);
    imageBytes_ = std::move(bytes);
    imageType_ = std::move(contentType);
}

std::vector<InterstitialStandIn::Request> InterstitialStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_.kept();
}

std::vector<int> InterstitialStandIn::impressions() const {
    std::lock_guard lock(mutex_);
    return impressions_.kept();
}

// This also bounds the remembered answers, but ads_ is trimmed only on the next ad request; image
// fetches for trimmed numbers then get 404.
void InterstitialStandIn::keepAtMost(std::size_t count) {
    std::lock_guard lock(mutex_);
    requests_.keepAtMost(count);
    impressions_.keepAtMost(count);
    keptAds_ = count;
}

std::size_t InterstitialStandIn::imageFetches() const {
    std::lock_guard lock(mutex_);
    return imageFetches_;
}

// Splits on '&' and decodes both sides: "a=1&b&=x&&" gives a→"1", b→"" and ""→"x", and empty pairs
// are skipped; repeated keys are all kept.
std::multimap<std::string, std::string> InterstitialStandIn::queryParameters(std::string_view query) {
    std::multimap<std::string, std::string> parameters;
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const auto equals = pair.find('=');
        if (!pair.empty()) {
            parameters.emplace(platform::percentDecoded(pair.substr(0, equals)),
                               equals == std::string_view::npos ? std::string() : platform::percentDecoded(pair.substr(equals + 1)));
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return parameters;
}

void InterstitialStandIn::say(const std::string& line) const {
    if (output_) output_(line);
}

void InterstitialStandIn::serveAd(const httplib::Request& req, httplib::Response& res) {
    Request request;
    const auto question = req.target.find('?');
    // The query is kept raw, as everything after the first '?'.
    if (question != std::string::npos) request.query = req.target.substr(question + 1);
    const auto parameters = queryParameters(request.query);
    auto parameter = [&](const char* name) -> std::optional<std::string> {
        const auto it = parameters.find(name);
        if (it == parameters.end()) return std::nullopt;
        return it->second;
    };
    request.adUnit = parameter("adUnit");
    request.targeting = parameter("targeting");
    request.latitude = parameter("lat");
    request.longitude = parameter("lon");
    request.accuracy = parameter("accuracy");
    // The targeting value is itself a query: targeting=genre%3Djazz%26x%3D1 decodes to
    // "genre=jazz&x=1", giving genre→jazz and x→1.
    for (const auto& [key, value] : queryParameters(request.targeting.value_or(""))) {
        request.customTargeting.emplace(key, value);
    }

    std::unique_lock lock(mutex_);
    requests_.add(request);
    // Ads are numbered from 1 by the count of all requests so far; the answer is taken before any
    // wait, so answerWith during the wait doesn't change this response.
    const int number = static_cast<int>(requests_.total());
    const Answer answer = answer_;
    ads_[number] = answer;
    while (ads_.size() > keptAds_) ads_.erase(ads_.begin());
    const auto letGo = [this] { return stopping_ || delay_ == 0; };
    if (delay_ < 0) {
        released_.wait(lock, letGo);
    } else if (delay_ > 0) {
        // A timed wait ends at the timeout even without release().
        released_.wait_for(lock, std::chrono::duration<double>(delay_), letGo);
    }
    // The base and click URL are read after the wait, so changes made meanwhile apply.
    const std::string base = base_();
    const std::string clickUrl = clickUrl_.value_or(base + "/interstitial/landing");
    // Unlocked before reporting, so the output callback never runs under the mutex.
    lock.unlock();

    std::string line = "Interstitial request: ad unit \"" + request.adUnit.value_or("") + "\", targeting";
    for (const auto& [key, value] : request.customTargeting) line += " " + key + "=\"" + value + "\"";
    if (request.latitude) line += ", at " + *request.latitude + "," + request.longitude.value_or("");
    // Only these three answers end here; fill, brokenImage and missingImage all send the same ad
    // JSON and differ only when its image is fetched.
    switch (answer) {
        case Answer::noFill:
            res.status = 204;
            say(line + ": no fill");
            return;
        case Answer::serverError:
            res.status = 500;
            res.set_content("{\"error\":\"unavailable\"}", "application/json");
            say(line + ": server error");
            return;
        case Answer::brokenAnswer:
            res.set_content("<html>not an ad</html>", "text/html");
            say(line + ": a broken answer");
            return;
        case Answer::fill:
        case Answer::brokenImage:
        case Answer::missingImage:
            break;
    }
    // For ad 3: imageUrl is base + "/interstitial/image/3.png" and impressionUrl is base +
    // "/interstitial/impression/3".
    const std::string n = std::to_string(number);
    const platform::Json ad{{"imageUrl", base + "/interstitial/image/" + n + ".png"},
                            {"clickUrl", clickUrl},
                            {"impressionUrl", base + "/interstitial/impression/" + n}};
    res.set_content(platform::compactJson(ad), "application/json");
    say(line + ": ad " + n);
}

void InterstitialStandIn::serveImage(int number, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    // Every fetch counts, including 404s; numbers never handed out or already trimmed fall back to
    // missingImage.
    ++imageFetches_;
    const auto it = ads_.find(number);
    const Answer answer = it == ads_.end() ? Answer::missingImage : it->second;
    if (answer == Answer::missingImage) {
        res.status = 404;
        return;
    }
    if (answer == Answer::brokenImage) {
        // The 8-byte PNG signature followed by plain text, 27 bytes in all, given with its length.
        res.set_content(std::string("\x89PNG\r\n\x1a\n this is no picture", 27), "image/png");
        return;
    }
    res.set_content(imageBytes_, imageType_);
}

void InterstitialStandIn::serveImpression(int number, httplib::Response& res) {
    {
        std::lock_guard lock(mutex_);
        // Any number is recorded, even one never handed out; the reply is 204 with no body.
        impressions_.add(number);
    }
    say("Interstitial impression: ad " + std::to_string(number));
    res.status = 204;
}

}  // namespace testing_support
