#pragma once
// One destination of car mode, and the destination history: the places driven to, most recently used first,
// one entry per address, kept in the user's defaults under "places" as a keyed archive of records of class
// "_TtC7Soleria5Place" with the fields "address" (text), "lat" and "long" (doubles).
//
// Addresses are compared as a reader sees them: letter case and blanks count, but a letter written with a
// combining mark equals the composed letter (platform::canonicallyEqual).

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vemora {

class Place {
public:
    static constexpr const char* kStoreKey = "places";
    static constexpr const char* kArchiveClassName = "_TtC7Soleria5Place";

    Place(std::string address, double lat, double long_);

    std::string address;
    double lat = 0;
    double long_ = 0;  // `long` is a keyword of C++; the archive's key stays "long"
};

// The destination history of the run: made by the composition, empty until it is first loaded, and handed to car
// mode (ui/ScreenServices.h), which loads it each time its selection panel opens. Every change is stored at once,
// so after the first load the list and the stored one are the same. Main thread only.
class PlaceHistory {
public:
    static PlaceHistory& shared();
    static void install(std::shared_ptr<PlaceHistory> history);

    // A history holding `places` in memory, with nothing stored.
    explicit PlaceHistory(std::vector<std::shared_ptr<Place>> places = {});

    // Most recently used first.
    const std::vector<std::shared_ptr<Place>>& places() const;

    // Removes every entry with the same address, puts `place` first and stores the history.
    void addPlace(const std::shared_ptr<Place>& place);
    // Replaces the history with the stored one, on the calling thread, before it returns. No stored value, or one
    // that is no data: returns without calling `complete`. Bytes that are no archive: complete(false), then the
    // error printed; the history unchanged. An archive of nothing or with a record of another class:
    // complete(false) alone. Otherwise the history becomes the stored list and complete(true); a place record
    // with a field missing or of another kind is left out of it (the others kept) and its error printed after.
    void loadPlaces(const std::function<void(bool)>& complete);
    // Stores the whole history under Place::kStoreKey, replacing the value there.
    void savePlaces() const;

private:
    std::vector<std::shared_ptr<Place>> places_;
};

}  // namespace vemora
