#pragma once
// Fresh playback services within one test, for the cases of a table that each need their own, and for the
// platform's media services a test scripts (every test starts with fresh ones, see AppServicesFixture.h). The
// new service is installed in place of the old one; what the old one played is let go first, so nothing it
// started plays on. A reference to the old one must not be used afterwards: each function returns the new one.

#include "platform/media/AudioSession.h"
#include "platform/media/NowPlayingInfoCenter.h"

namespace testing_support {

// A live radio without a player, address or session, its counts at 0 and 3, made as the composition makes it
// (handed the installed coordinator); the old one's stream player is destroyed.
void freshRadio();
// A clip service with every clip value missing, made as the composition makes it; the old one's player is
// dropped as it stands.
void freshClipService();

// An inactive session without a category, at volume 1, observed by nobody; scripted unless the test asks for
// the sound server. The old one is disconnected.
platform::AudioSession& freshAudioSession(
    platform::AudioSession::Backend backend = platform::AudioSession::Backend::scripted);
// An empty, stopped now-playing centre that exports nothing; the old one stops exporting.
platform::NowPlayingInfoCenter& freshNowPlayingInfoCenter();
// A remote-command centre without a handler that does not receive.
platform::RemoteCommandCenter& freshRemoteCommandCenter();

}  // namespace testing_support
