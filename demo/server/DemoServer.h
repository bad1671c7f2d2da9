#pragma once
// The demo broadcaster: the feeds, the on-air request, images, pages, podcast audio and the live streams on
// the feed port, and stand-ins for the cloud, the delivery stream and the analytics collector on three more
// ports, each on 127.0.0.1. It runs on its own threads from construction until `stop()` or destruction.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Artwork.h"
#include "Catalogue.h"
#include "Encoding.h"
#include "platform/foundation/JSONFwd.h"
#include "platform/net/SigV4.h"
#include "support/standins/ServerThread.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace testing_support {
class AnalyticsStandIn;
class CloudStandIn;
class DeliveryStreamStandIn;
class FunctionStandIn;
class InterstitialStandIn;
}  // namespace testing_support

namespace demo {

class DemoTiles;
class MapsServices;
class UsageReporter;
class VideoChannel;

struct DemoOptions {
    // 0 picks a free port.
    int feedPort = 8080;
    int cloudPort = 8081;
    int deliveryStreamPort = 8082;
    int analyticsPort = 8083;
    int functionPort = 8084;
    std::filesystem::path feedsFolder;
    std::filesystem::path pagesFolder;
    // The key pair and region the app signs its delivery-stream calls with.
    platform::SigningCredentials deliveryStreamCredentials;
    std::string deliveryStreamRegion = "eu-central-1";
    // The file the cloud stand-in keeps its listeners and their records in between runs; none keeps nothing.
    std::filesystem::path cloudStateFile;
    // The demo town (DemoMap.h), whose streets answer the maps web services (MapsServices.h); none: no maps services.
    std::filesystem::path mapFolder;
    // The one key the maps web services accept (the app's "MapsApiKey"); empty: they refuse every request.
    std::string mapsApiKey;
    // Where the lines about arriving usage go; none writes none.
    std::function<void(std::string_view line)> usageOutput;
    // The cloud function that carries favourites over from the earlier back end answers every listener with
    // earlierFavourites() (off: with none).
    bool earlierFavourites = false;
};

// The favourites the earlier back end kept for a listener, as its function answers them: channels 2 and 5,
// podcasts 101 and 200.
platform::Json earlierFavourites();

class DemoServer {
public:
    // Listens on every port before it returns; throws std::runtime_error naming the port that is taken.
    explicit DemoServer(DemoOptions options);
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    // "http://127.0.0.1:<feed port>"
    std::string feedBase() const;
    int feedPort() const { return serving_.port(); }
    std::string cloudEndpoint() const;
    std::string deliveryStreamEndpoint() const;
    std::string analyticsEndpoint() const;
    std::string functionEndpoint() const;

    // What went wrong with the cloud's kept file at the start (it then started empty); empty when nothing did.
    const std::string& cloudStateProblem() const { return cloudStateProblem_; }

    // Ends every stream and stops every server; also done by the destructor.
    void stop();

    // What is on air on `channelId` now; nothing for an unknown channel.
    std::optional<OnAirItem> onAir(std::int64_t channelId) const;
    // The live stream served at `path` while it exists (made on its first listener).
    std::shared_ptr<LiveStream> liveStream(const std::string& path) const;

private:
    void routeServices(const httplib::Request& req, httplib::Response& res);
    void serveFeed(const std::string& name, httplib::Response& res);
    void serveEpisodes(const httplib::Request& req, httplib::Response& res);
    void serveOnAir(const httplib::Request& req, httplib::Response& res);
    void serveImage(const httplib::Request& req, httplib::Response& res);
    void servePage(const httplib::Request& req, httplib::Response& res);
    void serveClip(const httplib::Request& req, httplib::Response& res);
    void serveStream(const httplib::Request& req, httplib::Response& res);
    std::shared_ptr<LiveStream> streamFor(const std::string& path, const DemoStream& stream);

    const DemoOptions options_;
    const Catalogue catalogue_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();

    std::unique_ptr<testing_support::CloudStandIn> cloud_;
    std::string cloudStateProblem_;
    std::unique_ptr<testing_support::DeliveryStreamStandIn> deliveryStream_;
    std::unique_ptr<testing_support::AnalyticsStandIn> analytics_;
    std::unique_ptr<testing_support::FunctionStandIn> functions_;
    std::unique_ptr<UsageReporter> reporter_;
    // Live television and the video ad (VideoChannel.h).
    std::unique_ptr<VideoChannel> video_;
    // Interstitial ads under /interstitial (support/standins/InterstitialStandIn.h), clicking through to
    // https://example.com/.
    std::unique_ptr<testing_support::InterstitialStandIn> interstitials_;
    std::unique_ptr<MapsServices> maps_;

    // The map tiles of the demo town (DemoTiles.h), when the map folder beside the feeds has the town.
    std::unique_ptr<DemoTiles> tiles_;

    std::unique_ptr<httplib::Server> server_;
    testing_support::ServerThread serving_;
    std::atomic<bool> stopped_{false};

    std::map<std::int64_t, OnAirSchedule> schedules_;

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<LiveStream>> liveStreams_;
    // Made on first request and kept; one lock for both, as making one takes a moment.
    std::mutex madeMutex_;
    std::map<std::string, std::string> clips_;
    std::map<std::string, Image> images_;
};

}  // namespace demo
