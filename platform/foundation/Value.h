#pragma once
// The dictionary value of notifications, bundle information, user defaults and push payloads.
// Kinds never convert into each other: a Bool is not an Int, the text "12" is not the number 12.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

namespace platform {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;

// A reference to any object (a player item, a location, a view...), kept with its type so that it can
// only be read back as that type.
struct ObjectRef {
    std::shared_ptr<void> pointer;
    std::type_index type = typeid(void);

    bool operator==(const ObjectRef& other) const { return pointer == other.pointer; }
};

class Value {
public:
    enum class Kind { Null, Bool, Int, Double, String, Data, Array, Dictionary, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : storage_(b) {}
    Value(int i) : storage_(static_cast<std::int64_t>(i)) {}
    Value(long i) : storage_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : storage_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : storage_(static_cast<std::int64_t>(i)) {}
    Value(double d) : storage_(d) {}
    Value(float f) : storage_(static_cast<double>(f)) {}
    Value(const char* s) : storage_(std::string(s)) {}
    Value(std::string s) : storage_(std::move(s)) {}
    Value(Data d) : storage_(std::move(d)) {}
    Value(Array a) : storage_(std::move(a)) {}
    Value(Dictionary d) : storage_(std::move(d)) {}

    template <class T>
    static Value object(std::shared_ptr<T> object) {
        Value v;
        v.storage_ = ObjectRef{std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<T>>(object)),
                               typeid(std::remove_const_t<T>)};
        return v;
    }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInt() const { return kind() == Kind::Int; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isString() const { return kind() == Kind::String; }
    bool isData() const { return kind() == Kind::Data; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }
    bool isObject() const { return kind() == Kind::Object; }

    // Strict reads: the value only when it is of exactly that kind.
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInt() const;
    std::optional<double> asDouble() const;
    std::optional<std::string> asString() const;
    // An Int or a Double, as a double (a Bool is not a number here).
    std::optional<double> asNumber() const;

    const Data* data() const { return std::get_if<Data>(&storage_); }
    const Array* array() const { return std::get_if<Array>(&storage_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&storage_); }
    const std::string* string() const { return std::get_if<std::string>(&storage_); }

    template <class T>
    std::shared_ptr<T> asObject() const {
        const auto* ref = std::get_if<ObjectRef>(&storage_);
        if (!ref || ref->type != typeid(T)) return nullptr;
        return std::static_pointer_cast<T>(ref->pointer);
    }

    // Member lookup in a dictionary value; null when this is no dictionary or the key is absent.
    const Value& operator[](const std::string& key) const;

    bool operator==(const Value& other) const { return storage_ == other.storage_; }

    // A readable rendering for debug prints ("true", "12", "1.5", "text", ["a": 1]).
    std::string description() const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Array, Dictionary, ObjectRef> storage_;
};

// Strict typed read of one key of a dictionary.
std::optional<bool> boolValue(const Dictionary& d, const std::string& key);
std::optional<std::int64_t> intValue(const Dictionary& d, const std::string& key);
std::optional<double> numberValue(const Dictionary& d, const std::string& key);
std::optional<std::string> stringValue(const Dictionary& d, const std::string& key);
// The dictionary under `key`, inside `d` (valid while `d` is); null when absent or of another kind.
const Dictionary* dictionaryValue(const Dictionary& d, const std::string& key);

// Whole-dictionary reads: the dictionary as text -> T only when every value is of kind T;
// one value of another kind makes the whole read fail.
std::optional<std::map<std::string, bool>> asBoolDictionary(const Dictionary& d);
std::optional<std::map<std::string, std::int64_t>> asIntDictionary(const Dictionary& d);
std::optional<std::map<std::string, std::string>> asStringDictionary(const Dictionary& d);

}  // namespace platform
