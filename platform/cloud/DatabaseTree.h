#pragma once
// The realtime database's data as a tree of JSON values, addressed by paths of child names. The database has no
// empty objects and no nulls: writing null removes a child, and an object left without children is removed
// in turn. An array is an object whose children are named 0, 1, 2...

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/JSONFwd.h"

namespace platform {

using DatabasePath = std::vector<std::string>;

// A child name the database accepts: UTF-8 text of 1 to 768 bytes without "." "$" "#" "[" "]" "/" or
// control characters.
bool isValidDatabaseKey(std::string_view key);

// The names of "a/b/c" (empty pieces, as in "/a//b/", are skipped), each checked by isValidDatabaseKey;
// nothing when one is not valid.
std::optional<DatabasePath> parseDatabasePath(std::string_view path);

// "/a/b", or "/" for the root.
std::string databasePathString(const DatabasePath& path);

// The value at `path` in `tree`; null when there is none.
Json databaseValue(const Json& tree, const DatabasePath& path);

// Replaces the value at `path` (null removes it), creating the objects on the way.
void setDatabaseValue(Json& tree, const DatabasePath& path, Json value);

// Replaces, for each member of the object `children`, the child of that name (or path) under `path`.
void updateDatabaseChildren(Json& tree, const DatabasePath& path, const Json& children);

}  // namespace platform
