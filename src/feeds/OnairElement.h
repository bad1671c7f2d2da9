#pragma once
// What is on air now on the channel being played (a song, a programme, the channel's own name, the podcast
// episode playing), and the owner of the two on-air elements: the current one and the one before the last change
// of item.
//
// Fields are plain members named without a leading underscore (`title` is the element's title, `copyCode`
// its copy code...). Every field may be missing.
//
// The composition makes the one owner, `OnairElements`, and installs it; setAsCurrent() and the readers below
// reach the installed owner (a change before the composition installed one stops the program; a read finds
// nothing). Elements are built on several threads (the stream player's thread, the network queue, the main queue)
// and read on others, so the owner keeps immutable values: setAsCurrent() stores a copy of the element as it is
// at that moment, and readers get a shared reference to that copy. Changing the builder's element afterwards
// changes nothing current. The one exception is the artwork: it is loaded after the element is published and set
// on the published element itself (setImage), where every holder of that element sees it. Every change of the
// pair (the comparison and both assignments of setAsCurrent(), and clearing) is one step with respect to every
// reader and writer.
//
// The screens read the owner through their services; the free readers below are for the services.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/Image.h"

namespace vemora {

class OnairElement {
public:
    // A new element with every field missing.
    OnairElement() = default;

    // The item's content id from the on-air metadata.
    std::optional<std::int64_t> id;
    // The item's title; for a channel without on-air metadata, the channel's name.
    std::optional<std::string> title;
    // The line under the title.
    std::optional<std::string> subtitle;
    // Address of the item's artwork.
    std::optional<std::string> imageUrl;
    // The item's own link.
    std::optional<std::string> metadataUrl;
    // Address of the item's sponsor feed.
    std::optional<std::string> sponsorUrl;
    // With the title, tells one item on air from another.
    std::optional<std::string> copyCode;
    // The item's music id from the on-air metadata.
    std::optional<std::string> musicId;
    // The item's kind, for example "music".
    std::optional<std::string> type;
    // The channel whose live stream carried the element here (its in-band metadata, or its name while it plays);
    // missing for the on-air request's element, a news clip and an episode. Only such an element can have been
    // heard on a channel.
    std::optional<std::int64_t> channelId;
    // The podcast episode the element names while that episode is loaded (its player's element); missing for
    // every other element.
    std::optional<std::int64_t> episodeId;

    // The artwork once loaded; missing until then. Safe from any thread, also on a published element.
    std::shared_ptr<const platform::Image> image() const;
    void setImage(std::shared_ptr<const platform::Image> image) const;

    // Makes this element the installed owner's current one (OnairElements::setAsCurrent).
    bool setAsCurrent() const;

private:
    // The artwork behind an atomic reference; a copy takes the artwork as it is at that moment.
    class ImageSlot {
    public:
        ImageSlot() = default;
        ImageSlot(const ImageSlot& other) : image_(other.image_.load()) {}
        ImageSlot& operator=(const ImageSlot& other) {
            image_.store(other.image_.load());
            return *this;
        }
        std::shared_ptr<const platform::Image> load() const { return image_.load(); }
        void store(std::shared_ptr<const platform::Image> image) { image_.store(std::move(image)); }

    private:
        std::atomic<std::shared_ptr<const platform::Image>> image_;
    };

    mutable ImageSlot image_;
};

using OnairElementRef = std::shared_ptr<const OnairElement>;

// Both taken in one step, as they stood together at one moment.
struct OnairElementPair {
    OnairElementRef current;
    OnairElementRef previous;
};

// The current and the previous on-air element of the process. Both start missing. Safe from any thread.
class OnairElements {
public:
    OnairElements() = default;
    OnairElements(const OnairElements&) = delete;
    OnairElements& operator=(const OnairElements&) = delete;

    static void install(std::shared_ptr<OnairElements> elements);

    // Makes a copy of `element` the current one. The old current element moves to the previous one only when the
    // item on air has changed: when the titles differ or, with equal titles, the copy codes differ (a missing
    // value equals only a missing one; texts are compared exactly). Otherwise the previous one stays. Called
    // with the element that is current already, it changes nothing. Returns whether the item changed (the old
    // current element, if any, became the previous one). The element that becomes the previous one lets go of its
    // artwork (artwork set on it later is still kept).
    bool setAsCurrent(const OnairElement& element);

    OnairElementRef current() const;
    OnairElementRef previous() const;
    OnairElementPair both() const;

    // Sets both to missing in one step, the current one first, and drops the shown channel's item.
    void clear();

    // The on-air item of the channel shown while an episode or a clip plays (the on-air request's answer then):
    // the radio page shows it, while the current element stays what plays, for the mini player and the media
    // panel. Missing otherwise: making any element current, and clearing, drop it.
    void setShownChannelItem(OnairElementRef item);
    OnairElementRef shownChannelItem() const;
    // What the radio page shows: the shown channel's item when there is one, else the current element.
    OnairElementRef forRadioPage() const;

private:
    mutable std::mutex mutex_;
    OnairElementRef current_;
    OnairElementRef previous_;
    OnairElementRef shownChannelItem_;
};

// The installed owner's elements (null also when no owner is installed).
// The element on air now, or null.
OnairElementRef currentOnairElement();
// The element that was current before the last change of item, or null.
OnairElementRef previousOnairElement();
// Both taken in one step, as they stood together at one moment.
OnairElementPair onairElements();

// Sets both to missing in one step, the current one first (when the live radio stops, when nothing plays
// after a reset, when a podcast starts).
void clearOnairElements();
// The installed owner's shown channel's item (see OnairElements::setShownChannelItem).
void setShownChannelItem(OnairElementRef item);
OnairElementRef shownChannelItem();

}  // namespace vemora
