/*
 * Reading and writing go through the nlohmann JSON library. parseJson rejects over-deep text with
 * a cheap bracket scan before it parses without exceptions. jsonSyntaxError runs an event reader
 * that builds nothing, only to locate the first error. The key helpers read typed fields of an
 * object, and the two converters walk a tree into a Value and back recursively, one call per
 * level, which is why depth is limited.
 */
#include "platform/foundation/JSON.h"

#include <algorithm>
#include <limits>

#include "platform/foundation/Value.h"

namespace platform {

namespace {

// True when arrays and objects nest deeper than `limit` (brackets inside strings do not count).
bool nestsDeeperThan(std::string_view text, int limit) {
    // Only bytes are scanned and the text is not checked for validity, so a stray closer lowers
    // the depth, even below zero. With limit 1, "[[1]]" reaches depth 2 at its second '[' and
    // returns true, while "[\"[[\"]" stays at depth 1.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the byte after it, so an escaped quote does not end the string.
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

// A reader that builds nothing and keeps the first syntax error.
struct SyntaxCheck {
    std::optional<std::size_t> errorByte;
    std::string reason;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(std::string&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    // Returning false stops the parse at the first error, so only that error is kept.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
        errorByte = position;
        // The reader's text names its own position first ("... at line 1, column 2: reason").
        const std::string text = error.what();
        const auto column = text.find("column ");
        // The search for ": " starts at "column ", so an earlier colon in the message is passed
        // over; when neither is found, the whole message becomes the reason.
        const auto colon = text.find(": ", column == std::string::npos ? 0 : column);
        reason = colon == std::string::npos ? text : text.substr(colon + 2);
        return false;
    }
};

}  // namespace

std::optional<JsonSyntaxError> jsonSyntaxError(std::string_view text) {
    SyntaxCheck check;
    Json::sax_parse(text.begin(), text.end(), &check);
    if (!check.errorByte) return std::nullopt;
    // The reader counts the bytes it took, the failing one included.
    const std::size_t failing = std::min(*check.errorByte > 0 ? *check.errorByte - 1 : 0, text.size());
    JsonSyntaxError error;
    error.reason = check.reason;
    // Columns count bytes, so a multi-byte UTF-8 character adds more than one; each newline starts
    // a new line at column 1.
    for (std::size_t i = 0; i < failing; ++i) {
        if (text[i] == '\n') {
            ++error.line;
            error.column = 1;
        } else {
            ++error.column;
        }
    }
    return error;
}

std::optional<Json> parseJson(std::string_view text, JsonReading reading) {
    // Readers and writers of the tree recurse once per level: a document nested without end is refused.
    if (nestsDeeperThan(text, kMaxJsonNesting)) return std::nullopt;
    // With exceptions off, a failed parse returns a discarded value, which the next line checks.
    Json json = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    if (reading == JsonReading::Default && !json.is_object() && !json.is_array()) return std::nullopt;
    return json;
}

std::optional<std::string> jsonString(const Json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::string> jsonNonEmptyString(const Json& json, const char* key) {
    auto text = jsonString(json, key);
    if (text && text->empty()) return std::nullopt;
    return text;
}

std::optional<long long> jsonInteger(const Json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<long long>();
}

std::optional<double> jsonNumber(const Json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_number()) return std::nullopt;
    // Integer kinds count here too and are converted to double.
    return found->get<double>();
}

std::string compactJson(const Json& json) {
    // Indent -1 gives no blanks, ensure_ascii off keeps UTF-8 as it is, and the replace handler
    // puts U+FFFD in place of invalid UTF-8 instead of throwing.
    return json.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

Value jsonToValue(const Json& json) {
    switch (json.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
        // Null, the parser's discarded marker and binary data all become the empty Value.
        case Json::value_t::binary: return Value();
        case Json::value_t::boolean: return Value(json.get<bool>());
        case Json::value_t::number_integer: return Value(static_cast<long long>(json.get<std::int64_t>()));
        case Json::value_t::number_unsigned: {
            const auto u = json.get<std::uint64_t>();
            // Unsigned numbers above the largest int64 become Double and may lose precision:
            // 18446744073709551615 becomes about 1.8446744073709552e19.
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
