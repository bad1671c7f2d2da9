#pragma once
// Keyed archives: a list of records kept as bytes (for a value of the user's defaults), each record named by
// its class and holding typed fields by key. The format is the app's own and versioned: a magic line, then one
// JSON object.
//
//   VemoraKeyedArchive\n{"version":1,"root":[<record>, ...]}
//   <record>: {"class":"<class name>","fields":{"<key>":<tagged value>, ...}}
//
// A root of null stands for an archive of nothing. A field's value is a tagged value (TaggedValue.h) of one of
// the kinds Bool, Int, Double, String and Data.
//
// Reading is strict and bounded: bytes beyond kMaxBytes, without the magic line, that are not JSON, of another
// version or not of the shape above are no archive, and reading them gives an error. A record's field is checked
// when the reader asks for it: missing, or of another kind, it gives an error too (a whole number reads as a
// double; a Bool or a text is no number). A root list holding a record of another class than the one asked for
// is its own result, not an error. Nothing read from the bytes can crash the reader, and error descriptions
// repeat no text of the archive (an unknown version number at most).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace platform {

inline constexpr const char* kKeyedArchiveErrorDomain = "KeyedArchive";

enum class KeyedArchiveErrorCode {
    // Bytes without the magic line, or more than KeyedArchive::kMaxBytes.
    NotAnArchive = 1,
    // The bytes after the magic line are no JSON object.
    Unreadable = 2,
    // Of a version this app does not read.
    OtherVersion = 3,
    // JSON of another shape than an archive's.
    DamagedArchive = 4,
    // A record lacks a field that its reader asks for.
    MissingField = 5,
    // A record's field is of another kind than its reader asks for.
    MistypedField = 6,
};

// One record: its class name and its fields. Made by the writer and handed to archiveRecords, or made by
// unarchiveRecords and read through the decode members.
class KeyedRecord {
public:
    explicit KeyedRecord(std::string className) : className_(std::move(className)) {}

    const std::string& className() const { return className_; }

    // Writing: sets the field under `key`, replacing one set before.
    void encodeString(const std::string& key, std::string value);
    void encodeDouble(const std::string& key, double value);
    void encodeInteger(const std::string& key, std::int64_t value);
    void encodeBool(const std::string& key, bool value);
    void encodeData(const std::string& key, Data value);

    // Reading: the field under `key` when it is of that kind; otherwise nothing, and decodeError() tells which
    // field and why (the first failed read is kept). A Double or an Int reads as a double.
    std::optional<std::string> decodeString(const std::string& key) const;
    std::optional<double> decodeDouble(const std::string& key) const;
    std::optional<std::int64_t> decodeInteger(const std::string& key) const;
    std::optional<bool> decodeBool(const std::string& key) const;
    std::optional<Data> decodeData(const std::string& key) const;
    // The first failed read of this record, if any.
    const std::optional<Error>& decodeError() const { return error_; }

    // Every field, each of kind Bool, Int, Double, String or Data.
    const Dictionary& fields() const { return fields_; }

private:
    friend std::variant<std::optional<std::vector<KeyedRecord>>, Error> unarchiveRecords(
        std::span<const std::uint8_t> bytes);

    // The field under `key`, or nothing after keeping the error of a missing field.
    const Value* field(const std::string& key) const;
    void mistyped(const std::string& key, const char* wanted) const;

    std::string className_;
    Dictionary fields_;
    mutable std::optional<Error> error_;
};

namespace KeyedArchive {
inline constexpr std::string_view kMagic = "VemoraKeyedArchive\n";
inline constexpr int kVersion = 1;
// The largest archive read; larger bytes are no archive.
inline constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;
}  // namespace KeyedArchive

// The bytes of an archive whose root is the list `records`, in order.
Data archiveRecords(const std::vector<KeyedRecord>& records);

// The root's records, in order; nothing when the root is null; an error when `bytes` are no archive.
std::variant<std::optional<std::vector<KeyedRecord>>, Error> unarchiveRecords(std::span<const std::uint8_t> bytes);

// The root read as a list of records of one class: the root is nothing, or holds a record of another class.
struct ArchiveRootOfAnotherClass {
    // The first class name that differs; empty when the root is nothing.
    std::string className;
};

template <class T>
using UnarchivedList = std::variant<std::vector<T>, ArchiveRootOfAnotherClass, Error>;

// The root's records, all of class `className`, each turned into a T by `decode` (const KeyedRecord& ->
// std::optional<T>), in order. A record `decode` gives nothing for fails the whole list with the record's
// decodeError() (or an error naming the record when it has none). Bytes that are no archive give their error;
// a root that is nothing, or holds a record of another class, gives ArchiveRootOfAnotherClass.
template <class T, class Decode>
UnarchivedList<T> unarchiveList(std::span<const std::uint8_t> bytes, std::string_view className, Decode decode);
// The same, except that a record of the class that `decode` gives nothing for is left out of the list, and
// `leftOut` (std::size_t index, const Error& why) is told of it; the records around it are kept.
template <class T, class Decode, class LeftOut>
UnarchivedList<T> unarchiveList(std::span<const std::uint8_t> bytes, std::string_view className, Decode decode,
                                LeftOut leftOut);

namespace detail {
Error undecodedRecord(std::size_t index);

// Both of the above: a record that does not decode fails the list unless `leftOut` is given.
template <class T, class Decode, class LeftOut>
UnarchivedList<T> unarchiveList(std::span<const std::uint8_t> bytes, std::string_view className, Decode& decode,
                                LeftOut* leftOut) {
    auto read = unarchiveRecords(bytes);
    if (auto* error = std::get_if<Error>(&read)) return std::move(*error);
    auto& root = std::get<std::optional<std::vector<KeyedRecord>>>(read);
    if (!root) return ArchiveRootOfAnotherClass{};
    for (const auto& record : *root) {
        if (record.className() != className) return ArchiveRootOfAnotherClass{record.className()};
    }
    std::vector<T> items;
    items.reserve(root->size());
    for (std::size_t i = 0; i < root->size(); ++i) {
        const KeyedRecord& record = (*root)[i];
        std::optional<T> item = decode(record);
        if (item) {
            items.push_back(std::move(*item));
            continue;
        }
        Error why = record.decodeError() ? *record.decodeError() : undecodedRecord(i);
        if (!leftOut) return why;
        (*leftOut)(i, why);
    }
    return items;
}
}  // namespace detail

template <class T, class Decode>
UnarchivedList<T> unarchiveList(std::span<const std::uint8_t> bytes, std::string_view className, Decode decode) {
    using NoLeftOut = void (*)(std::size_t, const Error&);
    return detail::unarchiveList<T>(bytes, className, decode, static_cast<NoLeftOut*>(nullptr));
}

template <class T, class Decode, class LeftOut>
UnarchivedList<T> unarchiveList(std::span<const std::uint8_t> bytes, std::string_view className, Decode decode,
                                LeftOut leftOut) {
    return detail::unarchiveList<T>(bytes, className, decode, &leftOut);
}

}  // namespace platform
