/*
 * The channel catalogue, installed once as the shared instance. It keeps the grouped list, its
 * flat list of single channels and the main, current and previous channel in state_, guarded by
 * mutex_. Readers copy values out under the lock; the flat list is a shared const vector, so
 * channelsUngroupedSnapshot hands it out without copying. setChannels and setCurrentChannel change
 * state under the lock, then queue ChannelIsSet on the main queue. Lookups by id search only the
 * flat list, so groups are never found.
 */
#include "feeds/ChannelManager.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "app/Configuration.h"
#include "app/Installed.h"
#include "app/Notifications.h"
#include "platform/foundation/DispatchQueue.h"

namespace vemora {

std::shared_ptr<ChannelManager> ChannelManager::make() { return std::make_shared<ChannelManager>(); }

void ChannelManager::install(std::shared_ptr<ChannelManager> catalogue) {
    Installed<ChannelManager>::slot().install(std::move(catalogue));
}

// Dereferences whatever the slot holds, so install must run before the first call.
ChannelManager& ChannelManager::shared() { return *Installed<ChannelManager>::slot().get(); }

std::optional<std::vector<Channel>> ChannelManager::channels() const {
    std::lock_guard lock(mutex_);
    return state_.channels;
}

std::optional<std::vector<Channel>> ChannelManager::channelsUngrouped() const {
    const auto list = channelsUngroupedSnapshot();
    if (!list) return std::nullopt;
    // A copy of the shared list, made outside the lock.
    return *list;
}

std::shared_ptr<const std::vector<Channel>> ChannelManager::channelsUngroupedSnapshot() const {
    std::lock_guard lock(mutex_);
    return state_.channelsUngrouped;
}

std::optional<Channel> ChannelManager::mainChannel() const {
    std::lock_guard lock(mutex_);
    return state_.mainChannel;
}

std::optional<Channel> ChannelManager::currentChannel() const {
    std::lock_guard lock(mutex_);
    return state_.currentChannel;
}

std::optional<Channel> ChannelManager::previousChannel() const {
    std::lock_guard lock(mutex_);
    return state_.previousChannel;
}

std::optional<Channel> ChannelManager::find(const State& state, std::int64_t id) {
    if (!state.channelsUngrouped) return std::nullopt;
    const auto& list = *state.channelsUngrouped;
    // The first channel with the id wins; later ones with the same id are never returned.
    const auto found = std::find_if(list.begin(), list.end(), [id](const Channel& channel) { return channel.id == id; });
    if (found == list.end()) return std::nullopt;
    return *found;
}

void ChannelManager::selectMain(State& state, std::int64_t id) { state.mainChannel = find(state, id); }

void ChannelManager::selectCurrent(State& state, std::int64_t id) {
    // The old current becomes previous even when the new id is not found. With current 5 and id 9
    // unknown, previous is 5 and current is nothing.
    state.previousChannel = std::move(state.currentChannel);
    state.currentChannel = find(state, id);
}

std::optional<Channel> ChannelManager::getChannel(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    return find(state_, id);
}

void ChannelManager::setCurrentChannel(std::int64_t id) {
    {
        std::lock_guard lock(mutex_);
        selectCurrent(state_, id);
    }
    // Queued after the lock is released; observers run later on the main queue and may call the
    // readers, which take mutex_ again.
    queueChannelIsSet();
}

void ChannelManager::setMainChannel(std::int64_t id) {
    std::lock_guard lock(mutex_);
    selectMain(state_, id);
}

void ChannelManager::setChannels(std::vector<Channel> channels) {
    auto flat = flatten(channels);
    const auto channelId = Configuration::channelId();
    {
        std::lock_guard lock(mutex_);
        state_.channels = std::move(channels);
        state_.channelsUngrouped = std::make_shared<const std::vector<Channel>>(std::move(flat));
        // Without a configured channel id, the lists are stored but main, current and previous
        // stay as they were and no notification is queued.
        if (!channelId) return;
        selectMain(state_, *channelId);
        // On a reload with the same id, previous becomes the old current record and current
        // becomes the newly read one.
        selectCurrent(state_, *channelId);
    }
    queueChannelIsSet();
}

std::vector<Channel> ChannelManager::flattenChannels(const std::optional<std::vector<Channel>>& source) const {
    if (source) return flatten(*source);
    // Copied under the lock, then flattened outside it.
    std::optional<std::vector<Channel>> stored;
    {
        std::lock_guard lock(mutex_);
        stored = state_.channels;
    }
    return stored ? flatten(*stored) : std::vector<Channel>{};
}

std::vector<Channel> ChannelManager::flatten(const std::vector<Channel>& source) {
    std::vector<Channel> result;
    // The names the result holds so far, groups included.
    std::unordered_set<std::string> names;
    for (const auto& channel : source) {
        // Any channel with a members list, even an empty one, is replaced by its members and never
        // added itself.
        if (channel.channels) {
            // Members join without the name test against what is already here.
            for (auto& member : flatten(*channel.channels)) {
                // Members skip the name test but their names block later channels. [A, Group{A,
                // B}, B] gives [A, A, B]: the second A comes from the group, and the top-level B
                // is dropped.
                names.insert(member.name);
                result.push_back(std::move(member));
            }
            continue;
        }
        // A channel flagged isGroup without a members list is added here and removed below, but
        // its name still blocks later channels of the same name.
        if (names.insert(channel.name).second) result.push_back(channel);
    }
    // Groups take part in the name test above, and only then leave.
    std::erase_if(result, [](const Channel& channel) { return channel.isGroup; });
    return result;
}

void ChannelManager::storeLoadedChannels(std::optional<std::vector<Channel>> channels,
                                         std::function<void(bool)> completion) {
    // Runs on the main queue; `held` keeps the catalogue alive until the block has run.
    platform::DispatchQueue::main().async(
        [this, held = weak_from_this().lock(), channels = std::move(channels),
         completion = std::move(completion)]() mutable {
            // Nothing read leaves the stored lists unchanged and reports false to the completion.
            const bool stored = channels.has_value();
            if (stored) setChannels(std::move(*channels));
            if (completion) completion(stored);
        });
}

void ChannelManager::postChannelIsSet() { post<notes::ChannelIsSet>(); }

void ChannelManager::queueChannelIsSet() {
    // The block captures nothing, since posting needs no instance.
    platform::DispatchQueue::main().async([] { postChannelIsSet(); });
}

}  // namespace vemora
