/*
 * Converts Values to and from single-member JSON objects whose one key names the kind, recursing
 * through arrays and dictionaries. encodeTaggedValue maps each Value kind to its tag.
 * decodeTaggedValue checks the tag and the payload's JSON type together, so a tag with the wrong
 * payload type is rejected. It refuses the whole value if any nested part fails.
 */
#include "platform/foundation/TaggedValue.h"

#include <cmath>
#include <limits>

#include "platform/foundation/Base64.h"
#include "platform/foundation/JSON.h"

namespace platform {

Json encodeTaggedValue(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null:
        // Object references reuse the null tag, so they decode back as a null Value and not as the
        // object.
        case Value::Kind::Object: return Json{{"null", nullptr}};
        case Value::Kind::Bool: return Json{{"bool", *value.asBool()}};
        case Value::Kind::Int: return Json{{"int", *value.asInt()}};
        case Value::Kind::Double: {
            const double d = *value.asDouble();
            // JSON numbers cannot hold NaN or infinity, so these become strings; negative infinity
            // encodes as {"double": "-inf"}.
            if (std::isnan(d)) return Json{{"double", "nan"}};
            if (std::isinf(d)) return Json{{"double", d < 0 ? "-inf" : "inf"}};
            return Json{{"double", d}};
        }
        case Value::Kind::String: return Json{{"string", *value.string()}};
        case Value::Kind::Data: return Json{{"data", encodeBase64(*value.data())}};
        case Value::Kind::Array: {
            Json items = Json::array();
            for (const auto& item : *value.array()) items.push_back(encodeTaggedValue(item));
            return Json{{"array", std::move(items)}};
        }
        case Value::Kind::Dictionary: {
            Json members = Json::object();
            for (const auto& [key, item] : *value.dictionary()) members[key] = encodeTaggedValue(item);
            return Json{{"dictionary", std::move(members)}};
        }
    }
    // Reached only for a kind value outside the cases above.
    return Json{{"null", nullptr}};
}

std::optional<Value> decodeTaggedValue(const Json& tagged) {
    // Exactly one member is required: {}, {"int": 1, "bool": true} and anything that is not an
    // object are all refused.
    if (!tagged.is_object() || tagged.size() != 1) return std::nullopt;
    const auto member = tagged.begin();
    const std::string& kind = member.key();
    const Json& payload = member.value();
    if (kind == "null" && payload.is_null()) return Value();
    if (kind == "bool" && payload.is_boolean()) return Value(payload.get<bool>());
    if (kind == "int" && payload.is_number_integer()) {
        // A number above the int64 maximum, such as 9223372036854775808, is stored as unsigned; it
        // is refused here instead of being converted.
        if (payload.is_number_unsigned() &&
            payload.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return Value(static_cast<long long>(payload.get<std::int64_t>()));
    }
    if (kind == "double") {
        // Any JSON number is accepted, integers included, so {"double": 2} gives 2.0.
        if (payload.is_number()) return Value(payload.get<double>());
        if (payload == "nan") return Value(std::numeric_limits<double>::quiet_NaN());
        if (payload == "inf") return Value(std::numeric_limits<double>::infinity());
        if (payload == "-inf") return Value(-std::numeric_limits<double>::infinity());
        return std::nullopt;
    }
    if (kind == "string" && payload.is_string()) return Value(payload.get<std::string>());
    if (kind == "data" && payload.is_string()) {
        // A payload that is not valid base64 makes the whole value unreadable.
        auto data = decodeBase64(payload.get_ref<const std::string&>());
        if (!data) return std::nullopt;
        return Value(std::move(*data));
    }
    if (kind == "array" && payload.is_array()) {
        Array items;
        // Reserving the payload's element count up front means items never reallocates while
        // filling.
        items.reserve(payload.size());
        for (const auto& item : payload) {
            auto value = decodeTaggedValue(item);
            if (!value) return std::nullopt;
            items.push_back(std::move(*value));
        }
        return Value(std::move(items));
    }
    if (kind == "dictionary" && payload.is_object()) {
        Dictionary members;
        for (const auto& [key, item] : payload.items()) {
            auto value = decodeTaggedValue(item);
            if (!value) return std::nullopt;
            members.emplace(key, std::move(*value));
        }
        return Value(std::move(members));
    }
    return std::nullopt;
}

}  // namespace platform
