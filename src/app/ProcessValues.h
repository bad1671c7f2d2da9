#pragma once
// Values the whole app shares that are fixed for the life of the process: the fallback colour text, the
// pixel sizes the image loader asks for (from the main screen) and the maps key (from the deployment
// settings). Each is made once, on first use, from any thread.

#include <optional>
#include <string>

namespace vemora {

// The height of the radio mini player, in points: the pages make room of this height at their bottom while it
// shows.
inline constexpr double miniPlayerHeight = 40.0;

// The colour text wherever no channel colour is available.
inline const std::string globalTintColorHex = "#000000";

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

}  // namespace vemora
