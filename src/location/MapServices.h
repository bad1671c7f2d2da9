#pragma once
// Car mode's map and place services: the maker of its map (the program's map view; tests hand in a recording map)
// and the maps key, which the application delegate hands over when car mode first opens (setupGoogleMaps) and the
// place search sends with its asks. The composition makes one for the run and hands it to the screens
// (ui/ScreenServices.h). Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "platform/maps/MapSurface.h"
#include "platform/maps/PlacesClient.h"

namespace vemora {

class MapServices {
public:
    using MapMaker = std::function<std::shared_ptr<platform::MapSurface>()>;

    static MapServices& shared();
    static void install(std::shared_ptr<MapServices> services);

    // `maker` makes each map of car mode; none: the map screen has a plain view.
    explicit MapServices(MapMaker maker = {});

    // A new map from the maker; none without one.
    std::shared_ptr<platform::MapSurface> makeMap() const;

    // The maps key handed over; empty until then. Never print it.
    void provideApiKey(std::string key);
    const std::string& apiKey() const { return apiKey_; }

    // What opening car mode first runs: the application delegate's hand-over of the maps key (setupGoogleMaps),
    // set by the launch; none: nothing.
    void setKeyHandOver(std::function<void()> handOver);
    // Runs the key hand-over, when one is set.
    void handOverKey() const;

    // A new client of the places web services ("MapsWebServicesHost") that asks with the key handed over.
    std::shared_ptr<platform::PlacesClient> makePlacesClient() const;

private:
    MapMaker maker_;
    std::function<void()> keyHandOver_;
    std::string apiKey_;
};

}  // namespace vemora
