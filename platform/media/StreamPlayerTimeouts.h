#pragma once
// How long the live stream player waits before it calls a quiet stream buffering or failed. The defaults suit
// a radio stream; tests make them short.

#include <memory>

#include "platform/media/StreamPlayer.h"

namespace platform {

struct StreamPlayerTimeouts {
    // Until the connection is made.
    double connectSeconds = 15;
    // Without a byte from the server, before or after the response began: the stream has failed.
    double readSeconds = 15;
    // Without audio reaching the output while playing: the player buffers (and pauses until data comes back).
    double underrunSeconds = 0.6;
};

std::shared_ptr<StreamPlayer> makeGStreamerStreamPlayer(const StreamPlayerTimeouts& timeouts);

}  // namespace platform
