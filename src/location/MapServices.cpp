/*
 * Holds car mode's map maker, maps key and key hand-over for one run, reached through the
 * installed shared instance. makePlacesClient passes the key held at the moment of the call, so
 * the key should be provided before clients are made. Every access is checked to run on the main
 * thread.
 */
#include "location/MapServices.h"

#include <utility>

#include "app/Configuration.h"
#include "app/Installed.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/maps/HttpPlacesClient.h"

namespace vemora {

// Dereferences the installed instance, so install must have run before any call.
MapServices& MapServices::shared() { return *Installed<MapServices>::slot().get(); }

void MapServices::install(std::shared_ptr<MapServices> services) {
    Installed<MapServices>::slot().install(std::move(services));
}

MapServices::MapServices(MapMaker maker) : maker_(std::move(maker)) {}

std::shared_ptr<platform::MapSurface> MapServices::makeMap() const {
    MAIN_THREAD_ONLY();
    // An empty maker gives a null map, which the map screen takes as the plain-view case.
    return maker_ ? maker_() : nullptr;
}

void MapServices::provideApiKey(std::string key) {
    MAIN_THREAD_ONLY();
    apiKey_ = std::move(key);
}

void MapServices::setKeyHandOver(std::function<void()> handOver) {
    MAIN_THREAD_ONLY();
    keyHandOver_ = std::move(handOver);
}

void MapServices::handOverKey() const {
    MAIN_THREAD_ONLY();
    if (keyHandOver_) keyHandOver_();
}

std::shared_ptr<platform::PlacesClient> MapServices::makePlacesClient() const {
    MAIN_THREAD_ONLY();
    return std::make_shared<platform::HttpPlacesClient>(Configuration::mapsWebServicesHost(), apiKey_);
}

}  // namespace vemora
