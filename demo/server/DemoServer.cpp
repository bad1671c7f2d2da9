/*
 * Serves the demo broadcaster from one httplib server and starts the cloud, delivery-stream,
 * analytics and function services beside it. The constructor builds one on-air schedule per
 * catalogue channel, starts those four services, adds a usage reporter over them when there is an
 * output, and registers every route before serving_.start opens the feed port. Handlers read the
 * catalogue and options without locking. The live-stream map is guarded by mutex_, and the image
 * and clip caches by madeMutex_. stop() ends listeners first, then the video channel and the HTTP
 * server, then the reporter and the four services in reverse order of creation.
 */
#include "DemoServer.h"

#include "DemoTiles.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "IcyFraming.h"
#include "MarkersFeed.h"
#include "MapsServices.h"
#include "UsageReport.h"
#include "VideoChannel.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Text.h"
#include "support/standins/AnalyticsStandIn.h"
#include "support/standins/FunctionStandIn.h"
#include "support/standins/CloudStandIn.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "support/standins/InterstitialStandIn.h"

namespace demo {

using platform::Json;

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kHtml = "text/html; charset=utf-8";
// Images and clips kept at most; beyond it the cache starts again.
constexpr std::size_t kMaxKept = 512;
// The requests, batches and faults each stand-in keeps for the usage report, which reads them every 250 ms.
constexpr std::size_t kKeptRequests = 1000;

// Parses the whole text as a signed 64-bit decimal. Empty text, a trailing character, a leading
// '+' or space, or an overflow gives nothing, so "12x" and "" are both refused.
std::optional<std::int64_t> number(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Takes a width or height parameter. An absent, non-numeric, zero or negative value gives nothing,
// which leaves that side unset. Larger values are capped, so w=99999 becomes kMaxImageSide.
std::optional<int> sizeParameter(const httplib::Request& req, const char* name) {
    if (!req.has_param(name)) return std::nullopt;
    const auto value = number(req.get_param_value(name));
    if (!value || *value <= 0) return std::nullopt;
    return static_cast<int>(std::min<std::int64_t>(*value, kMaxImageSide));
}

// Paths of generated content hold only these characters and never "..".
bool isPlainPath(const std::string& path) {
    // Any ".." is refused, even inside a name such as "a..b.png". Characters outside letters,
    // digits and "/-_." (spaces, '%', '?') also fail.
    return path.find("..") == std::string::npos && std::all_of(path.begin(), path.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.';
           });
}

// Every handler's 404 goes through here, so each one carries the same small HTML body; the error
// handler set in the constructor reuses it.
void notFound(httplib::Response& res) {
    res.status = 404;
    res.set_content("<html><body><h1>Not found</h1></body></html>", kHtml);
}

// Escapes the characters that matter in element text and in a double-quoted attribute; single
// quotes pass through unchanged.
std::string escapeHtml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// "/articles/musikk/kveldssol" -> "Kveldssol"
std::string titleOf(const std::string& path) {
    // Takes the text after the last '/'; with no '/', npos + 1 wraps to 0 and the whole path is
    // kept. A trailing slash gives an empty title, which is left as it is.
    std::string title = path.substr(path.find_last_of('/') + 1);
    std::replace(title.begin(), title.end(), '-', ' ');
    // Only the first byte is upper-cased; paths reaching here are ASCII, because isPlainPath has
    // filtered them.
    if (!title.empty()) title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    return title;
}

// Truncates std::hash to 32 bits, so the same path gives the same seed within a run.
std::uint32_t seedOf(const std::string& text) { return static_cast<std::uint32_t>(std::hash<std::string>{}(text)); }

}  // namespace

platform::Json earlierFavourites() {
    return platform::Json{{"channels", {2, 5}}, {"podcasts", {101, 200}}};
}

// catalogue_ is built from options_.feedsFolder after options_ has been moved in; this works
// because options_ is declared before catalogue_.
DemoServer::DemoServer(DemoOptions options)
    : options_(std::move(options)), catalogue_(options_.feedsFolder), server_(std::make_unique<httplib::Server>()) {
    initialiseGStreamer();
    // Keys each schedule by channel id; for a duplicate id the first channel's schedule stays,
    // because emplace does not overwrite.
    for (const auto& channel : catalogue_.channels()) schedules_.emplace(channel.id, OnAirSchedule(channel.items));

    // A port another listener holds is refused: each stand-in throws, naming itself and the port.
    // The kept listeners are taken in before the cloud stand-in answers its first request.
    cloud_ = std::make_unique<testing_support::CloudStandIn>(options_.cloudPort, options_.cloudStateFile);
    // Copied now, so cloudStateProblem() still answers after stop() has reset cloud_.
    cloudStateProblem_ = cloud_->stateFileError();
    deliveryStream_ = std::make_unique<testing_support::DeliveryStreamStandIn>(
        options_.deliveryStreamCredentials, options_.deliveryStreamRegion, options_.deliveryStreamPort);
    analytics_ = std::make_unique<testing_support::AnalyticsStandIn>(options_.analyticsPort);
    // The cloud functions take calls signed with the delivery stream's key pair, as the app signs them. The one
    // function the app calls moves a listener's favourites from the old store: the demo has none to move, unless
    // asked to play a listener who had some.
    functions_ = std::make_unique<testing_support::FunctionStandIn>(
        options_.deliveryStreamCredentials, options_.deliveryStreamRegion, options_.functionPort);
    functions_->answerThereafter(testing_support::FunctionStandIn::Answer::result(
        options_.earlierFavourites ? earlierFavourites() : platform::Json::object()));
    // The demo runs for hours: the stand-ins keep only what the usage report has yet to write.
    cloud_->keepAtMost(kKeptRequests);
    deliveryStream_->keepAtMost(kKeptRequests);
    analytics_->keepAtMost(kKeptRequests);
    functions_->keepAtMost(kKeptRequests);
    // The reporter exists only when there is somewhere to write. It holds references to the four
    // services, which is why stop() resets it before them.
    if (options_.usageOutput) {
        reporter_ = std::make_unique<UsageReporter>(*deliveryStream_, *analytics_, *cloud_, *functions_, FeedNames::of(catalogue_),
                                                    options_.usageOutput);
    }

    // Every listener holds a thread for as long as it listens.
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // One request per connection and a short wait for requests, so that stopping never waits long for a client.
    server_->set_keep_alive_max_count(1);
    server_->set_read_timeout(1, 0);

    // The pattern admits only letters, digits, '_', '.' and '-' before ".json", so the name passed
    // to serveFeed never holds a '/'.
    server_->Get(R"(/feeds/([A-Za-z0-9_.-]+\.json))", [this](const httplib::Request& req, httplib::Response& res) {
        serveFeed(req.matches[1], res);
    });
    // Any /services/ path comes here; routeServices accepts one endpoint and answers 404 to the
    // rest.
    server_->Get(R"(/services/.*)",
                 [this](const httplib::Request& req, httplib::Response& res) { routeServices(req, res); });
    server_->Get(R"(/images/.+)", [this](const httplib::Request& req, httplib::Response& res) { serveImage(req, res); });
    server_->Get(R"(/(pages|articles|sponsors)/.+)",
                 [this](const httplib::Request& req, httplib::Response& res) { servePage(req, res); });
    server_->Get(R"(/clips/.+\.mp3)",
                 [this](const httplib::Request& req, httplib::Response& res) { serveClip(req, res); });
    server_->Get(R"(/streams/.+)",
                 [this](const httplib::Request& req, httplib::Response& res) { serveStream(req, res); });
    // This folder is the feeds folder's sibling named "map", separate from options_.mapFolder used
    // below. A bad town file makes DemoMap::read throw before any port has opened.
    if (const auto mapFolder = options_.feedsFolder.parent_path() / "map"; std::filesystem::exists(mapFolder / "town.geojson")) {
        tiles_ = std::make_unique<DemoTiles>(DemoMap::read(mapFolder));
        tiles_->route(*server_);
    }
    // These two take a callable rather than a string, so each call reads feedBase() at that moment
    // instead of a value captured before serving_.start has run.
    video_ = std::make_unique<VideoChannel>([this] { return feedBase(); }, options_.usageOutput);
    video_->route(*server_);
    interstitials_ = std::make_unique<testing_support::InterstitialStandIn>([this] { return feedBase(); },
                                                                            options_.usageOutput);
    interstitials_->keepAtMost(kKeptRequests);
    interstitials_->setClickUrl("https://example.com/");
    // If drawImage gives nothing, no image is set and construction carries on.
    if (const auto card = drawImage({"/images/ads/interstitial.png", 600, std::nullopt, "#C8102E", "Lytt til Vemora"})) {
        interstitials_->setImage(card->bytes, card->contentType);
    }
    interstitials_->route(*server_);
    // The maps services need options_.mapFolder to be set; reading it throws just as the tiles'
    // read does.
    if (!options_.mapFolder.empty()) {
        maps_ = std::make_unique<MapsServices>(DemoMap::read(options_.mapFolder), options_.mapsApiKey,
                                               options_.usageOutput);
        maps_->route(*server_);
    }
    // httplib calls this for error statuses. Only an empty 404 (an unmatched route, or a handler
    // that set 404 without a body) gets the HTML page, so handlers keep their own bodies.
    server_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status == 404 && res.body.empty()) notFound(res);
    });

    // Runs last, so every route and service exists before the first request; a taken port throws
    // here and ends construction.
    serving_.start(*server_, options_.feedPort, "feed server");
}

DemoServer::~DemoServer() { stop(); }

void DemoServer::stop() {
    // exchange lets only the first caller, from any thread, go on; later calls return at once. A
    // true stopped_ also makes serveStream refuse new listeners and running responses finish.
    if (stopped_.exchange(true)) return;
    std::map<std::string, std::shared_ptr<LiveStream>> streams;
    {
        std::lock_guard lock(mutex_);
        // The map is copied under the lock, so shutDown runs without holding mutex_, which
        // streamFor and liveStream both take.
        streams = liveStreams_;
    }
    // Listeners end first, so that no response holds the server's threads.
    for (auto& [path, stream] : streams) stream->shutDown();
    // The constructor always sets video_, so there is no check here. tiles_, maps_ and
    // interstitials_ are left to member destruction.
    video_->stop();
    serving_.stop();
    reporter_.reset();
    functions_.reset();
    analytics_.reset();
    deliveryStream_.reset();
    cloud_.reset();
}

// The port is the one serving_ holds, so a feedPort of 0 shows the port that was actually picked.
std::string DemoServer::feedBase() const { return "http://127.0.0.1:" + std::to_string(serving_.port()); }
// These four dereference the services, so they hold only until stop() resets them.
std::string DemoServer::cloudEndpoint() const { return cloud_->url(); }
std::string DemoServer::deliveryStreamEndpoint() const { return deliveryStream_->endpoint(); }
std::string DemoServer::analyticsEndpoint() const { return analytics_->endpoint(); }
std::string DemoServer::functionEndpoint() const { return functions_->endpoint(); }

// Elapsed time is counted from started_, which is set at construction, in fractional seconds; for
// example, 90.5 s after construction the schedule is asked for its item at 90.5.
std::optional<OnAirItem> DemoServer::onAir(std::int64_t channelId) const {
    const auto found = schedules_.find(channelId);
    if (found == schedules_.end()) return std::nullopt;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
    return found->second.at(elapsed.count());
}

// Gives nullptr until a first listener has made the stream in streamFor. Nothing here removes
// streams, so once made a stream stays.
std::shared_ptr<LiveStream> DemoServer::liveStream(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = liveStreams_.find(path);
    return found == liveStreams_.end() ? nullptr : found->second;
}

// A file that readText cannot read becomes a 404. The text goes out unparsed, passed through
// onBase with feedBase().
void DemoServer::serveFeed(const std::string& name, httplib::Response& res) {
    const auto text = readText(catalogue_.feedsFolder() / name);
    if (!text) return notFound(res);
    res.set_content(onBase(*text, feedBase()), kJson);
}

void DemoServer::routeServices(const httplib::Request& req, httplib::Response& res) {
    // The path is compared lower-cased, so /Services/AppMetaContent.ashx matches too. The method
    // is lower-cased as well, and a missing m gives "" and a 404.
    if (platform::lowercased(req.path) != "/services/appmetacontent.ashx") return notFound(res);
    const std::string method = platform::lowercased(req.get_param_value("m"));
    if (method == "settings") return serveFeed("settings.json", res);
    if (method == "podcast-items") return serveEpisodes(req, res);
    if (method == "onair-element") return serveOnAir(req, res);
    if (method == "mapmarkers") {
        if (options_.usageOutput) options_.usageOutput(markersFeedLine());
        res.set_content(markersFeed(feedBase()), "application/vnd.google-earth.kml+xml; charset=utf-8");
        return;
    }
    notFound(res);
}

void DemoServer::serveEpisodes(const httplib::Request& req, httplib::Response& res) {
    // "7" reads episodes-7.json; "07" also parses as 7 and reads the same file.
    const auto id = number(req.get_param_value("id"));
    if (!id) return notFound(res);
    const auto text = readText(catalogue_.feedsFolder() / ("episodes-" + std::to_string(*id) + ".json"));
    auto json = text ? platform::parseJson(*text) : std::nullopt;
    // A missing file, invalid JSON and a top-level non-object all give 404.
    if (!json || !json->is_object()) return notFound(res);
    // "items" asks for at most that many episodes, the newest first as the feed has them.
    if (const auto items = number(req.get_param_value("items")); items && *items >= 0) {
        auto& list = (*json)["items"];
        if (list.is_array() && list.size() > static_cast<std::size_t>(*items)) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(*items), list.end());
        }
    }
    // Re-serialised compactly, so the layout of the response differs from the file's.
    res.set_content(onBase(platform::compactJson(*json), feedBase()), kJson);
}

void DemoServer::serveOnAir(const httplib::Request& req, httplib::Response& res) {
    const auto id = number(req.get_param_value("channelid"));
    // A missing or unparsable channelid and an unknown channel both end in 404.
    const auto item = id ? onAir(*id) : std::nullopt;
    if (!item) return notFound(res);
    res.set_content(onBase(platform::compactJson(elementJson(*item, kFeedFilesBase, catalogue_.sponsors())), feedBase()),
                    kJson);
}

void DemoServer::serveImage(const httplib::Request& req, httplib::Response& res) {
    if (!isPlainPath(req.path)) return notFound(res);
    ImageRequest request;
    request.path = req.path;
    request.width = sizeParameter(req, "w");
    request.height = sizeParameter(req, "h");
    // The stem is the file name up to its first '.', so "/images/channels/abc.small.png" gives
    // "abc".
    std::string stem = req.path.substr(req.path.find_last_of('/') + 1);
    stem = stem.substr(0, stem.find('.'));
    // Channel images take the channel's colour and name. Other images get only a label when the
    // catalogue has one, and neither otherwise.
    if (req.path.starts_with("/images/channels/")) {
        if (const auto* channel = catalogue_.channelForImage(stem)) {
            request.colour = channel->colour;
            request.label = channel->name;
        }
    } else if (const auto label = catalogue_.imageLabel(req.path)) {
        request.label = *label;
    }
    const auto [width, height] = imageSize(request);
    // The key uses the size imageSize settles on, not the raw parameters, so w=0 and an absent w
    // share one entry.
    const std::string key = req.path + "@" + std::to_string(width) + "x" + std::to_string(height);

    // The lock is held while drawing, so two misses for the same key never draw it twice; all
    // image and clip misses wait for each other.
    std::lock_guard lock(madeMutex_);
    auto found = images_.find(key);
    if (found == images_.end()) {
        auto image = drawImage(request);
        if (!image) {
            // A failed drawing is not cached, so the next request tries again.
            res.status = 500;
            return;
        }
        // A full cache is dropped whole instead of losing one entry, so the 513th distinct key
        // starts it afresh.
        if (images_.size() >= kMaxKept) images_.clear();
        found = images_.emplace(key, std::move(*image)).first;
    }
    res.set_content(found->second.bytes, found->second.contentType);
}

void DemoServer::servePage(const httplib::Request& req, httplib::Response& res) {
    if (!isPlainPath(req.path)) return notFound(res);
    // /pages/ files come only from a configured pagesFolder, by the name after "/pages/".
    // isPlainPath has already refused "..".
    if (req.path.starts_with("/pages/")) {
        const auto text = options_.pagesFolder.empty()
                              ? std::nullopt
                              : readText(options_.pagesFolder / req.path.substr(std::string("/pages/").size()));
        if (!text) return notFound(res);
        res.set_content(onBase(*text, feedBase()), kHtml);
        return;
    }
    // Articles and sponsors' pages: a small page with the title the address names.
    const std::string title = escapeHtml(titleOf(req.path));
    res.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                        "</title></head>\n<body style=\"font-family: sans-serif; margin: 2em\"><h1>" + title +
                        "</h1>\n<p>En side fra Vemora.</p></body></html>\n",
                    kHtml);
}

void DemoServer::serveClip(const httplib::Request& req, httplib::Response& res) {
    if (!isPlainPath(req.path)) return notFound(res);
    std::lock_guard lock(madeMutex_);
    auto found = clips_.find(req.path);
    if (found == clips_.end()) {
        // From 15 to 45 seconds, always the same for the same address.
        const std::uint32_t seed = seedOf(req.path);
        // seed % 31 runs from 0 to 30, so lengths run from 15 to 45 s, and the same seed drives
        // the content. For example, seed 100 gives 15 + 7 = 22 s.
        std::string clip = encodeClip(15 + seed % 31, seed);
        // An empty result means encoding failed; it is not cached.
        if (clip.empty()) {
            res.status = 500;
            return;
        }
        if (clips_.size() >= kMaxKept) clips_.clear();
        found = clips_.emplace(req.path, std::move(clip)).first;
    }
    res.set_content(found->second, contentType(AudioFormat::Mp3));
}

std::shared_ptr<LiveStream> DemoServer::streamFor(const std::string& path, const DemoStream& stream) {
    std::lock_guard lock(mutex_);
    // operator[] inserts an empty pointer on first use, which the next line fills. Because both
    // steps run under one lock, two simultaneous first listeners share one stream.
    auto& live = liveStreams_[path];
    // Every stream of a channel plays the channel's music.
    if (!live) live = std::make_shared<LiveStream>(path, stream.encoding, static_cast<std::uint32_t>(stream.channelId));
    return live;
}

void DemoServer::serveStream(const httplib::Request& req, httplib::Response& res) {
    // Only paths the catalogue lists as streams are served.
    const auto stream = catalogue_.stream(req.path);
    if (!stream) return notFound(res);
    // Once stop() has begun, new listeners get 503 instead of joining streams that are being shut
    // down.
    if (stopped_) {
        res.status = 503;
        return;
    }
    auto listener = streamFor(req.path, *stream)->listen();
    // A listen() that gives no listener is also answered with 503.
    if (!listener) {
        res.status = 503;
        return;
    }
    // Kept in a shared_ptr because the content provider and metadataNow both capture it. The
    // listener and the framer's state live until the last copy goes.
    struct Session {
        std::unique_ptr<LiveStream::Listener> listener;
        IcyFramer framer;
        bool icy = false;
        std::int64_t channelId = 0;
    };
    if (options_.usageOutput) {
        const auto* channel = catalogue_.channel(stream->channelId);
        options_.usageOutput("stream: " + (channel ? channel->name : std::to_string(stream->channelId)) + ", " +
                             (stream->quality.empty() ? std::string("no quality") : stream->quality) + " (" +
                             (stream->encoding.format == AudioFormat::Aac ? "aac" : "mp3") + ")");
    }
    auto session = std::make_shared<Session>();
    session->listener = std::move(listener);
    // Metadata is interleaved only when the header is exactly "1"; any other value gets plain
    // audio and no icy-metaint header.
    session->icy = req.get_header_value("Icy-MetaData") == "1";
    session->channelId = stream->channelId;

    if (const auto* channel = catalogue_.channel(stream->channelId)) res.set_header("icy-name", channel->name);
    res.set_header("icy-br", std::to_string(stream->encoding.kilobitsPerSecond));
    res.set_header("Cache-Control", "no-cache");
    if (session->icy) res.set_header("icy-metaint", std::to_string(kIcyMetaInterval));

    // The framer gets this callable rather than a string, so each metadata block asks for the item
    // on air at that moment. An unknown channel gives an empty string.
    const auto metadataNow = [this, session] {
        const auto item = onAir(session->channelId);
        if (!item) return std::string();
        const std::string json = onBase(platform::compactJson(inBandJson(*item, kFeedFilesBase)), feedBase());
        return icyMetadataText(streamTitle(*item), json);
    };
    // Sent as it is made, without a length, until the listener goes or the server stops.
    res.set_content_provider(contentType(stream->encoding.format),
                             [this, session, metadataNow](std::size_t, httplib::DataSink& sink) {
                                 std::string audio;
                                 // The 200 ms wait means stopped_ is checked at least that often.
                                 // A failed read or a stop ends the response with done(), and the
                                 // provider returns true so httplib closes it normally.
                                 if (stopped_ || !session->listener->read(audio, std::chrono::milliseconds(200))) {
                                     sink.done();
                                     return true;
                                 }
                                 // When no audio came within the wait, nothing is written; the
                                 // provider is called again while the sink stays writable.
                                 if (audio.empty()) return sink.is_writable();
                                 // The framer lives in the session, so its count towards the next
                                 // metadata block carries across calls.
                                 const std::string out =
                                     session->icy ? session->framer.frame(audio, metadataNow) : audio;
                                 return sink.write(out.data(), out.size());
                             });
}

}  // namespace demo
