#pragma once
// The channel catalogue: the channel tree of the last stored channels feed, the flat list of playable channels
// made from it, and the main, current and previous channel.
//
// Threads: the state sits under a mutex and every accessor hands out a copy, so any thread reads a consistent
// snapshot. A stored list changes the tree, the flat list and the chosen channels in one step. A list that
// arrives from the channels fetch (on the network session's queue) is stored on the main queue, where the
// screens read the catalogue: storeLoadedChannels() queues the store, the choice of the main and current
// channel and the caller's completion there, in that order.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "feeds/Channel.h"

namespace vemora {

class ChannelManager : public std::enable_shared_from_this<ChannelManager> {
public:
    // notes::ChannelIsSet is posted on the main queue after every setCurrentChannel(), with no sender and no user
    // information.

    // The catalogue the composition installed (see composition/AppServices.h); a use before one is installed stops the program.
    static ChannelManager& shared();
    static void install(std::shared_ptr<ChannelManager> catalogue);
    // An empty catalogue.
    static std::shared_ptr<ChannelManager> make();

    // An empty catalogue (the app uses shared(); tests make their own). One not held by a shared_ptr must
    // outlive the work that storeLoadedChannels() queues; one that is, is held by that work.
    ChannelManager() = default;
    ChannelManager(const ChannelManager&) = delete;
    ChannelManager& operator=(const ChannelManager&) = delete;

    // The tree as the feed gave it; absent until a list is stored.
    std::optional<std::vector<Channel>> channels() const;
    // The playable channels of the tree, depth first; absent until a list is stored.
    std::optional<std::vector<Channel>> channelsUngrouped() const;
    // The same list without a copy: the stored list itself, which a later store replaces and never changes; null
    // until a list is stored.
    std::shared_ptr<const std::vector<Channel>> channelsUngroupedSnapshot() const;
    // The channel the bundle's "ChannelId" names, when the stored feed has it.
    std::optional<Channel> mainChannel() const;
    // The channel the app is on.
    std::optional<Channel> currentChannel() const;
    // The channel that was current before the last setCurrentChannel().
    std::optional<Channel> previousChannel() const;

    // The first playable channel with `id`, or nothing.
    std::optional<Channel> getChannel(std::int64_t id) const;
    // Moves the current channel into the previous one and makes the first playable channel with `id` current
    // (none when no channel has it), then queues postChannelIsSet() on the main queue. Posts on every call.
    void setCurrentChannel(std::int64_t id);
    // Makes the first playable channel with `id` the main channel (none when no channel has it). Posts nothing.
    void setMainChannel(std::int64_t id);

    // Stores a new tree and makes its flat list; when the bundle names a channel, that channel becomes the main
    // channel and then the current one, as setMainChannel() and setCurrentChannel() do. Without a bundle
    // channel the chosen channels stay and nothing is posted.
    void setChannels(std::vector<Channel> channels);

    // The playable channels of `source` (of the stored tree when absent; empty when there is none either):
    // the leaves (entries without a member list) in depth-first order, where a leaf whose name is already in
    // the same list's result is dropped (member lists are added without that test), then every entry marked
    // as a group is removed.
    std::vector<Channel> flattenChannels(const std::optional<std::vector<Channel>>& source = std::nullopt) const;

    // The channels fetch's completion. A list is stored with setChannels() and the completion gets true; nothing
    // (an unchanged or unreadable feed) changes nothing and the completion gets false. Either way the work runs
    // on the main queue, in arrival order, so the caller always hears there.
    void storeLoadedChannels(std::optional<std::vector<Channel>> channels, std::function<void(bool)> completion);

    // Posts "ChannelIsSetNotification" on the app's notification centre, with no sender and no user information.
    static void postChannelIsSet();

    // The body text of the last channels feed read into channels; a fetch skips it when it comes again unchanged.
    // Empty at first; read and written only on the shared session's callback queue.
    const std::shared_ptr<LastFeedText>& lastFeedText() const { return lastFeedText_; }

private:
    struct State {
        std::optional<std::vector<Channel>> channels;
        std::shared_ptr<const std::vector<Channel>> channelsUngrouped;
        std::optional<Channel> mainChannel;
        std::optional<Channel> currentChannel;
        std::optional<Channel> previousChannel;
    };

    static std::vector<Channel> flatten(const std::vector<Channel>& source);
    static std::optional<Channel> find(const State& state, std::int64_t id);
    static void selectMain(State& state, std::int64_t id);
    static void selectCurrent(State& state, std::int64_t id);
    static void queueChannelIsSet();

    mutable std::mutex mutex_;
    State state_;
    const std::shared_ptr<LastFeedText> lastFeedText_ = std::make_shared<LastFeedText>();
};

}  // namespace vemora
