#pragma once
// The live radio service: the player of the current channel's stream and its state, which other parts read to
// know whether the live stream plays.

#include <mutex>
#include <optional>

namespace vemora {

// The states of the stream player.
enum class StreamPlayerState { ready, running, playing, buffering, paused, stopped, error, disposed };

class AudioService {
public:
    // The app's one service, made on first use.
    static AudioService& shared();

    AudioService(const AudioService&) = delete;
    AudioService& operator=(const AudioService&) = delete;

    // The stream player's state; missing while there is no player (before the first start, after its release).
    std::optional<StreamPlayerState> playerState() const;
    // Set by the player's state reports; missing when the player is released.
    void setPlayerState(std::optional<StreamPlayerState> state);

    // True only when a player exists and its state is playing (buffering is not playing).
    bool isPlaying() const;

private:
    AudioService() = default;

    mutable std::mutex mutex_;
    std::optional<StreamPlayerState> playerState_;
};

}  // namespace vemora
