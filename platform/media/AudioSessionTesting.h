#pragma once
// Tests only: a look into the audio session's connection to its sound server (AudioSession.h).

#include <functional>

namespace platform {

// Runs `hook` on the connection's thread each time the sound server asks the session to pause for a call, before
// the session's hold of its own stream is sent (a test ends the call there: a call shorter than the hold's way
// to the server); empty for none.
void setAudioSessionBeforeHoldForTesting(std::function<void()> hook);

}  // namespace platform
