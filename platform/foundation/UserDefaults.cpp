#include "platform/foundation/UserDefaults.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/TaggedValue.h"

namespace platform {

namespace {

constexpr int fileVersion = 1;

bool holdsObject(const Value& value) {
    if (value.isObject()) return true;
    if (const auto* array = value.array()) {
        for (const auto& item : *array) {
            if (holdsObject(item)) return true;
        }
    }
    if (const auto* dictionary = value.dictionary()) {
        for (const auto& [key, item] : *dictionary) {
            if (holdsObject(item)) return true;
        }
    }
    return false;
}

// Reads as much of a JSON document as parses. Every value completed before the first fault is kept; at a fault,
// the containers open down to `keepDepth` levels are closed where they stand and anything deeper, cut off in
// the middle, is left out.
class SalvagingReader : public nlohmann::json_sax<Json> {
public:
    explicit SalvagingReader(std::size_t keepDepth) : keepDepth_(keepDepth) {}

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& name) override {
        open_.back().key = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        whole_ = false;
        return false;
    }

    // False when the text held more than one whole document or stopped short of one.
    bool whole() const { return whole_ && root_.has_value(); }

    // What was read; nothing when not even the outermost container was begun.
    std::optional<Json> take() {
        if (root_) return std::move(root_);
        while (open_.size() > keepDepth_) open_.pop_back();
        while (!open_.empty()) close();
        return std::move(root_);
    }

private:
    struct Open {
        Json value;
        std::string key;
    };

    bool add(Json value) {
        if (open_.empty()) {
            if (root_) return false;  // a second document
            root_ = std::move(value);
        } else if (Open& parent = open_.back(); parent.value.is_object()) {
            parent.value[parent.key] = std::move(value);
        } else {
            parent.value.push_back(std::move(value));
        }
        return true;
    }
    bool open(Json container) {
        if (open_.size() >= static_cast<std::size_t>(kMaxJsonNesting)) return false;
        open_.push_back({std::move(container), {}});
        return true;
    }
    bool close() {
        Json value = std::move(open_.back().value);
        open_.pop_back();
        return add(std::move(value));
    }

    const std::size_t keepDepth_;
    std::vector<Open> open_;
    std::optional<Json> root_;
    bool whole_ = true;
};

// What a defaults file holds.
struct FileContents {
    Dictionary values;
    // Set when the file is damaged, saying how.
    std::optional<std::string> damage;
    // The keys whose values do not read.
    std::vector<std::string> unreadableKeys;
};

FileContents decodeFile(std::string_view text) {
    FileContents contents;
    // The file's object and its "values" are kept as far as they go; a value cut off in the middle is not.
    SalvagingReader reader(2);
    nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    const bool whole = reader.whole();
    const auto json = reader.take();
    if (!json || !json->is_object()) {
        contents.damage = text.empty() ? "it is empty" : "it is no defaults file";
        return contents;
    }
    if (!whole) contents.damage = "it is cut short or holds bytes that are not JSON";
    const auto values = json->find("values");
    if (values == json->end() || !values->is_object()) {
        if (!contents.damage) contents.damage = "it holds no values";
        return contents;
    }
    // A file of another version (or one cut short before its version) is read as far as its values read.
    const auto version = json->find("version");
    if (!contents.damage && (version == json->end() || *version != fileVersion)) {
        contents.damage = "it is of another version";
    }
    for (const auto& [key, tagged] : values->items()) {
        auto value = decodeTaggedValue(tagged);
        if (!value || value->isNull()) {
            contents.unreadableKeys.push_back(key);
            continue;
        }
        contents.values.emplace(key, std::move(*value));
    }
    if (!contents.damage && !contents.unreadableKeys.empty()) contents.damage = "some of its values do not read";
    return contents;
}

// "a", "b" and 3 more.
std::string listOfKeys(const std::vector<std::string>& keys) {
    constexpr std::size_t kMostNamed = 10;
    std::string text;
    for (std::size_t i = 0; i < keys.size() && i < kMostNamed; ++i) {
        if (i > 0) text += ", ";
        text += "\"" + keys[i] + "\"";
    }
    if (keys.size() > kMostNamed) text += " and " + std::to_string(keys.size() - kMostNamed) + " more";
    return text;
}

std::string encodeFile(const Dictionary& values) {
    Json members = Json::object();
    for (const auto& [key, value] : values) members[key] = encodeTaggedValue(value);
    const Json file{{"version", fileVersion}, {"values", std::move(members)}};
    return file.dump(1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace) + "\n";
}

template <class T, class Read>
std::optional<T> readAs(const std::optional<Value>& value, Read read) {
    if (!value) return std::nullopt;
    return read(*value);
}

}  // namespace

namespace {

struct Standard {
    std::mutex mutex;
    UserDefaults* current = nullptr;
    // Every standard defaults made, the current one last; none is ever freed, but the replaced ones end their
    // writer's worker (a test replaces them each time).
    std::vector<std::unique_ptr<UserDefaults>> made;
};

Standard& standardHolder() {
    static Standard* holder = new Standard;
    return *holder;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    auto& holder = standardHolder();
    std::lock_guard lock(holder.mutex);
    if (!holder.current) {
        holder.made.push_back(std::make_unique<UserDefaults>(standardFile()));
        holder.current = holder.made.back().get();
    }
    return *holder.current;
}

void UserDefaults::setStandardFileForTesting(const std::filesystem::path& file) {
    auto& holder = standardHolder();
    std::lock_guard lock(holder.mutex);
    if (holder.current) holder.current->writer_->endWorker();
    holder.made.push_back(std::make_unique<UserDefaults>(file));
    holder.current = holder.made.back().get();
}

void UserDefaults::synchronizeStandard() {
    UserDefaults* current = nullptr;
    {
        auto& holder = standardHolder();
        std::lock_guard lock(holder.mutex);
        current = holder.current;
    }
    if (current) current->synchronize();
}

std::filesystem::path UserDefaults::standardFile() { return Files::userConfigFolder() / "UserDefaults.json"; }

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    load();
    writer_ = std::make_unique<QueuedFileWriter>([this](const std::string& contents) { return writeFile(contents); });
}

UserDefaults::~UserDefaults() = default;

void UserDefaults::load() {
    // Nothing writes the file yet: what a killed writer left beside it can go.
    Files::removeLeftoverTemporaryFiles(file_);
    std::error_code error;
    const auto text = Files::readFile(file_, error, kMaxFileBytes);
    if (!text) {
        // A file of the path where a folder should be: there is no defaults file, and nothing to keep.
        if (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
            damaged_ = true;
            writeLine("UserDefaults: cannot read " + file_.string() + " (" + error.message() +
                      "); starting with no values, the file is kept aside at the first change");
        }
        return;
    }
    auto contents = decodeFile(*text);
    values_ = std::move(contents.values);
    if (!contents.damage) return;
    damaged_ = true;
    std::string line = "UserDefaults: " + file_.string() + " is damaged (" + *contents.damage + "): " +
                       std::to_string(values_.size()) + (values_.size() == 1 ? " value" : " values") + " read";
    if (!contents.unreadableKeys.empty()) line += ", set aside the unreadable " + listOfKeys(contents.unreadableKeys);
    writeLine(line + "; the file is kept aside at the first change");
}

std::optional<Value> UserDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<bool> UserDefaults::boolForKey(const std::string& key) const {
    return readAs<bool>(value(key), [](const Value& v) { return v.asBool(); });
}

std::optional<std::int64_t> UserDefaults::integerForKey(const std::string& key) const {
    return readAs<std::int64_t>(value(key), [](const Value& v) { return v.asInt(); });
}

std::optional<double> UserDefaults::doubleForKey(const std::string& key) const {
    return readAs<double>(value(key), [](const Value& v) { return v.asDouble(); });
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    return readAs<std::string>(value(key), [](const Value& v) { return v.asString(); });
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
    return readAs<Data>(value(key), [](const Value& v) -> std::optional<Data> {
        if (const auto* data = v.data()) return *data;
        return std::nullopt;
    });
}

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) const {
    return readAs<Array>(value(key), [](const Value& v) -> std::optional<Array> {
        if (const auto* array = v.array()) return *array;
        return std::nullopt;
    });
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
    return readAs<Dictionary>(value(key), [](const Value& v) -> std::optional<Dictionary> {
        if (const auto* dictionary = v.dictionary()) return *dictionary;
        return std::nullopt;
    });
}

void UserDefaults::set(const std::string& key, Value value) {
    if (value.isNull()) {
        remove(key);
        return;
    }
    if (holdsObject(value)) {
        writeLine("UserDefaults: the value for \"" + key + "\" holds an object reference and is not stored");
        return;
    }
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    submitLocked();
}

void UserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) == 0) return;
    submitLocked();
}

bool UserDefaults::synchronize() { return writer_->flush(); }

void UserDefaults::submitLocked() {
    // Encoded here, in the order of the changes; written on the writer's thread.
    writer_->submit(encodeFile(values_));
}

bool UserDefaults::writeFile(const std::string& contents) {
    std::error_code error;
    if (damaged_) {
        // The damaged file may hold what this reading could not: it is kept, never written over.
        const auto aside = Files::moveAside(file_, error);
        if (!aside && error != std::errc::no_such_file_or_directory) {
            writeLine("UserDefaults: cannot move the damaged " + file_.string() + " aside (" + error.message() +
                      "); nothing written");
            return false;
        }
        if (aside) writeLine("UserDefaults: the damaged file is kept as " + aside->string());
        damaged_ = false;
    }
    if (Files::writeFileAtomically(file_, contents, error)) return true;
    writeLine("UserDefaults: cannot write " + file_.string() + " (" + error.message() + ")");
    return false;
}

}  // namespace platform
