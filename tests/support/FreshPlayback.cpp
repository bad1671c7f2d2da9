/*
 * Each function builds a new service and installs it over the current one. The radio and the clip
 * service are made from the installed playback coordinator, and each platform function returns the
 * shared instance after installing it.
 */
#include "support/FreshPlayback.h"

#include "playback/AudioClipService.h"
#include "playback/AudioService.h"
#include "playback/PlaybackCoordinator.h"

namespace testing_support {

void freshRadio() {
    // The old service is destroyed before the new one is installed, so its stream player ends
    // before it is replaced.
    vemora::AudioService::shared().destroy();
    vemora::AudioService::install(vemora::AudioService::make(vemora::PlaybackCoordinator::installed()));
}

void freshClipService() {
    // The clip player is cleared before the new clip service is installed.
    vemora::setAudioClipPlayer(nullptr);
    vemora::AudioClipService::install(vemora::AudioClipService::make(vemora::PlaybackCoordinator::installed()));
}

}  // namespace testing_support

namespace testing_support {

platform::AudioSession& freshAudioSession(platform::AudioSession::Backend backend) {
    platform::AudioSession::install(platform::AudioSession::make(backend));
    return platform::AudioSession::shared();
}

platform::NowPlayingInfoCenter& freshNowPlayingInfoCenter() {
    platform::NowPlayingInfoCenter::install(platform::NowPlayingInfoCenter::make());
    return platform::NowPlayingInfoCenter::defaultCenter();
}

platform::RemoteCommandCenter& freshRemoteCommandCenter() {
    platform::RemoteCommandCenter::install(platform::RemoteCommandCenter::make());
    return platform::RemoteCommandCenter::shared();
}

}  // namespace testing_support
