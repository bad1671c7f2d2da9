#pragma once
// Values the whole app shares that are fixed for the life of the process: the fallback colour text, the
// pixel sizes the image loader asks for (from the main screen) and the maps key (from the deployment
// settings). Each is made once, on first use, from any thread. Beside them, whether a cast session is
// connected, which changes while the app runs.

#include <optional>
#include <string>

namespace vemora {

// The height of the radio mini player, in points: the pages make room of this height at their bottom while it
// shows.
inline constexpr double miniPlayerHeight = 40.0;

// "#000000": the colour text wherever no channel colour is available.
const std::string& globalTintColorHex();

// The pixel size requested for logos and small list images: logoImagePixelSize(scale) of the main screen.
int logoImagePixelSize();
// The pixel width requested for full-width artwork and list images: screenPixelWidth(width, scale) of the
// main screen.
int screenPixelWidth();

// The rules: the scale cut to a whole number, times 50; the width in points times the scale, cut to a whole
// number. A result outside 0...INT_MAX (or from a value that is no number) is held to that range (0 for no
// number).
int logoImagePixelSize(double scale);
int screenPixelWidth(double widthPoints, double scale);

// The key of the maps web services, from the deployment settings (empty when none is set): the route requests
// send it, and the application delegate hands it to car mode's map services. Never print it.
std::string mapsApiKey();
// For the tests: the next use reads the maps key from the deployment settings again, as a new run would.
void rereadMapsApiKeyForTesting();

// True while a cast session is connected (the live radio then plays nothing here); false at launch. Read and
// written from any thread.
bool isCasting();
void setIsCasting(bool value);

// The cast device the live radio was handed to, while it plays there (the top bar's hand-over sets it and posts
// "remotePlaybackDidChange"); nothing at launch. Main thread.
const std::optional<std::string>& remotePlaybackDevice();
void setRemotePlaybackDevice(std::optional<std::string> device);

}  // namespace vemora
