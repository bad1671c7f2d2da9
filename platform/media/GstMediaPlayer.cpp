// SKELETON (being written): the playbin media player and the audio sink.
#include "platform/media/AudioSink.h"
#include "platform/media/MediaPlayer.h"

namespace platform {

std::shared_ptr<MediaPlayer> makeGStreamerMediaPlayer(const URL&) { return nullptr; }
std::string audioSinkDescription() { return "fakesink sync=true"; }
bool ensureGStreamer() { return false; }

}  // namespace platform
