#pragma once
// JSON reading and writing. The parsed tree keeps every kind apart: object, array, text, Bool, whole
// number, fraction and null.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/JSONFwd.h"

namespace platform {

class Value;

enum class JsonReading {
    // The top level must be an object or an array.
    Default,
    // Any value may stand at the top level ("12", "\"text\"", "true").
    FragmentsAllowed,
};

// The deepest nesting of arrays and objects a document may have.
inline constexpr int kMaxJsonNesting = 512;

// Parses UTF-8 JSON text; nothing when it does not parse, nests deeper than kMaxJsonNesting, or the top level
// is not allowed.
std::optional<Json> parseJson(std::string_view text, JsonReading reading = JsonReading::Default);

// Where and why JSON text does not parse: the 1-based line and column (in bytes) of the first character the
// reader could not take, and the reader's reason.
struct JsonSyntaxError {
    std::size_t line = 1;
    std::size_t column = 1;
    std::string reason;
};
// Nothing when `text` is one well-formed JSON value (of any kind, at any depth).
std::optional<JsonSyntaxError> jsonSyntaxError(std::string_view text);

// The text at `key` of an object; nothing when `json` is not an object, has no `key`, or holds another kind there.
std::optional<std::string> jsonString(const Json& json, const char* key);
// The same, and nothing for empty text too.
std::optional<std::string> jsonNonEmptyString(const Json& json, const char* key);
// The whole number at `key` of an object; nothing when it is missing or of another kind (fractions included).
std::optional<long long> jsonInteger(const Json& json, const char* key);
// The number (whole or not) at `key` of an object; nothing when it is missing or of another kind.
std::optional<double> jsonNumber(const Json& json, const char* key);

// A compact rendering (no blanks, UTF-8, escapes as JSON requires).
std::string compactJson(const Json& json);

// The same tree as a Value: objects become dictionaries, whole numbers Int, fractions Double.
// Whole numbers beyond the range of Int become Double.
Value jsonToValue(const Json& json);
// A Value as JSON; Data and object references have no JSON form and become null.
Json valueToJson(const Value& value);

}  // namespace platform
