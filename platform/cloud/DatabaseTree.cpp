/*
 * Keeps the database's tree within the header's rules while values are read and written. Lookups
 * go through childOf, which reads arrays only by canonical index. Writes go through setAt, which
 * turns arrays and leaves on the way into objects, prunes the written value, and removes each
 * object its write leaves empty on the way back up. Paths come from parseDatabasePath or from the
 * slash-separated names of an update.
 */
#include "platform/cloud/DatabaseTree.h"

#include <algorithm>

#include "platform/foundation/JSON.h"
#include "platform/foundation/Text.h"

namespace platform {

namespace {

// An array becomes an object of its non-null elements, named by their positions.
void makeObject(Json& node) {
    if (node.is_object()) return;
    // Anything else, whether a string, number, boolean or null, is dropped for an empty object, so
    // a write below a leaf replaces the leaf.
    Json object = Json::object();
    if (node.is_array()) {
        for (std::size_t i = 0; i < node.size(); ++i) {
            if (!node[i].is_null()) object[std::to_string(i)] = std::move(node[i]);
        }
    }
    node = std::move(object);
}

const Json* childOf(const Json& node, const std::string& name) {
    if (node.is_object()) {
        const auto found = node.find(name);
        return found == node.end() ? nullptr : &*found;
    }
    // An array child is found only by a canonical index: digits only, no leading zero except "0"
    // itself, and at most nine digits so stoul cannot overflow; "01" or "-1" finds nothing.
    if (node.is_array() && !name.empty() && name.size() < 10 &&
        name.find_first_not_of("0123456789") == std::string::npos && (name == "0" || name.front() != '0')) {
        const std::size_t index = std::stoul(name);
        return index < node.size() ? &node[index] : nullptr;
    }
    return nullptr;
}

bool isEmptyNode(const Json& node) { return node.is_null() || (node.is_object() && node.empty()); }

// Removes the nulls and the objects left empty inside `node`.
void prune(Json& node) {
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end();) {
            prune(*it);
            it = isEmptyNode(*it) ? node.erase(it) : std::next(it);
        }
    } else if (node.is_array()) {
        for (auto& element : node) prune(element);
    }
}

void setAt(Json& node, const DatabasePath& path, std::size_t depth, Json value) {
    if (depth == path.size()) {
        prune(value);
        node = isEmptyNode(value) ? Json() : std::move(value);
        return;
    }
    // Removing what is not there leaves the node as it is. Without this, makeObject would turn a
    // leaf on the way into an object, so setting ["a","b"] to null in {"a":1} would drop "a".
    if (value.is_null() && !childOf(node, path[depth])) return;
    makeObject(node);
    Json& child = node[path[depth]];
    setAt(child, path, depth + 1, std::move(value));
    // Emptying moves upward: in {"a":{"b":1}}, removing a/b erases "b" and leaves "a" empty, so
    // "a" becomes null; the root then erases "a" and becomes null itself.
    if (isEmptyNode(child)) node.erase(path[depth]);
    if (node.empty()) node = Json();
}

}  // namespace

bool isValidDatabaseKey(std::string_view key) {
    if (key.empty() || key.size() > 768 || !isValidUTF8(key)) return false;
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '.' || c == '$' || c == '#' || c == '[' || c == ']' || c == '/') {
            return false;
        }
    }
    return true;
}

std::optional<DatabasePath> parseDatabasePath(std::string_view path) {
    DatabasePath names;
    std::size_t start = 0;
    // The "<=" lets the piece after the last slash be read; an empty string yields no names, which
    // is the root.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view piece = path.substr(start, end - start);
        if (!piece.empty()) {
            if (!isValidDatabaseKey(piece)) return std::nullopt;
            names.emplace_back(piece);
        }
        start = end + 1;
    }
    return names;
}

std::string databasePathString(const DatabasePath& path) {
    if (path.empty()) return "/";
    std::string text;
    for (const auto& name : path) text += "/" + name;
    return text;
}

Json databaseValue(const Json& tree, const DatabasePath& path) {
    const Json* node = &tree;
    for (const auto& name : path) {
        node = childOf(*node, name);
        if (!node) return Json();
    }
    return *node;
}

void setDatabaseValue(Json& tree, const DatabasePath& path, Json value) { setAt(tree, path, 0, std::move(value)); }

void updateDatabaseChildren(Json& tree, const DatabasePath& path, const Json& children) {
    if (!children.is_object()) return;
    for (const auto& [name, value] : children.items()) {
        DatabasePath childPath = path;
        std::size_t start = 0;
        while (start <= name.size()) {
            const std::size_t end = std::min(name.find('/', start), name.size());
            // An empty name adds nothing, so it replaces the value at `path` itself.
            if (end > start) childPath.push_back(name.substr(start, end - start));
            start = end + 1;
        }
        setDatabaseValue(tree, childPath, value);
    }
}

}  // namespace platform
