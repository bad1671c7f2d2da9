/*
 * Turns lists of records into the magic-prefixed JSON bytes of a keyed archive, and back.
 * archiveRecords writes each record's class name and its fields as tagged values. unarchiveRecords
 * checks size, magic, JSON, version and shape in that order, and fails the whole read at the first
 * record it cannot build. Field decoding is lazy: each decode member looks the key up through
 * field and converts the Value. The first failure of a record is kept in its mutable error_, so
 * that const reads can report it later.
 */
#include "platform/foundation/KeyedArchive.h"

#include "platform/foundation/JSON.h"
#include "platform/foundation/TaggedValue.h"

namespace platform {

namespace {

Error archiveError(KeyedArchiveErrorCode code, std::string description) {
    return Error{kKeyedArchiveErrorDomain, static_cast<int>(code), std::move(description)};
}

Error damaged(const std::string& why) {
    return archiveError(KeyedArchiveErrorCode::DamagedArchive, "The archive is damaged: " + why + ".");
}

// Only these five kinds may be field values; a tagged value that decodes to any other kind makes
// the archive damaged.
bool isFieldKind(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Bool:
        case Value::Kind::Int:
        case Value::Kind::Double:
        case Value::Kind::String:
        case Value::Kind::Data: return true;
        default: return false;
    }
}

// Names a kind for error texts without quoting the field's contents.
const char* kindName(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Bool: return "a Bool";
        case Value::Kind::Int: return "a whole number";
        case Value::Kind::Double: return "a double";
        case Value::Kind::String: return "a text";
        case Value::Kind::Data: return "data";
        default: return "another kind";
    }
}

}  // namespace

void KeyedRecord::encodeString(const std::string& key, std::string value) { fields_[key] = Value(std::move(value)); }
void KeyedRecord::encodeDouble(const std::string& key, double value) { fields_[key] = Value(value); }
void KeyedRecord::encodeInteger(const std::string& key, std::int64_t value) {
    // The cast selects Value's long long constructor, whatever type std::int64_t is defined as.
    fields_[key] = Value(static_cast<long long>(value));
}
void KeyedRecord::encodeBool(const std::string& key, bool value) { fields_[key] = Value(value); }
void KeyedRecord::encodeData(const std::string& key, Data value) { fields_[key] = Value(std::move(value)); }

const Value* KeyedRecord::field(const std::string& key) const {
    const auto found = fields_.find(key);
    if (found != fields_.end()) return &found->second;
    // Only the first failure is kept; later failed reads leave error_ as it is, though they still
    // return nothing.
    if (!error_) {
        error_ = archiveError(KeyedArchiveErrorCode::MissingField,
                              "A record has no field \"" + key + "\".");
    }
    return nullptr;
}

void KeyedRecord::mistyped(const std::string& key, const char* wanted) const {
    if (error_) return;
    error_ = archiveError(KeyedArchiveErrorCode::MistypedField,
                          "The field \"" + key + "\" of a record is " + kindName(fields_.at(key)) + ", not " + wanted +
                              ".");
}

std::optional<std::string> KeyedRecord::decodeString(const std::string& key) const {
    const Value* value = field(key);
    if (!value) return std::nullopt;
    auto text = value->asString();
    if (!text) mistyped(key, "a text");
    return text;
}

std::optional<double> KeyedRecord::decodeDouble(const std::string& key) const {
    const Value* value = field(key);
    if (!value) return std::nullopt;
    auto number = value->asNumber();
    if (!number) mistyped(key, "a number");
    return number;
}

std::optional<std::int64_t> KeyedRecord::decodeInteger(const std::string& key) const {
    const Value* value = field(key);
    if (!value) return std::nullopt;
    auto number = value->asInt();
    if (!number) mistyped(key, "a whole number");
    return number;
}

std::optional<bool> KeyedRecord::decodeBool(const std::string& key) const {
    const Value* value = field(key);
    if (!value) return std::nullopt;
    auto flag = value->asBool();
    if (!flag) mistyped(key, "a Bool");
    return flag;
}

std::optional<Data> KeyedRecord::decodeData(const std::string& key) const {
    const Value* value = field(key);
    if (!value) return std::nullopt;
    // The bytes are copied out; the record keeps its own.
    if (const Data* data = value->data()) return *data;
    mistyped(key, "data");
    return std::nullopt;
}

Data archiveRecords(const std::vector<KeyedRecord>& records) {
    Json root = Json::array();
    for (const auto& record : records) {
        Json fields = Json::object();
        for (const auto& [key, value] : record.fields()) fields[key] = encodeTaggedValue(value);
        root.push_back(Json{{"class", record.className()}, {"fields", std::move(fields)}});
    }
    const Json archive{{"version", KeyedArchive::kVersion}, {"root", std::move(root)}};
    // The magic line comes first and is not part of the JSON; unarchiveRecords strips it by length
    // before parsing.
    std::string text(KeyedArchive::kMagic);
    text += compactJson(archive);
    return Data(text.begin(), text.end());
}

std::variant<std::optional<std::vector<KeyedRecord>>, Error> unarchiveRecords(std::span<const std::uint8_t> bytes) {
    const std::string_view magic = KeyedArchive::kMagic;
    // Size is checked before anything else, so 16 MiB plus one byte (16777217) is refused without
    // being scanned.
    if (bytes.size() > KeyedArchive::kMaxBytes) {
        return archiveError(KeyedArchiveErrorCode::NotAnArchive, "The data is larger than any archive.");
    }
    // A view over the caller's bytes, so no copy is made; the bytes must outlive the parse.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text.starts_with(magic)) return archiveError(KeyedArchiveErrorCode::NotAnArchive, "The data is no archive.");
    // The shape below nests four levels deep; the reader refuses far deeper documents before building them.
    const auto json = parseJson(text.substr(magic.size()));
    if (!json || !json->is_object()) {
        return archiveError(KeyedArchiveErrorCode::Unreadable, "The archive's contents are not readable.");
    }
    // When jsonInteger finds no version, the archive counts as damaged. Only a version read as a
    // number other than kVersion, such as 2, gives OtherVersion.
    const auto version = jsonInteger(*json, "version");
    if (!version) return damaged("it has no version");
    if (*version != KeyedArchive::kVersion) {
        return archiveError(KeyedArchiveErrorCode::OtherVersion,
                            "The archive is of version " + std::to_string(*version) + ", not " +
                                std::to_string(KeyedArchive::kVersion) + ".");
    }
    const auto root = json->find("root");
    if (root == json->end()) return damaged("it has no root");
    // A null root gives an empty optional, while a root of [] gives an engaged optional holding no
    // records. unarchiveList treats the first as another class and the second as an empty list.
    if (root->is_null()) return std::optional<std::vector<KeyedRecord>>{};
    if (!root->is_array()) return damaged("its root is no list");

    std::vector<KeyedRecord> records;
    records.reserve(root->size());
    for (const auto& item : *root) {
        // Any bad record fails the whole read; no partial list is returned.
        if (!item.is_object()) return damaged("a record is no object");
        auto className = jsonString(item, "class");
        if (!className) return damaged("a record has no class name");
        const auto fields = item.find("fields");
        if (fields == item.end() || !fields->is_object()) return damaged("a record has no fields");
        KeyedRecord record(std::move(*className));
        for (const auto& [key, tagged] : fields->items()) {
            auto value = decodeTaggedValue(tagged);
            if (!value || !isFieldKind(*value)) return damaged("a field's value is of no field kind");
            // fields_ is reached directly through the friend declaration, bypassing the encode
            // members.
            record.fields_.emplace(key, std::move(*value));
        }
        records.push_back(std::move(record));
    }
    return std::optional<std::vector<KeyedRecord>>(std::move(records));
}

namespace detail {

// For a record whose decode gave nothing and left no decodeError; index is its zero-based position
// in the root.
Error undecodedRecord(std::size_t index) {
    return archiveError(KeyedArchiveErrorCode::DamagedArchive,
                        "Record " + std::to_string(index) + " does not decode.");
}

}  // namespace detail

}  // namespace platform
