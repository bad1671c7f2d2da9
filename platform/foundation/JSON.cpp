#include "platform/foundation/JSON.h"

#include <limits>

namespace platform {

namespace {

// True when arrays and objects nest deeper than `limit` (brackets inside strings do not count).
bool nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::optional<Json> parseJson(std::string_view text, JsonReading reading) {
    // Readers and writers of the tree recurse once per level: a document nested without end is refused.
    if (nestsDeeperThan(text, kMaxJsonNesting)) return std::nullopt;
    Json json = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    if (reading == JsonReading::Default && !json.is_object() && !json.is_array()) return std::nullopt;
    return json;
}

std::string compactJson(const Json& json) {
    return json.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

Value jsonToValue(const Json& json) {
    switch (json.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
        case Json::value_t::binary: return Value();
        case Json::value_t::boolean: return Value(json.get<bool>());
        case Json::value_t::number_integer: return Value(static_cast<long long>(json.get<std::int64_t>()));
        case Json::value_t::number_unsigned: {
            const auto u = json.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return Value(static_cast<double>(u));
            }
            return Value(static_cast<long long>(u));
        }
        case Json::value_t::number_float: return Value(json.get<double>());
        case Json::value_t::string: return Value(json.get<std::string>());
        case Json::value_t::array: {
            Array out;
            out.reserve(json.size());
            for (const auto& item : json) out.push_back(jsonToValue(item));
            return Value(std::move(out));
        }
        case Json::value_t::object: {
            Dictionary out;
            for (const auto& [key, item] : json.items()) out.emplace(key, jsonToValue(item));
            return Value(std::move(out));
        }
    }
    return Value();
}

Json valueToJson(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null:
        case Value::Kind::Data:
        case Value::Kind::Object: return nullptr;
        case Value::Kind::Bool: return *value.asBool();
        case Value::Kind::Int: return *value.asInt();
        case Value::Kind::Double: return *value.asDouble();
        case Value::Kind::String: return *value.string();
        case Value::Kind::Array: {
            Json out = Json::array();
            for (const auto& item : *value.array()) out.push_back(valueToJson(item));
            return out;
        }
        case Value::Kind::Dictionary: {
            Json out = Json::object();
            for (const auto& [key, item] : *value.dictionary()) out[key] = valueToJson(item);
            return out;
        }
    }
    return nullptr;
}

}  // namespace platform
