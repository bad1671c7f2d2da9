#pragma once
// The demo's live television and its video ad, on the feed port:
//
//   /video/live/playlist.m3u8, /video/live/segmentNNNNN.ts
//       a live HLS channel made with GStreamer: a moving test picture (640x360, H.264) and a tone (AAC) in
//       MPEG-TS segments of about 2 s, the last six in the playlist. The encoder writes into a folder of its
//       own; it starts with the first request for the channel and runs until the server stops. The first
//       playlist request waits for the first segment.
//   /ads/preroll.mp4
//       a 5 s ad video (H.264 and AAC in MP4), made once on its first request.
//   /ads/vast.xml (also /gampad/ads, the path of the app's ad tag)
//       a VAST 3 document with one inline linear ad: the ad video as its only media file, an impression and
//       start and complete tracking addresses.
//   /ads/track/<event>
//       the tracking addresses; each hit writes a line "Ad tracking: <event>".

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GstElement GstElement;

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace demo {

class VideoChannel {
public:
    // `feedBase` gives "http://127.0.0.1:<feed port>" once the server listens; `output` takes the tracking
    // lines (none: no lines).
    VideoChannel(std::function<std::string()> feedBase, std::function<void(std::string_view line)> output);
    ~VideoChannel();
    VideoChannel(const VideoChannel&) = delete;
    VideoChannel& operator=(const VideoChannel&) = delete;

    // Adds the routes above.
    void route(httplib::Server& server);
    // Stops the live encoder for good and removes its folder; also done by the destructor.
    void stop();

    // How often a tracking event was hit.
    int trackingHits(const std::string& event) const;
    // Whether the live encoder runs.
    bool isLive() const;

private:
    void serveLive(const std::string& file, httplib::Response& res);
    void serveAd(httplib::Response& res);
    void serveVast(httplib::Response& res);
    void serveTracking(const std::string& event, httplib::Response& res);
    // Starts the live encoder when it does not run; false when it cannot run.
    bool startLiveLocked();
    std::optional<std::string> makeAd();
    // The folder the video is made in (made on first use); empty when it cannot be made.
    std::filesystem::path folderLocked();

    const std::function<std::string()> feedBase_;
    const std::function<void(std::string_view)> output_;

    // Taken before mutex_ when both are needed; making the ad takes a moment and holds only this one.
    std::mutex adMutex_;
    std::optional<std::string> ad_;

    mutable std::mutex mutex_;
    bool stopped_ = false;
    std::filesystem::path folder_;
    GstElement* live_ = nullptr;
    // Set from GStreamer's threads when the live encoder fails; the next request starts a new one.
    std::atomic<bool> liveFailed_{false};
    std::map<std::string, int> hits_;
};

}  // namespace demo
