/*
 * Parses VAST XML with pugixml into VastAd records and picks the media file to play. readVast
 * walks each Ad element through readAd and readCreatives, which use small text, number and address
 * helpers. VastChain::read is called once for each fetched document, in order. Its members keep
 * the wrapper depth and the impression, tracking and click-tracking addresses between calls. These
 * are merged into the final VastLinearAd.
 */
#include "platform/ads/Vast.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"

namespace platform {

namespace {

// Compared whole after lowercasing, so a type with parameters such as "; codecs=..." matches none
// of them.
constexpr std::array kPlayableTypes = {
    "video/mp4", "video/webm", "video/ogg", "video/mp2t", "video/quicktime", "video/x-matroska", "video/3gpp",
};
// Playlist types are the only ones isPlayableMediaFile also accepts with "streaming" delivery.
constexpr std::array kPlaylistTypes = {"application/x-mpegurl", "application/vnd.apple.mpegurl"};

AdError loadError(AdErrorCode code, std::string message) {
    return AdError{AdErrorType::load, code, std::move(message)};
}

// Returns a view into the input: "  a b \n" gives "a b". Text made only of white space gives an
// empty view.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The element's text (its text and CDATA pieces joined), without surrounding white space.
std::string textOf(const pugi::xml_node& node) {
    // Text and CDATA pieces are joined in order, so an address split across them is put back
    // together. The text of child elements is ignored.
    std::string text;
    for (const auto& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    }
    return std::string(trimmed(text));
}

// Accepts only a whole non-negative decimal, with the spaces around it trimmed. " 640 " gives 640.
// Empty, "12px", "-3" or an overflowing value all give 0.
int intAttribute(const pugi::xml_node& node, const char* name) {
    const std::string_view text = trimmed(node.attribute(name).value());
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return 0;
    return value;
}

void addAddresses(const pugi::xml_node& parent, const char* element, std::vector<std::string>& into) {
    for (const auto& node : parent.children(element)) {
        auto url = textOf(node);
        // Addresses that are not http or https are dropped silently.
        if (isWebAddress(url)) into.push_back(std::move(url));
    }
}

// The linear creatives' tracking, clicks and media files of an InLine or Wrapper element.
void readCreatives(const pugi::xml_node& body, VastAd& ad) {
    for (const auto& creative : body.child("Creatives").children("Creative")) {
        const auto linear = creative.child("Linear");
        // Only Linear creatives are read. Other creative kinds are skipped.
        if (!linear) continue;
        for (const auto& tracking : linear.child("TrackingEvents").children("Tracking")) {
            auto url = textOf(tracking);
            // The event name is kept as written. trackingUrls later compares it exactly, case
            // included.
            if (isWebAddress(url)) ad.trackingEvents.push_back({tracking.attribute("event").value(), std::move(url)});
        }
        const auto clicks = linear.child("VideoClicks");
        addAddresses(clicks, "ClickTracking", ad.clickTracking);
        // The first creative with a valid click-through wins. Later ones only add click tracking.
        if (ad.clickThrough.empty()) {
            auto url = textOf(clicks.child("ClickThrough"));
            if (isWebAddress(url)) ad.clickThrough = std::move(url);
        }
        for (const auto& media : linear.child("MediaFiles").children("MediaFile")) {
            VastMediaFile file;
            file.url = textOf(media);
            // A file without a web address is dropped before its attributes are read.
            if (!isWebAddress(file.url)) continue;
            file.type = std::string(trimmed(media.attribute("type").value()));
            file.delivery = std::string(trimmed(media.attribute("delivery").value()));
            file.width = intAttribute(media, "width");
            file.height = intAttribute(media, "height");
            file.bitrate = intAttribute(media, "bitrate");
            // When bitrate is missing or invalid (0), maxBitrate is used instead.
            if (file.bitrate == 0) file.bitrate = intAttribute(media, "maxBitrate");
            ad.mediaFiles.push_back(std::move(file));
        }
    }
}

std::optional<VastAd> readAd(const pugi::xml_node& node) {
    VastAd ad;
    ad.id = node.attribute("id").value();
    auto body = node.child("InLine");
    // The "Inline" spelling is accepted as well as "InLine".
    if (!body) body = node.child("Inline");
    if (!body) {
        body = node.child("Wrapper");
        // An Ad that is neither inline nor a wrapper yields nothing, and readVast skips it.
        if (!body) return std::nullopt;
        ad.isWrapper = true;
        // The address is not checked here. VastChain::read skips wrappers whose address is not a
        // web address.
        ad.adTagUri = textOf(body.child("VASTAdTagURI"));
    }
    addAddresses(body, "Impression", ad.impressions);
    readCreatives(body, ad);
    return ad;
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

std::variant<std::vector<VastAd>, AdError> readVast(std::string_view document) {
    pugi::xml_document xml;
    // The default parse: no document type declaration, no entities but the predefined ones.
    const auto parsed = xml.load_buffer(document.data(), document.size(), pugi::parse_default);
    // A parse failure is reported as malformedResponse, with pugixml's description of the fault.
    if (!parsed) {
        return loadError(AdErrorCode::malformedResponse,
                         std::string("The ad response is not well-formed XML: ") + parsed.description());
    }
    const auto root = xml.document_element();
    // The root name is compared exactly, case included.
    if (std::strcmp(root.name(), "VAST") != 0) {
        return loadError(AdErrorCode::malformedResponse, "The ad response is not a VAST document");
    }

    struct Numbered {
        int sequence;
        VastAd ad;
    };
    std::vector<Numbered> numbered;
    for (const auto& node : root.children("Ad")) {
        if (auto ad = readAd(node)) {
            // A missing, invalid or zero sequence gives 0, which marks the ad as unnumbered.
            const int sequence = intAttribute(node, "sequence");
            numbered.push_back({sequence > 0 ? sequence : 0, std::move(*ad)});
        }
    }
    if (numbered.empty()) return loadError(AdErrorCode::noAds, "The ad response holds no ad");
    // Ads with a sequence number play in its order; the rest keep their place after them.
    std::stable_sort(numbered.begin(), numbered.end(), [](const Numbered& a, const Numbered& b) {
        // Numbered ads come before unnumbered ones. For example, sequences 2, 0, 1, 0 sort to 1, 2
        // and then the two unnumbered ads in document order. Stability keeps the order of ties.
        if ((a.sequence == 0) != (b.sequence == 0)) return a.sequence != 0;
        return a.sequence < b.sequence;
    });
    std::vector<VastAd> ads;
    for (auto& entry : numbered) ads.push_back(std::move(entry.ad));
    return ads;
}

bool isPlayableMediaFile(const VastMediaFile& file) {
    // Both are lowercased, so "Video/MP4" with "Progressive" is accepted.
    const auto type = lowercased(file.type);
    const auto delivery = lowercased(file.delivery);
    const auto isOneOf = [&type](const auto& types) {
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    if (isOneOf(kPlaylistTypes)) return delivery.empty() || delivery == "progressive" || delivery == "streaming";
    return isOneOf(kPlayableTypes) && (delivery.empty() || delivery == "progressive");
}

std::optional<VastMediaFile> chooseMediaFile(const std::vector<VastMediaFile>& files, double pixelWidth) {
    const VastMediaFile* best = nullptr;
    for (const auto& file : files) {
        if (!isPlayableMediaFile(file)) continue;
        if (!best) {
            best = &file;
            continue;
        }
        // A missing width counts as 0, so such a file is far from any real width. For example, at
        // pixelWidth 1170 the widths 640, 1280 and 1920 are 530, 110 and 750 away, so 1280 wins.
        // On equal distance the higher bitrate wins; on equal bitrate the earlier file stays.
        const double distance = std::abs(file.width - pixelWidth);
        const double bestDistance = std::abs(best->width - pixelWidth);
        if (distance < bestDistance || (distance == bestDistance && file.bitrate > best->bitrate)) best = &file;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::vector<std::string> VastLinearAd::trackingUrls(std::string_view event) const {
    std::vector<std::string> urls;
    for (const auto& tracking : trackingEvents) {
        // Exact, case-sensitive match on the event name.
        if (tracking.event == event) urls.push_back(tracking.url);
    }
    return urls;
}

std::variant<VastChain::FollowWrapper, VastLinearAd, AdError> VastChain::read(std::string_view document) {
    auto result = readVast(document);
    if (auto* error = std::get_if<AdError>(&result)) return std::move(*error);
    const auto& ads = std::get<std::vector<VastAd>>(result);

    bool sawInline = false;
    for (const auto& ad : ads) {
        if (ad.isWrapper) {
            // A wrapper without a web address is passed over, and the next ad is tried.
            if (!isWebAddress(ad.adTagUri)) continue;
            // The check comes before the increment. With a maximum of 5, five wrappers are
            // followed and a sixth is an error.
            if (wrapperDepth_ >= kVastMaximumWrapperDepth) {
                return loadError(AdErrorCode::wrapperLimitReached,
                                 "The ad response leads through more than " +
                                     std::to_string(kVastMaximumWrapperDepth) + " wrappers");
            }
            ++wrapperDepth_;
            append(impressions_, ad.impressions);
            append(trackingEvents_, ad.trackingEvents);
            append(clickTracking_, ad.clickTracking);
            // The first usable wrapper ends this document. Any later ads in it are ignored.
            return FollowWrapper{ad.adTagUri};
        }
        sawInline = true;
        auto mediaFile = chooseMediaFile(ad.mediaFiles, pixelWidth_);
        // An inline ad with no playable file lets the next ad in the document be tried.
        if (!mediaFile) continue;
        VastLinearAd linear;
        linear.id = ad.id;
        linear.mediaFile = std::move(*mediaFile);
        // The wrappers' addresses come first, in the order they were met, followed by the inline
        // ad's own.
        linear.impressions = impressions_;
        append(linear.impressions, ad.impressions);
        linear.trackingEvents = trackingEvents_;
        append(linear.trackingEvents, ad.trackingEvents);
        linear.clickTracking = clickTracking_;
        append(linear.clickTracking, ad.clickTracking);
        linear.clickThrough = ad.clickThrough;
        return linear;
    }
    // Inline ads that were found but had no playable file are reported separately from a document
    // with no usable ad at all.
    if (sawInline) return loadError(AdErrorCode::noSupportedMediaFile, "The ad has no video this app can play");
    return loadError(AdErrorCode::noAds, "The ad response holds no ad");
}

}  // namespace platform
