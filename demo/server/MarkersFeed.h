#pragma once
// The demo's car-mode map markers: a KML document of places in and around Vemoravik, the demo town whose round the
// demo drive (demo/map/drive.gpx) follows, so that car mode's marker banners come up as the drive passes them.
// Studios, two sponsors framed as sponsors (their icon style has the heading 90), an event and a traffic notice
// along the round, a studio far off in Bergen, and a line and an area (which car mode shows no marker for). Every
// icon is a picture of the demo's image server under /images/markers/.

#include <string>

namespace demo {

// The document, its icon addresses on `base` ("http://127.0.0.1:<port>").
std::string markersFeed(const std::string& base);

// The line the demo writes for each load of the feed.
std::string markersFeedLine();

}  // namespace demo
