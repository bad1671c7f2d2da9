/*
 * Implements the feed reading rule over decoded JSON. Every FeedObject accessor goes through find,
 * which treats a non-object, a missing key and JSON null alike as absent, then checks the value's
 * kind. isArrayOfObjects serves both objectList and the fetcher's shape check.
 */
#include "feeds/FeedJson.h"

#include <algorithm>
#include <limits>

namespace vemora {

using platform::Json;

bool isArrayOfObjects(const Json& json) {
    // std::all_of is true for an empty range, so [] counts as an array of objects.
    return json.is_array() && std::all_of(json.begin(), json.end(), [](const Json& item) { return item.is_object(); });
}

const Json* FeedObject::find(std::string_view key) const {
    if (!json_.is_object()) return nullptr;
    const auto found = json_.find(key);
    // Treating null as missing means "x": null reads exactly like an absent "x" in every accessor.
    if (found == json_.end() || found->is_null()) return nullptr;
    return &*found;
}

std::optional<std::string> FeedObject::text(std::string_view key) const {
    const Json* value = find(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get_ref<const std::string&>();
}

std::optional<std::int64_t> FeedObject::integer(std::string_view key) const {
    const Json* value = find(key);
    if (!value) return std::nullopt;
    switch (value->type()) {
        // A boolean reads as 1 or 0, so true becomes 1.
        case Json::value_t::boolean: return value->get<bool>() ? 1 : 0;
        case Json::value_t::number_integer: return value->get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto number = value->get<std::uint64_t>();
            // Values above the int64 maximum are refused rather than wrapped. For example, 2^63
            // would otherwise turn negative.
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return static_cast<std::int64_t>(number);
        }
        case Json::value_t::number_float: {
            // Cut toward zero; -2^63 is the lowest value in range and 2^63 the first one above it.
            const double number = value->get<double>();
            constexpr double limit = 9223372036854775808.0;
            // The test is negated so that NaN, which fails every comparison, is refused too. For
            // example, 2.9 gives 2, -2.9 gives -2, and 1e19 gives nothing.
            if (!(number >= -limit && number < limit)) return std::nullopt;
            return static_cast<std::int64_t>(number);
        }
        default: return std::nullopt;
    }
}

std::optional<double> FeedObject::real(std::string_view key) const {
    const Json* value = find(key);
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    // is_number also covers the integer kinds, which get<double> converts, so very large integers
    // may lose precision.
    if (value->is_number()) return value->get<double>();
    return std::nullopt;
}

std::optional<bool> FeedObject::flag(std::string_view key) const {
    const Json* value = find(key);
    if (!value) return std::nullopt;
    switch (value->type()) {
        case Json::value_t::boolean: return value->get<bool>();
        // Any non-zero number counts as true, so 2 and -1 both read as true, and 0.0 reads as
        // false.
        case Json::value_t::number_integer: return value->get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned: return value->get<std::uint64_t>() != 0;
        case Json::value_t::number_float: return value->get<double>() != 0.0;
        default: return std::nullopt;
    }
}

const Json* FeedObject::objectList(std::string_view key) const {
    const Json* value = find(key);
    // A key whose array holds one non-object item reads as no list at all.
    return value && isArrayOfObjects(*value) ? value : nullptr;
}

const Json* FeedObject::object(std::string_view key) const {
    const Json* value = find(key);
    // An array or scalar under the key yields null here, just as a missing key does.
    return value && value->is_object() ? value : nullptr;
}

}  // namespace vemora
