/*
 * Works out the process-wide image pixel sizes from the main screen and caches the maps key. Each
 * size is fixed at first use by a function-local static. The key is read under a mutex and can be
 * cleared for tests.
 */
#include "app/ProcessValues.h"

#include <climits>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

#include "app/Configuration.h"
#include "platform/ui/Screen.h"

namespace vemora {

namespace {

int wholeNumber(double value) {
    // Zero, negatives and NaN all give 0, since every comparison with NaN is false.
    if (!(value > 0)) return 0;  // also NaN
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(std::trunc(value));
}

}  // namespace

int logoImagePixelSize(double scale) {
    const int whole = wholeNumber(scale);
    // Guards the multiplication: scale 3.0 gives 150, and any whole number above INT_MAX / 50
    // clamps to INT_MAX instead of overflowing.
    return whole > INT_MAX / 50 ? INT_MAX : whole * 50;
}

int screenPixelWidth(double widthPoints, double scale) { return wholeNumber(widthPoints * scale); }

int logoImagePixelSize() {
    static const int size = logoImagePixelSize(platform::Screen::main().scale());
    return size;
}

int screenPixelWidth() {
    static const int width = [] {
        const auto& screen = platform::Screen::main();
        return screenPixelWidth(screen.bounds().width, screen.scale());
    }();
    return width;
}

namespace {
std::mutex keyMutex;
std::optional<std::string>& takenKey() {
    // Allocated once and never deleted, so the reference stays valid even during static
    // destruction.
    static auto* key = new std::optional<std::string>();
    return *key;
}
}  // namespace

std::string mapsApiKey() {
    std::lock_guard lock(keyMutex);
    auto& key = takenKey();
    // Only the first call, or the first after a test reset, reads the configuration; an empty key
    // is cached like any other.
    if (!key) key = Configuration::mapsApiKey();
    return *key;
}

void rereadMapsApiKeyForTesting() {
    std::lock_guard lock(keyMutex);
    takenKey().reset();
}

}  // namespace vemora
