/*
 * Implements the strict readers of Value, its debug rendering and free functions that read keys of
 * a Dictionary. Each accessor checks the variant's alternative with std::get_if and yields nothing
 * for any other kind; only asNumber widens an Int to a double. The free readers go through two
 * local templates: read looks up one key, and readAll converts every value and fails as a whole on
 * the first mismatch.
 */
#include "platform/foundation/Value.h"

#include "platform/foundation/Format.h"

namespace platform {

std::optional<bool> Value::asBool() const {
    if (const auto* b = std::get_if<bool>(&storage_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Value::asInt() const {
    if (const auto* i = std::get_if<std::int64_t>(&storage_)) return *i;
    return std::nullopt;
}

std::optional<double> Value::asDouble() const {
    if (const auto* d = std::get_if<double>(&storage_)) return *d;
    return std::nullopt;
}

std::optional<double> Value::asNumber() const {
    if (const auto* d = std::get_if<double>(&storage_)) return *d;
    // A large Int may lose precision when it is converted to a double.
    if (const auto* i = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::string> Value::asString() const {
    if (const auto* s = std::get_if<std::string>(&storage_)) return *s;
    return std::nullopt;
}

// Returns a function-local static null Value when this is no dictionary or the key is absent, so
// the returned reference stays valid and lookups can chain, as in v["a"]["b"].
const Value& Value::operator[](const std::string& key) const {
    static const Value null;
    const auto* d = dictionary();
    if (!d) return null;
    auto it = d->find(key);
    return it == d->end() ? null : it->second;
}

std::string Value::description() const {
    switch (kind()) {
        case Kind::Null: return "nil";
        case Kind::Bool: return *asBool() ? "true" : "false";
        case Kind::Int: return std::to_string(*asInt());
        case Kind::Double: return formatDouble(*asDouble());
        case Kind::String: return *string();
        case Kind::Data: return std::to_string(data()->size()) + " bytes";
        case Kind::Array: {
            std::string out = "[";
            bool first = true;
            for (const auto& v : *array()) {
                if (!first) out += ", ";
                first = false;
                // Strings inside a collection are quoted while a bare String renders unquoted, so
                // an array of "a" and 1 gives ["a", 1].
                out += v.isString() ? "\"" + *v.string() + "\"" : v.description();
            }
            return out + "]";
        }
        case Kind::Dictionary: {
            // An empty dictionary renders as [:], which tells it apart from an empty array
            // rendered as [].
            if (dictionary()->empty()) return "[:]";
            std::string out = "[";
            bool first = true;
            for (const auto& [k, v] : *dictionary()) {
                if (!first) out += ", ";
                first = false;
                out += "\"" + k + "\": " + (v.isString() ? "\"" + *v.string() + "\"" : v.description());
            }
            return out + "]";
        }
        case Kind::Object: return "<object>";
    }
    return {};
}

namespace {
template <class T, class Read>
std::optional<T> read(const Dictionary& d, const std::string& key, Read r) {
    auto it = d.find(key);
    if (it == d.end()) return std::nullopt;
    return r(it->second);
}

template <class T, class Read>
std::optional<std::map<std::string, T>> readAll(const Dictionary& d, Read r) {
    std::map<std::string, T> out;
    for (const auto& [k, v] : d) {
        auto t = r(v);
        // One value of another kind drops the whole map, so {"a": true, "b": 1} passed to
        // asBoolDictionary gives nothing.
        if (!t) return std::nullopt;
        out.emplace(k, *t);
    }
    return out;
}
}  // namespace

std::optional<bool> boolValue(const Dictionary& d, const std::string& key) {
    return read<bool>(d, key, [](const Value& v) { return v.asBool(); });
}
std::optional<std::int64_t> intValue(const Dictionary& d, const std::string& key) {
    return read<std::int64_t>(d, key, [](const Value& v) { return v.asInt(); });
}
// Unlike intValue, this accepts an Int or a Double through asNumber, so {"n": 3} reads as 3.0.
std::optional<double> numberValue(const Dictionary& d, const std::string& key) {
    return read<double>(d, key, [](const Value& v) { return v.asNumber(); });
}
std::optional<std::string> stringValue(const Dictionary& d, const std::string& key) {
    return read<std::string>(d, key, [](const Value& v) { return v.asString(); });
}
// Returns a pointer into d rather than a copy; null for a missing key or a value that is no
// dictionary.
const Dictionary* dictionaryValue(const Dictionary& d, const std::string& key) {
    const auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.dictionary();
}

std::optional<std::map<std::string, bool>> asBoolDictionary(const Dictionary& d) {
    return readAll<bool>(d, [](const Value& v) { return v.asBool(); });
}
std::optional<std::map<std::string, std::int64_t>> asIntDictionary(const Dictionary& d) {
    return readAll<std::int64_t>(d, [](const Value& v) { return v.asInt(); });
}
std::optional<std::map<std::string, std::string>> asStringDictionary(const Dictionary& d) {
    return readAll<std::string>(d, [](const Value& v) { return v.asString(); });
}
}  // namespace platform
