/*
 * Wraps the platform location manager as the app's shared location service. It holds the latest
 * fix under a mutex, takes one fix per start of updates outside car mode, clears that fix a delay
 * after updates stop, and posts location and heading changes on the main queue. It also turns KML
 * documents into map markers. Each document's styles become marker style entries, their icons are
 * fetched one after another in a chain, and once the chain ends the placemarks with points become
 * markers that are posted. A generation counter, raised on reset, lets a running chain see that
 * its entries are gone.
 */
#include "location/LocationService.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "app/AppState.h"
#include "app/Installed.h"
#include "app/Notifications.h"
#include "feeds/AppSettings.h"
#include "location/KMLDocument.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "telemetry/AmazonLogManager.h"

namespace vemora {

using platform::AuthorizationStatus;
using platform::DispatchQueue;

// The manager reaches the service only through this object, which start sets as its delegate.
struct LocationService::Delegate : platform::LocationManagerDelegate {
    explicit Delegate(LocationService* service) : service(service) {}
    void locationManagerDidUpdateLocations(platform::LocationManager&,
                                           const std::vector<platform::Location>& locations) override {
        service->didUpdateLocations(locations);
    }
    void locationManagerDidUpdateHeading(platform::LocationManager&, const platform::Heading& heading) override {
        service->didUpdateHeading(heading);
    }
    void locationManagerDidChangeAuthorization(platform::LocationManager&, AuthorizationStatus status) override {
        service->didChangeAuthorization(status);
    }
    void locationManagerDidFailWithError(platform::LocationManager&, const platform::Error& error) override {
        service->didFail(error);
    }
    LocationService* service;
};

// This dereferences the slot's pointer, so a service must be installed first.
// existingCurrentLocation uses find instead and gives nothing when no service is installed.
LocationService& LocationService::shared() { return *Installed<LocationService>::slot().get(); }

void LocationService::install(std::shared_ptr<LocationService> service) {
    Installed<LocationService>::slot().install(std::move(service));
}

// The service has to live in a shared_ptr, because its timers and queued blocks capture
// weak_from_this and do nothing once it is gone.
std::shared_ptr<LocationService> LocationService::make(std::shared_ptr<platform::LocationManager> manager) {
    return std::shared_ptr<LocationService>(new LocationService(std::move(manager)));
}

LocationService::LocationService(std::shared_ptr<platform::LocationManager> manager)
    : locationManager_(std::move(manager)), delegate_(std::make_shared<Delegate>(this)) {}

// This cancels a pending clearing and stops location updates. Heading updates are left running.
LocationService::~LocationService() {
    platform::stopTimer(clearingTimer_);
    locationManager_->stopUpdatingLocation();
}

void LocationService::start() {
    MAIN_THREAD_ONLY();
    // Only the first call does anything. Setting the delegate before requesting authorisation lets
    // a later grant reach didChangeAuthorization, which then starts location updates; if
    // authorisation is already given, they start here instead.
    if (started_) return;
    started_ = true;
    locationManager_->setDelegate(delegate_);
    locationManager_->setDesiredAccuracy(platform::kLocationAccuracyBestForNavigation);
    locationManager_->setDistanceFilter(platform::kDistanceFilterNone);
    locationManager_->requestWhenInUseAuthorization();
    setHeadingOrientation();
    // Heading updates run whatever the authorisation, and the service never stops them.
    if (locationManager_->headingAvailable()) locationManager_->startUpdatingHeading();
    if (isAuthorized()) locationManager_->startUpdatingLocation();
}

// This is for callers that must not assume a service is installed. It gives nothing when none is,
// and the held fix otherwise.
std::optional<platform::Location> LocationService::existingCurrentLocation() {
    const auto service = Installed<LocationService>::slot().find();
    if (!service) return std::nullopt;
    return service->currentLocation();
}

std::optional<platform::Location> LocationService::currentLocation() const {
    // The fix is read under the mutex, so a caller on any thread gets a whole copy.
    std::lock_guard lock(mutex_);
    return currentLocation_;
}

void LocationService::setCurrentLocation(std::optional<platform::Location> location) {
    std::lock_guard lock(mutex_);
    currentLocation_ = location;
}

bool LocationService::isAuthorized() const {
    // Any status other than when-in-use counts as not authorised.
    return locationManager_->authorizationStatus() == AuthorizationStatus::AuthorizedWhenInUse;
}

void LocationService::startUpdatingLocation() {
    MAIN_THREAD_ONLY();
    if (!isAuthorized()) return;
    // A pending clearing is cancelled so that the held fix is not dropped while a new one is
    // awaited.
    platform::stopTimer(clearingTimer_);
    // The held fix stays until the next one replaces it; outside car mode that one is taken, and stops the
    // updates again.
    if (!AppState::shared().carmodeIsActive()) locationHasChanged_ = false;
    locationManager_->startUpdatingLocation();
}

void LocationService::stopUpdatingLocation() {
    MAIN_THREAD_ONLY();
    // In car mode the manager keeps running so fixes keep arriving. In either mode the held fix is
    // cleared kClearingDelay after this call, unless a new fix or a start cancels the timer first.
    if (!AppState::shared().carmodeIsActive()) locationManager_->stopUpdatingLocation();
    scheduleClearing();
}

void LocationService::scheduleClearing() {
    // Any earlier timer is replaced, so only the latest stop counts. The callback clears only if
    // the service still exists.
    platform::stopTimer(clearingTimer_);
    clearingTimer_ = platform::Timer::scheduledTimer(kClearingDelay, std::weak_ptr<void>(weak_from_this()), false,
                                                     [weak = weak_from_this()](platform::Timer&) {
                                                         if (const auto self = weak.lock()) self->clear();
                                                     });
}

void LocationService::clear() {
    MAIN_THREAD_ONLY();
    setCurrentLocation(std::nullopt);
    // Resetting the flag lets the next fix outside car mode be taken again.
    locationHasChanged_ = false;
}

void LocationService::setHeadingFilter(double degrees) { locationManager_->setHeadingFilter(degrees); }

void LocationService::setHeadingOrientation() {
    // The two enumerations share their numbering.
    locationManager_->setHeadingOrientation(
        static_cast<platform::HeadingOrientation>(static_cast<int>(platform::Device::orientation())));
}

void LocationService::didUpdateLocations(const std::vector<platform::Location>& locations) {
    MAIN_THREAD_ONLY();
    // Only the first fix of a batch is used. Outside car mode, locationHasChanged_ stays true
    // after that fix until startUpdatingLocation or clear resets it, so later fixes are dropped;
    // the stopUpdatingLocation call at the end also stops the manager. In car mode every fix is
    // kept, and each one restarts the clearing timer.
    if (locations.empty()) return;
    const platform::Location location = locations.front();
    if (!AppState::shared().carmodeIsActive() && locationHasChanged_) return;
    platform::stopTimer(clearingTimer_);
    locationHasChanged_ = true;
    setCurrentLocation(location);
    AmazonLogManager::logLocation(LogMode::location);
    // Whether the ad waits is read at the time of the fix, not when the queued block runs.
    const bool adWaits = AppState::shared().adWaitsForLocation();
    // The notes are posted on a later main-queue turn, after this callback and the stop below have
    // finished. Nothing is posted if the service is gone by then.
    DispatchQueue::main().async([weak = weak_from_this(), location, adWaits] {
        const auto self = weak.lock();
        if (!self) return;
        post(notes::LocationDidChange{.location = location}, self.get());
        if (adWaits) post<notes::PrepareInterstitial>();
    });
    stopUpdatingLocation();
}

void LocationService::didUpdateHeading(const platform::Heading& heading) {
    MAIN_THREAD_ONLY();
    // Outside car mode headings are dropped, even though the manager keeps delivering them.
    if (!AppState::shared().carmodeIsActive()) return;
    currentHeading = heading;
    DispatchQueue::main().async([weak = weak_from_this(), heading] {
        if (const auto self = weak.lock()) post(notes::HeadingDidChange{.heading = heading}, self.get());
    });
}

void LocationService::didChangeAuthorization(AuthorizationStatus status) {
    MAIN_THREAD_ONLY();
    // Other statuses neither stop updates nor clear the held fix here.
    if (status == AuthorizationStatus::AuthorizedWhenInUse) startUpdatingLocation();
}

void LocationService::didFail(const platform::Error&) {
    MAIN_THREAD_ONLY();
    // A failure ends updates as a fix would, including the delayed clearing of the held fix.
    stopUpdatingLocation();
}

// ----- The map markers

void LocationService::loadKml() {
    MAIN_THREAD_ONLY();
    const auto url = platform::URL::make(address(FeedEntryPoints::MapMarkers));
    // Without a URL nothing is loaded and no callback runs.
    if (!url) return;
    KMLDocument::load(*url, true, [weak = weak_from_this()](std::shared_ptr<KMLDocument> document) {
        if (const auto self = weak.lock()) self->processKmlDocument(document);
    });
}

void LocationService::processKmlDocument(const std::shared_ptr<KMLDocument>& document) {
    MAIN_THREAD_ONLY();
    // A document with no placemarks or no styles leaves the style lists and the markers as they
    // were.
    if (!document || document->placemarks.empty() || document->styles.empty()) return;
    // This document's chain covers only the entries it appends, so that another document's chain running at
    // the same time never writes them.
    const std::size_t first = kmlStyles.size();
    for (const auto& [id, style] : document->styles) {
        // Each style id becomes an entry with no icon URL and heading 0.0 unless the style has an
        // icon style. Entries are appended, so ids from earlier documents stay in the list.
        KmlMarkerStyle entry{.name = id, .iconUrl = "", .heading = 0.0};
        if (style && style->iconStyle) {
            entry.heading = style->iconStyle->heading;
            if (const auto& icon = style->iconStyle->icon; icon && icon->href) entry.iconUrl = *icon->href;
        }
        kmlStyles.push_back(std::move(entry));
    }
    // The icon list grows to match the entries, with empty slots until the new icons arrive.
    kmlStyleIcons.resize(kmlStyles.size());
    // The placemarks are copied into the completion. Markers are therefore built from this
    // document once the chain ends, even if a reset cut the chain short.
    loadStyleIcons(first, kmlStyles.size(), markerStylesGeneration_,
                   [weak = weak_from_this(), placemarks = document->placemarks] {
                       if (const auto self = weak.lock()) self->buildMapMarkers(placemarks);
                   });
}

void LocationService::loadStyleIcon(std::size_t index, std::function<void()> completion) {
    MAIN_THREAD_ONLY();
    // This runs the chain from `index` to the current end of the list under the current
    // generation.
    loadStyleIcons(index, kmlStyles.size(), markerStylesGeneration_, std::move(completion));
}

void LocationService::loadStyleIcons(std::size_t index, std::size_t end, std::uint64_t generation,
                                     std::function<void()> completion) {
    MAIN_THREAD_ONLY();
    // The chain ends at its last entry, and at once when a reset emptied the lists since it began.
    if (generation != markerStylesGeneration_ || index >= end || index >= kmlStyles.size()) {
        if (completion) completion();
        return;
    }
    const std::string iconUrl = kmlStyles[index].iconUrl;
    // A cached icon moves the chain on at once, with no wait.
    if (auto cached = markerIconLoader_.cached ? markerIconLoader_.cached(iconUrl) : nullptr) {
        styleIconLoaded(index, end, generation, std::move(cached), std::move(completion));
        return;
    }
    if (!markerIconLoader_.load) {
        // Without a loader the entry's icon stays empty and the chain goes on.
        styleIconLoaded(index, end, generation, nullptr, std::move(completion));
        return;
    }
    // The chain moves on with the icon or at the end of the wait, whichever comes first; the other then does
    // nothing. Both are taken on the main queue (the image loader reports failures on the session's).
    auto movedOn = std::make_shared<bool>(false);
    auto moveOn = [weak = weak_from_this(), index, end, generation, completion = std::move(completion),
                   movedOn](std::shared_ptr<const platform::Image> icon) {
        // exchange returns the old flag. The first caller sets it and goes on; the second sees
        // true and returns.
        if (std::exchange(*movedOn, true)) return;
        if (const auto self = weak.lock()) self->styleIconLoaded(index, end, generation, std::move(icon), completion);
    };
    // Whatever happens to the load, the chain moves on at most kMarkerIconWait later, with no
    // icon.
    DispatchQueue::main().asyncAfter(kMarkerIconWait, [moveOn] { moveOn(nullptr); });
    markerIconLoader_.load(iconUrl, [moveOn](std::shared_ptr<const platform::Image> icon) {
        if (DispatchQueue::main().isCurrent()) {
            moveOn(std::move(icon));
        } else {
            DispatchQueue::main().async([moveOn, icon = std::move(icon)] { moveOn(icon); });
        }
    });
}

void LocationService::styleIconLoaded(std::size_t index, std::size_t end, std::uint64_t generation,
                                      std::shared_ptr<const platform::Image> icon, std::function<void()> completion) {
    MAIN_THREAD_ONLY();
    // A result for an emptied or reset list is dropped, but the chain still steps to index + 1,
    // where the generation test ends it.
    if (generation == markerStylesGeneration_ && index < kmlStyleIcons.size()) kmlStyleIcons[index] = std::move(icon);
    loadStyleIcons(index + 1, end, generation, std::move(completion));
}

void LocationService::buildMapMarkers(const std::vector<std::shared_ptr<KMLPlacemark>>& placemarks) {
    MAIN_THREAD_ONLY();
    std::vector<std::shared_ptr<platform::Marker>> markers;
    for (const auto& placemark : placemarks) {
        // Placemarks without a point give no marker.
        if (!placemark || !placemark->point) continue;
        auto marker = std::make_shared<platform::Marker>();
        marker->position = placemark->point->coordinates;
        // A placemark without a style reference looks up no style (not even one whose id is empty).
        if (placemark->hasStyleReference) {
            const std::string& styleName = placemark->styleUrl;
            // plain is true when any entry with this name has heading 0.0. When names repeat, that
            // need not be the entry found below.
            const bool plain = std::ranges::any_of(kmlStyles, [&](const KmlMarkerStyle& entry) {
                return entry.name == styleName && entry.heading == 0.0;
            });
            const auto entry = std::ranges::find(kmlStyles, styleName, &KmlMarkerStyle::name);
            const auto position = static_cast<std::size_t>(std::distance(kmlStyles.begin(), entry));
            // For example, a style URL naming an entry with a loaded icon and heading 90 gives
            // that icon inside a sponsor view. With heading 0.0 it gives the bare icon, and with
            // no icon loaded the marker keeps its defaults.
            if (entry != kmlStyles.end() && position < kmlStyleIcons.size() && kmlStyleIcons[position]) {
                marker->icon = kmlStyleIcons[position];
                if (!plain) marker->iconView = makeSponsorMarkerView(marker->icon);
            }
        }
        marker->title = placemark->name;
        marker->snippet = placemark->description;
        markers.push_back(std::move(marker));
    }
    // The new markers replace the old list whole.
    mapMarkers = std::move(markers);
    postMarkers();
}

void LocationService::postMarkers() {
    MAIN_THREAD_ONLY();
    // The whole current list is posted each time, so calling this again resends every marker.
    post(notes::AddMarkers{.markers = mapMarkers});
}

void LocationService::resetMarkerStyles() {
    MAIN_THREAD_ONLY();
    kmlStyles.clear();
    kmlStyleIcons.clear();
    // Raising the generation ends any running icon chain at its next step and keeps its late
    // results from being stored.
    ++markerStylesGeneration_;
}

std::shared_ptr<platform::View> makeSponsorMarkerView(std::shared_ptr<const platform::Image> image) {
    // This builds a 63 by 49 view, shifted 6 up, holding the sponsor marker image. Inset at (7, 5)
    // sits the logo, fitted into 48 by 29 with its aspect ratio kept.
    auto view = std::make_shared<platform::View>(platform::Rect{0.0, -6.0, 63.0, 49.0});
    view->setBackgroundColor(platform::Color::clear());
    view->addSubview(std::make_shared<platform::ImageView>(platform::Image::named("cmSponsorMarker")));
    auto holder = std::make_shared<platform::View>(platform::Rect{7.0, 5.0, 48.0, 29.0});
    holder->setBackgroundColor(platform::Color::clear());
    auto logo = std::make_shared<platform::ImageView>(platform::Rect{0.0, 0.0, 48.0, 29.0});
    logo->setImage(std::move(image));
    logo->setContentMode(platform::ContentMode::AspectFit);
    holder->addSubview(logo);
    view->addSubview(holder);
    return view;
}

}  // namespace vemora
