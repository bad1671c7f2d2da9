#pragma once
// Reading video-ad documents in the VAST format (versions 2, 3 and 4): the ads of a document, the chain of
// wrappers that leads to a playable ad, and the choice of the media file to play.
//
// The reader never reaches the network and never reads files: a document type declaration is skipped, no
// entity it declares is expanded (a reference such as "&name;" stays as written), and only the five predefined
// entities and character references are decoded. Addresses (media files, tracking, wrappers, click-through)
// count only when they are http or https URLs; any other is left out.
//
// A chain starts with the ad server's answer. Each wrapper it meets adds its impression, tracking and click
// tracking addresses and names the next document; at most kVastMaximumWrapperDepth wrappers are followed. The
// chain ends with an inline ad whose best media file is chosen, or with an error.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/URL.h"

namespace platform {

inline constexpr int kVastMaximumWrapperDepth = 5;

// Why an ad could not be loaded or played.
enum class AdErrorType { load, play };

enum class AdErrorCode {
    // The ad tag forms no http or https URL.
    invalidAdTag,
    // The ad server (or a wrapper's server) could not be reached or did not answer with 2xx.
    requestFailed,
    // The answer is not a well-formed VAST document.
    malformedResponse,
    // The document holds no ad.
    noAds,
    // More wrappers than kVastMaximumWrapperDepth.
    wrapperLimitReached,
    // The ad has no media file this app can play.
    noSupportedMediaFile,
    // The ad's video did not play (it never started, or stopped moving).
    playbackFailed,
};

struct AdError {
    AdErrorType type = AdErrorType::load;
    AdErrorCode code = AdErrorCode::requestFailed;
    // For people; never carries an address.
    std::string message;
};

struct VastMediaFile {
    std::string url;
    // The MIME type as written ("video/mp4").
    std::string type;
    // "progressive" or "streaming" as written; empty when missing.
    std::string delivery;
    int width = 0;
    int height = 0;
    // kbit/s; the maximum of a range; 0 when not given.
    int bitrate = 0;
};

struct VastTrackingEvent {
    // "start", "complete", "firstQuartile"...
    std::string event;
    std::string url;
};

// One ad of a document.
struct VastAd {
    std::string id;
    bool isWrapper = false;
    // The next document of a wrapper.
    std::string adTagUri;
    std::vector<std::string> impressions;
    // Of the ad's linear creatives.
    std::vector<VastTrackingEvent> trackingEvents;
    std::vector<std::string> clickTracking;
    std::string clickThrough;
    std::vector<VastMediaFile> mediaFiles;
};

// The ads of a document in play order (by sequence number where given, else as written), or the reason there
// are none: a document that is not well-formed XML or not VAST, or a VAST document without ads.
std::variant<std::vector<VastAd>, AdError> readVast(std::string_view document);

// Whether this app plays the file: progressive delivery (or an HLS playlist, also when streamed) of a type
// GStreamer plays.
bool isPlayableMediaFile(const VastMediaFile& file);

// The playable file whose width is closest to `pixelWidth`, then of the higher bitrate, then the first; none
// when no file is playable.
std::optional<VastMediaFile> chooseMediaFile(const std::vector<VastMediaFile>& files, double pixelWidth);

// The ad to play at the end of a chain: the inline ad's media file and click-through, with the impression,
// tracking and click-tracking addresses of every wrapper before it and of the inline ad itself.
struct VastLinearAd {
    std::string id;
    VastMediaFile mediaFile;
    std::vector<std::string> impressions;
    std::vector<VastTrackingEvent> trackingEvents;
    std::vector<std::string> clickTracking;
    std::string clickThrough;

    // The tracking addresses of one event, in order.
    std::vector<std::string> trackingUrls(std::string_view event) const;
};

class VastChain {
public:
    // The next document to read.
    struct FollowWrapper {
        std::string url;
    };

    // `pixelWidth`: the width, in pixels, of the view the ad will fill.
    explicit VastChain(double pixelWidth) : pixelWidth_(pixelWidth) {}

    // Reads the next document of the chain: the first ad that is a wrapper or an inline ad with a playable file
    // decides what follows.
    std::variant<FollowWrapper, VastLinearAd, AdError> read(std::string_view document);

private:
    double pixelWidth_;
    int wrapperDepth_ = 0;
    std::vector<std::string> impressions_;
    std::vector<VastTrackingEvent> trackingEvents_;
    std::vector<std::string> clickTracking_;
};

}  // namespace platform
