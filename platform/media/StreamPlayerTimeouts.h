#pragma once
// How long the live stream player waits before it calls a quiet stream buffering or failed, and how it reopens
// a stream that dropped after it played. The defaults suit a radio stream; tests make them short.

#include <memory>
#include <vector>

#include "platform/media/StreamPlayer.h"

namespace platform {

struct StreamPlayerTimeouts {
    // Until the connection is made.
    double connectSeconds = 15;
    // Without a byte from the server, before or after the response began: the stream has failed.
    double readSeconds = 15;
    // Without audio reaching the output while playing: the player buffers (and pauses until data comes back).
    double underrunSeconds = 0.6;
    // A stream that played and then ended, dropped or stalled is opened again after each of these waits in turn
    // (a broadcaster that restarts is back within seconds): the audio still queued plays on, then the player
    // buffers until a reopening brings audio. A reopening that fails waits for the next one; once all have
    // failed the stream has failed. Empty: a drop fails the stream at once. About 20 s in all, and never two
    // reopenings less than half a second apart.
    std::vector<double> reopenDelays = {0.5, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2};
    // A reopened stream whose audio has come this long has recovered: a later drop has all the reopenings again.
    double recoveredSeconds = 10;
};

std::shared_ptr<StreamPlayer> makeGStreamerStreamPlayer(const StreamPlayerTimeouts& timeouts);

}  // namespace platform
