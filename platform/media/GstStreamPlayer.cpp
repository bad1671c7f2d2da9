// SKELETON (being written): the GStreamer stream player.
#include "platform/media/StreamPlayer.h"

namespace platform {

std::string_view stateName(StreamPlayerState) { return ""; }
StreamMetadata icyMetadataDictionary(std::string_view) { return {}; }
std::shared_ptr<StreamPlayer> makeGStreamerStreamPlayer() { return nullptr; }

}  // namespace platform
