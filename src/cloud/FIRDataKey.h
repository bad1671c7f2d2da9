#pragma once
// The children of the installation's cloud user record ("users"/<uid>). The raw value is the child's name.

#include <array>
#include <optional>
#include <string_view>

namespace vemora {

enum class FIRDataKey {
    // Text: the installation's messaging token.
    instanceIdToken,
    // Text: favourite channel ids in decimal, joined with ",".
    channels,
    // Text: favourite podcast ids in decimal, joined with ",".
    podcasts,
    // Text: the listener's audience ids separated by ","; written by the broadcaster's back end.
    audiences,
    // Map from an episode id text to the position (milliseconds) at which its playback stopped.
    podcastStoppedAt,
};

// Every key, in the order the record is set up.
inline constexpr std::array<FIRDataKey, 5> kAllFIRDataKeys{FIRDataKey::instanceIdToken, FIRDataKey::channels,
                                                           FIRDataKey::podcasts, FIRDataKey::audiences,
                                                           FIRDataKey::podcastStoppedAt};

constexpr std::string_view rawValue(FIRDataKey key) {
    switch (key) {
        case FIRDataKey::instanceIdToken: return "instanceIdToken";
        case FIRDataKey::channels: return "channels";
        case FIRDataKey::podcasts: return "podcasts";
        case FIRDataKey::audiences: return "audiences";
        case FIRDataKey::podcastStoppedAt: return "podcastStoppedAt";
    }
    return {};
}

// The key whose raw value is exactly `text` (case included); none for any other text.
constexpr std::optional<FIRDataKey> firDataKey(std::string_view text) {
    for (const auto key : kAllFIRDataKeys) {
        if (rawValue(key) == text) return key;
    }
    return std::nullopt;
}

}  // namespace vemora
