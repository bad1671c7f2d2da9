/*
 * Builds the car-mode marker feed as one KML string, joined in document order: the shared styles
 * first, then a folder of placemarks along the drive's round, one placemark outside it, a line and
 * a polygon. iconStyle and point are small text templates, and the style ids they write are the
 * ones the placemarks name through styleUrl with a leading '#'. markersFeedLine reports counts
 * kept by hand in kPoints and kSponsors rather than counted from the document, so they must change
 * together with the placemarks.
 */
#include "MarkersFeed.h"

namespace demo {

namespace {

// The places with a point, in the order the drive meets them (it starts at the south-west corner and goes north
// up Storgata), then the far-off one.
constexpr int kPoints = 6;
// Counts the placemarks drawn with a sponsor style; it is used only in the report line.
constexpr int kSponsors = 2;

std::string iconStyle(const std::string& id, const std::string& base, const std::string& icon, int heading) {
    return "  <Style id=\"" + id + "\">\n    <IconStyle>\n      <heading>" + std::to_string(heading) +
           "</heading>\n      <Icon><href>" + base + "/images/markers/" + icon +
           ".png</href></Icon>\n    </IconStyle>\n  </Style>\n";
}

// `coordinates` is KML's "longitude,latitude,altitude" text, passed through unchanged; `style` is
// a bare id, and the '#' that makes it a reference is added here.
std::string point(const std::string& name, const std::string& description, const std::string& style,
                  const std::string& coordinates) {
    return "  <Placemark>\n    <name>" + name + "</name>\n    <description>" + description +
           "</description>\n    <styleUrl>#" + style + "</styleUrl>\n    <Point><coordinates>" + coordinates +
           "</coordinates></Point>\n  </Placemark>\n";
}

}  // namespace

std::string markersFeed(const std::string& base) {
    std::string kml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
                      "<Document>\n  <name>Vemora i Vemoravik</name>\n";
    // Each id written here must match a styleUrl used by a placemark below.
    kml += iconStyle("studio", base, "studio", 0);
    kml += iconStyle("event", base, "event", 0);
    kml += iconStyle("traffic", base, "traffic", 0);
    // Sponsors: the heading marks their style; their icon is the sponsor's logo, shown in the sponsor frame.
    kml += iconStyle("sponsor-kaffebrenneriet", base, "kaffebrenneriet", 90);
    kml += iconStyle("sponsor-bakeriet", base, "bakeriet", 90);
    // The summer trail's line, plain and highlighted, and the harbour festival's area.
    kml += "  <Style id=\"trail\">\n    <LineStyle><color>ff2e8b57</color><width>4</width></LineStyle>\n  </Style>\n"
           "  <Style id=\"trail-highlight\">\n    <LineStyle><color>ff00d7ff</color><width>6</width></LineStyle>\n"
           "  </Style>\n"
           "  <StyleMap id=\"trail-map\">\n"
           "    <Pair><key>normal</key><styleUrl>#trail</styleUrl></Pair>\n"
           "    <Pair><key>highlight</key><styleUrl>#trail-highlight</styleUrl></Pair>\n"
           "  </StyleMap>\n"
           "  <Style id=\"festival\">\n    <LineStyle><color>ffc8102e</color><width>2</width></LineStyle>\n"
           "    <PolyStyle><color>4dc8102e</color></PolyStyle>\n  </Style>\n";

    // The folder holds the five placemarks of the round, in the order the drive passes them.
    kml += "  <Folder>\n  <name>Langs runden</name>\n";
    kml += point("Vemora Vemoravik", "Lokalstudioet i Storgata. Vink til morgensendingen!", "studio",
                 "10.7003,59.9040,0");
    kml += point("Kaffebrenneriet", "Sponsor: Kaffe til veien, 20 % for Vemora-lyttere.", "sponsor-kaffebrenneriet",
                 "10.7080,59.9082,0");
    kml += point("Konsert i Fjordparken", "Vemora Live i kveld kl. 19. Gratis inngang.", "event",
                 "10.7156,59.9060,0");
    kml += point("Veiarbeid i Fjordveien", "Ett felt stengt ved Torggata. Regn med kø.", "traffic",
                 "10.7160,59.9020,0");
    kml += point("Bakeriet på hjørnet", "Sponsor: Ferske boller hver morgen fra kl. 7.", "sponsor-bakeriet",
                 "10.7040,59.9002,0");
    kml += "  </Folder>\n";
    // Written after the folder closes, so it is not one of the round's places, though kPoints
    // still counts it.
    kml += point("Vemora Bergen", "Direkte fra Bryggen hver ettermiddag.", "studio", "5.3221,60.3913,0");
    // The trail names the StyleMap rather than a Style, so the viewer picks the plain or the
    // highlighted line style by state; its three points share one longitude.
    kml += "  <Placemark>\n    <name>Sommerløypa</name>\n    <description>Gå- og sykkelveien opp Kirkebakken."
           "</description>\n    <styleUrl>#trail-map</styleUrl>\n    <LineString><coordinates>10.7080,59.9040,0 "
           "10.7080,59.9060,0 10.7080,59.9080,0</coordinates></LineString>\n  </Placemark>\n";
    // The ring repeats its first corner as its last, closing the polygon as KML's LinearRing
    // requires.
    kml += "  <Placemark>\n    <name>Havnefesten</name>\n    <description>Hele havna er festplass lørdag."
           "</description>\n    <styleUrl>#festival</styleUrl>\n    <Polygon><outerBoundaryIs><LinearRing>"
           "<coordinates>10.7025,59.8975,0 10.7135,59.8975,0 10.7135,59.8992,0 10.7025,59.8992,0 "
           "10.7025,59.8975,0</coordinates></LinearRing></outerBoundaryIs></Polygon>\n  </Placemark>\n";
    kml += "</Document>\n</kml>\n";
    return kml;
}

// With kPoints 6 and kSponsors 2 this gives "markers feed: 6 places (2 sponsors), a line and an
// area".
std::string markersFeedLine() {
    return "markers feed: " + std::to_string(kPoints) + " places (" + std::to_string(kSponsors) +
           " sponsors), a line and an area";
}

}  // namespace demo
