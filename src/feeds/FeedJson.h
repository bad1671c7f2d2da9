#pragma once
// The one reading rule for the objects of every feed:
// - keys match exactly, case included; a key counts only when its value has the expected kind, and JSON null
//   counts as missing;
// - text is read from JSON strings only: a number never becomes text, and text never becomes a number;
// - whole-number, real and flag fields take JSON numbers and booleans alike: true is 1 and false is 0, a number
//   is true when it is not 0, and a fraction read as a whole number is cut toward zero (a number beyond the
//   64-bit range does not count);
// - a list key counts only when its value is an array whose every element is an object.
// What a missing key means (a default, an absent field, a rejected object) is the record's own choice; nothing
// is ever reported.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/JSON.h"

namespace vemora {

// True for an array whose every element is an object (an empty array too).
bool isArrayOfObjects(const platform::Json& json);

// Reads the keys of one decoded feed object. It refers to the object: keep the object alive while reading.
class FeedObject {
public:
    // A value that is not an object has no keys.
    explicit FeedObject(const platform::Json& json) : json_(json) {}

    std::optional<std::string> text(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> real(std::string_view key) const;
    std::optional<bool> flag(std::string_view key) const;
    // The array at `key` when it counts as a list of objects; null otherwise.
    const platform::Json* objectList(std::string_view key) const;
    // The object at `key`; null otherwise.
    const platform::Json* object(std::string_view key) const;

private:
    // The value at `key`; null when the key is missing or its value is JSON null.
    const platform::Json* find(std::string_view key) const;

    const platform::Json& json_;
};

// Reads each object of a list with `read` (which gives the record, or nothing to leave the object out) and keeps
// the records in list order. Elements that are not objects are left out as well.
template <class Record, class Reader>
std::vector<Record> readList(const platform::Json& list, Reader&& read) {
    std::vector<Record> records;
    if (!list.is_array()) return records;
    records.reserve(list.size());
    for (const auto& item : list) {
        if (!item.is_object()) continue;
        if (std::optional<Record> record = read(item)) records.push_back(std::move(*record));
    }
    return records;
}

}  // namespace vemora
