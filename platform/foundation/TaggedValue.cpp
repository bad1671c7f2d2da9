#include "platform/foundation/TaggedValue.h"

#include <cmath>
#include <limits>

namespace platform {

namespace {

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const Data& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += base64Alphabet[(n >> 6) & 63];
        out += base64Alphabet[n & 63];
    }
    if (const auto left = data.size() - i; left > 0) {
        const std::uint32_t n = (data[i] << 16) | (left == 2 ? data[i + 1] << 8 : 0);
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += left == 2 ? base64Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::optional<Data> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Data out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (padding == 1 && text[i + 2] == '=') return std::nullopt;
        std::uint32_t n = 0;
        for (int j = 0; j < 4; ++j) {
            const int digit = j >= 4 - padding ? 0 : base64Digit(text[i + j]);
            if (digit < 0) return std::nullopt;
            n = (n << 6) | static_cast<std::uint32_t>(digit);
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

}  // namespace

Json encodeTaggedValue(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null:
        case Value::Kind::Object: return Json{{"null", nullptr}};
        case Value::Kind::Bool: return Json{{"bool", *value.asBool()}};
        case Value::Kind::Int: return Json{{"int", *value.asInt()}};
        case Value::Kind::Double: {
            const double d = *value.asDouble();
            if (std::isnan(d)) return Json{{"double", "nan"}};
            if (std::isinf(d)) return Json{{"double", d < 0 ? "-inf" : "inf"}};
            return Json{{"double", d}};
        }
        case Value::Kind::String: return Json{{"string", *value.string()}};
        case Value::Kind::Data: return Json{{"data", base64Encode(*value.data())}};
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
    return Json{{"null", nullptr}};
}

std::optional<Value> decodeTaggedValue(const Json& tagged) {
    if (!tagged.is_object() || tagged.size() != 1) return std::nullopt;
    const auto member = tagged.begin();
    const std::string& kind = member.key();
    const Json& payload = member.value();
    if (kind == "null" && payload.is_null()) return Value();
    if (kind == "bool" && payload.is_boolean()) return Value(payload.get<bool>());
    if (kind == "int" && payload.is_number_integer()) {
        if (payload.is_number_unsigned() &&
            payload.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return Value(static_cast<long long>(payload.get<std::int64_t>()));
    }
    if (kind == "double") {
        if (payload.is_number()) return Value(payload.get<double>());
        if (payload == "nan") return Value(std::numeric_limits<double>::quiet_NaN());
        if (payload == "inf") return Value(std::numeric_limits<double>::infinity());
        if (payload == "-inf") return Value(-std::numeric_limits<double>::infinity());
        return std::nullopt;
    }
    if (kind == "string" && payload.is_string()) return Value(payload.get<std::string>());
    if (kind == "data" && payload.is_string()) {
        auto data = base64Decode(payload.get_ref<const std::string&>());
        if (!data) return std::nullopt;
        return Value(std::move(*data));
    }
    if (kind == "array" && payload.is_array()) {
        Array items;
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
