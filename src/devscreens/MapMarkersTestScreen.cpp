/*
 * Builds a developer screen that asks the location service to load the KML markers, then lists
 * whatever markers an addMarkers notification delivers. viewDidLoad lays out a fixed header with a
 * title and a status label above a scroll view. It then registers the notification against a weak
 * reference to the screen and starts the load. Each notification calls showMarkers, which rebuilds
 * every row from scratch and rewrites the status count.
 */
#include "devscreens/MapMarkersTestScreen.h"

#include <string>

#include "location/LocationService.h"
#include "platform/maps/Marker.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Storyboard.h"

namespace vemora {

using platform::Color;
using platform::Rect;

namespace {

// Points from the top of the root view to the scroll view; the title starts at 28 and the status
// line ends at 80, both above it.
constexpr double kHeaderHeight = 88;
// Points from a row's left edge to its text labels; the icon container spans 6 to 70, leaving a
// 6-point gap.
constexpr double kIconColumn = 76;

// lines is the label's line count: 1 for titles and status, 2 for the snippet.
std::shared_ptr<platform::Label> label(Rect frame, const std::string& text, platform::Font font, Color colour,
                                       int lines) {
    auto view = std::make_shared<platform::Label>(frame);
    view->setText(text);
    view->setFont(font);
    view->setTextColor(colour);
    view->setNumberOfLines(lines);
    return view;
}

}  // namespace

void MapMarkersTestScreen::registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<MapMarkersTestScreen>(services); });
}

void MapMarkersTestScreen::viewDidLoad() {
    ViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(Color::white());
    const double width = root->bounds().width();

    root->addSubview(label({16, 28, width - 32, 30}, "Kartmarkører",
                           platform::Font::system(24, platform::FontWeight::Semibold), Color::black(), 1));
    status_ = label({16, 58, width - 32, 22}, "Laster markørene ...", platform::Font::system(14),
                    Color{0.4, 0.4, 0.4, 1}, 1);
    status_->setAccessibilityIdentifier("mapMarkersStatus");
    root->addSubview(status_);

    // The scroll view fills the root's height below the header; its content size is set only when
    // markers are shown.
    rows_ = std::make_shared<platform::ScrollView>(
        Rect{0, kHeaderHeight, width, root->bounds().height() - kHeaderHeight});
    rows_->setAccessibilityIdentifier("mapMarkers");
    root->addSubview(rows_);

    notifications_ = {Notification::of<notes::AddMarkers>([this](const notes::AddMarkers& note) {
        // A notification without a marker list leaves the rows and the status text unchanged.
        if (note.markers) showMarkers(*note.markers);
    })};
    registerNotifications(notifications_, weak_from_this());

    // As car mode's map: the location service loads the document and announces the markers once their icons
    // have loaded.
    services_->location().loadKml();
}

void MapMarkersTestScreen::showMarkers(const std::vector<std::shared_ptr<platform::Marker>>& markers) {
    // This walks a copy of the subview list, so removing rows does not change the list being
    // iterated.
    for (const auto& row : std::vector(rows_->subviews())) row->removeFromSuperview();
    const double width = rows_->bounds().width();
    double y = 0;
    // y grows by kRowHeight after each row, so row i starts at i × 72 points; after the loop y is
    // the total height, e.g. 216 for three markers.
    for (std::size_t i = 0; i < markers.size(); ++i, y += kRowHeight) {
        const auto& marker = *markers[i];
        auto row = std::make_shared<platform::View>(Rect{0, y, width, kRowHeight});
        // Even rows are light grey and odd rows white, starting with grey for row 0.
        row->setBackgroundColor(i % 2 == 0 ? Color{0.96, 0.96, 0.96, 1} : Color::white());
        row->setAccessibilityIdentifier("mapMarker" + std::to_string(i));

        // The icon column: the icon view at its own frame (its origin lies above its place, as on the map),
        // else the icon fitted into 44 points, else a dot for the map's default pin.
        auto icon = std::make_shared<platform::View>(Rect{6, 17, 64, 49});
        if (marker.iconView) {
            icon->addSubview(marker.iconView);
        } else if (marker.icon) {
            // x 10 centres the 44-point icon in the 64-point column. y -7 inside a container
            // placed at 17 puts the icon 10 to 54 points down the row.
            auto image = std::make_shared<platform::ImageView>(Rect{10, -7, 44, 44});
            image->setImage(marker.icon);
            image->setContentMode(platform::ContentMode::AspectFit);
            icon->addSubview(image);
        } else {
            // A 20-point square with a corner radius of half its side draws as a circle; x 22
            // centres it in the 64-point column.
            auto dot = std::make_shared<platform::View>(Rect{22, 5, 20, 20});
            dot->setBackgroundColor(Color{0.55, 0.55, 0.55, 1});
            dot->layer().setCornerRadius(10);
            icon->addSubview(dot);
        }
        row->addSubview(icon);

        row->addSubview(label({kIconColumn, 8, width - kIconColumn - 12, 22}, marker.title,
                              platform::Font::system(16, platform::FontWeight::Semibold), Color::black(), 1));
        row->addSubview(label({kIconColumn, 30, width - kIconColumn - 12, 36}, marker.snippet,
                              platform::Font::system(13), Color{0.3, 0.3, 0.3, 1}, 2));
        rows_->addSubview(row);
    }
    // The content height is the rows' total, so the list scrolls only when the rows need more than
    // the scroll view's height.
    rows_->setContentSize({width, y});
    // The singular is used for exactly one marker; zero or several take the plural.
    status_->setText(std::to_string(markers.size()) + (markers.size() == 1 ? " markør" : " markører") +
                     " fra kartmarkørfeeden");
}

}  // namespace vemora
