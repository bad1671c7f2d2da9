/*
 * Stores car mode's destination history in the user's defaults as a keyed archive. encodePlace and
 * decodePlace map one Place to and from a record under the address, lat and long keys. savePlaces
 * archives the whole list, and loadPlaces reads it back through unarchiveList. addPlace moves an
 * address to the front and saves at once, so memory and the stored list agree after each change.
 */
#include "location/Place.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "app/DebugLog.h"
#include "app/Installed.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"

namespace vemora {

using namespace platform;

namespace {

constexpr const char* kAddressKey = "address";
constexpr const char* kLatKey = "lat";
constexpr const char* kLongKey = "long";

KeyedRecord encodePlace(const Place& place) {
    KeyedRecord record(Place::kArchiveClassName);
    record.encodeString(kAddressKey, place.address);
    record.encodeDouble(kLatKey, place.lat);
    record.encodeDouble(kLongKey, place.long_);
    return record;
}

// A place only when all three fields read.
std::optional<std::shared_ptr<Place>> decodePlace(const KeyedRecord& record) {
    auto address = record.decodeString(kAddressKey);
    const auto lat = record.decodeDouble(kLatKey);
    const auto long_ = record.decodeDouble(kLongKey);
    // One field absent or of the wrong kind rejects this record only. unarchiveList then reports
    // it through the per-item callback in loadPlaces instead of failing the whole list.
    if (!address || !lat || !long_) return std::nullopt;
    return std::make_shared<Place>(std::move(*address), *lat, *long_);
}

}  // namespace

Place::Place(std::string address, double lat, double long_) : address(std::move(address)), lat(lat), long_(long_) {}

PlaceHistory& PlaceHistory::shared() { return *Installed<PlaceHistory>::slot().get(); }

void PlaceHistory::install(std::shared_ptr<PlaceHistory> history) {
    Installed<PlaceHistory>::slot().install(std::move(history));
}

PlaceHistory::PlaceHistory(std::vector<std::shared_ptr<Place>> places) : places_(std::move(places)) {}

const std::vector<std::shared_ptr<Place>>& PlaceHistory::places() const { MAIN_THREAD_ONLY(); return places_; }

void PlaceHistory::addPlace(const std::shared_ptr<Place>& place) {
    MAIN_THREAD_ONLY();
    // A null place is ignored, leaving both the history and the store untouched.
    if (!place) return;
    // Removing matches before inserting keeps one entry per address. For example, history [B, A,
    // C] plus a new A gives [A, B, C], with the new object's coordinates replacing the old ones.
    std::erase_if(places_, [&](const std::shared_ptr<Place>& entry) { return canonicallyEqual(entry->address, place->address); });
    places_.insert(places_.begin(), place);
    savePlaces();
}

void PlaceHistory::savePlaces() const {
    MAIN_THREAD_ONLY();
    std::vector<KeyedRecord> records;
    records.reserve(places_.size());
    for (const auto& place : places_) records.push_back(encodePlace(*place));
    UserDefaults::standard().set(Place::kStoreKey, Value(archiveRecords(records)));
}

void PlaceHistory::loadPlaces(const std::function<void(bool)>& complete) {
    MAIN_THREAD_ONLY();
    const auto stored = UserDefaults::standard().value(Place::kStoreKey);
    // With nothing stored, or a stored value of another kind, the history stays as it was and
    // complete is never called.
    if (!stored || !stored->isData()) return;
    // A place that does not read (a field missing or of another kind) is left out; the places around it stay,
    // so the next stored history keeps them.
    std::vector<Error> leftOut;
    auto decoded = unarchiveList<std::shared_ptr<Place>>(
        *stored->data(), Place::kArchiveClassName, decodePlace,
        [&leftOut](std::size_t, const Error& why) { leftOut.push_back(why); });
    if (auto* error = std::get_if<Error>(&decoded)) {
        if (complete) complete(false);
        Logger::error(*error, "Could not load places");
        return;
    }
    auto* list = std::get_if<std::vector<std::shared_ptr<Place>>>(&decoded);
    if (!list) {
        if (complete) complete(false);
        return;
    }
    // The in-memory list is replaced only after the archive read as a whole. Errors for left-out
    // records are logged after complete(true) has run.
    places_ = std::move(*list);
    if (complete) complete(true);
    for (const auto& why : leftOut) Logger::error(why, "Could not load places");
}

}  // namespace vemora
