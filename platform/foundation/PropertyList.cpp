/*
 * Turns the XML form of a property list into a Value. readPropertyList loads a file's bytes and
 * hands them to parsePropertyList, which lets pugixml parse the text, finds the first element
 * inside <plist> and passes it to readNode. readNode recurses through arrays and dictionaries, one
 * level deeper on each call. A failure anywhere below returns nothing for the whole document, so a
 * partly read value is never returned.
 */
#include "platform/foundation/PropertyList.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <pugixml.hpp>

namespace platform {

namespace {

// Nesting deeper than this is refused, so a hostile file cannot exhaust the stack.
constexpr int kMaxDepth = 64;

// Maps one element to a Value by its name. Inside containers, children that are not elements
// (text, comments) are skipped, so <array><integer>7</integer><true/></array> becomes an array
// holding 7 and true.
std::optional<Value> readNode(const pugi::xml_node& node, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    const char* name = node.name();
    if (std::strcmp(name, "string") == 0) return Value(std::string(node.child_value()));
    if (std::strcmp(name, "true") == 0) return Value(true);
    if (std::strcmp(name, "false") == 0) return Value(false);
    if (std::strcmp(name, "integer") == 0) {
        const std::string text = node.child_value();
        std::int64_t number = 0;
        // from_chars accepts a leading minus but no plus sign or spaces, and the whole text must
        // be consumed: "12" gives 12, while "12x", "+5", an empty element or a value beyond 64
        // bits gives nothing.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return Value(number);
    }
    if (std::strcmp(name, "real") == 0) {
        std::istringstream in(node.child_value());
        // The classic locale keeps the decimal separator a period whatever the process locale is,
        // so "0.5" reads as 0.5 everywhere.
        in.imbue(std::locale::classic());
        double number = 0;
        if (!(in >> number)) return std::nullopt;
        return Value(number);
    }
    if (std::strcmp(name, "array") == 0) {
        Array items;
        for (const auto& child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            auto item = readNode(child, depth + 1);
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return Value(std::move(items));
    }
    if (std::strcmp(name, "dict") == 0) {
        Dictionary entries;
        std::optional<std::string> key;
        for (const auto& child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            // Elements alternate. One seen with no pending key must be <key>, and the element
            // after it becomes that key's value. A repeated key keeps the later value, because the
            // assignment below overwrites.
            if (!key) {
                if (std::strcmp(child.name(), "key") != 0) return std::nullopt;
                key = child.child_value();
                continue;
            }
            auto item = readNode(child, depth + 1);
            if (!item) return std::nullopt;
            entries[*key] = std::move(*item);
            key.reset();
        }
        // A trailing <key> with no value after it makes the whole dictionary unreadable.
        if (key) return std::nullopt;
        return Value(std::move(entries));
    }
    return std::nullopt;
}

}  // namespace

std::optional<Value> parsePropertyList(std::string_view text) {
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size(), pugi::parse_default)) return std::nullopt;
    const auto plist = document.child("plist");
    if (!plist) return std::nullopt;
    // Only the first element child of <plist> is read; whitespace and comments before it are
    // passed over.
    const auto root = plist.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
    if (!root) return std::nullopt;
    return readNode(root, 0);
}

std::optional<Value> readPropertyList(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    // bad() reports a read error during the copy; reaching the end of the file alone does not
    // count.
    if (in.bad()) return std::nullopt;
    return parsePropertyList(text.str());
}

}  // namespace platform
