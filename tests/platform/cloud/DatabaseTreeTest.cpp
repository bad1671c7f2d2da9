/*
 * Checks the pure functions that work on a database tree held in memory as JSON: splitting and
 * checking slash-separated paths, writing with a put or a patch, and reading the value at a path.
 * Each put or patch case starts from its own copy of a tree and compares the whole result. A
 * leftover empty object or a stray null therefore shows up as a mismatch. Together the cases fix
 * the rules that a null or an empty object means absence and that parents left empty are pruned.
 */
#include <gtest/gtest.h>

#include "platform/cloud/DatabaseTree.h"
#include "platform/foundation/JSON.h"

using namespace platform;

TEST(DatabaseTree, PathsOfValidNamesOnly) {
    EXPECT_EQ(parseDatabasePath("users/abc"), (DatabasePath{"users", "abc"}));
    // Empty segments from leading, trailing or doubled slashes are dropped, so both spellings give
    // the same two keys.
    EXPECT_EQ(parseDatabasePath("/users//abc/"), (DatabasePath{"users", "abc"}));
    EXPECT_EQ(parseDatabasePath("/"), DatabasePath{});
    // Blanks, non-ASCII letters, '?' and '%' are allowed in keys; only characters like those tried
    // in the loop below are refused.
    EXPECT_EQ(parseDatabasePath("a b/æ?%"), (DatabasePath{"a b", "æ?%"}));
    // Each of these holds one refused character: '.', '$', '#', '[' or ']', a tab, DEL, or a lone
    // byte that is not whole UTF-8. The text is streamed with the failure so the failing input is
    // named.
    for (const char* bad : {"a.b", "a/$b", "#", "a[0]", "x]", "a\tb", "\x7F", "\xC3"}) {
        EXPECT_EQ(parseDatabasePath(bad), std::nullopt) << bad;
    }
    // The key length limit is inclusive: 768 bytes pass and 769 fail.
    EXPECT_TRUE(isValidDatabaseKey(std::string(768, 'k')));
    EXPECT_FALSE(isValidDatabaseKey(std::string(769, 'k')));
    // An empty path prints as the root "/"; any other path gets one leading slash and no trailing
    // one.
    EXPECT_EQ(databasePathString({}), "/");
    EXPECT_EQ(databasePathString({"users", "abc"}), "/users/abc");
}

TEST(DatabaseTree, PutsAndPatchesChangeTheTreeAsTheDatabaseDoes) {
    struct Case {
        const char* name;
        Json before;
        bool patch;
        DatabasePath path;
        Json data;
        Json after;
    };
    const Json record{{"channels", "3"}, {"map", {{"0", 0}, {"7", 5}}}};
    // Putting into an array turns it into an object keyed by index strings ("0", "1"). A patch key
    // that holds slashes is a path, so "map/0" removes one grandchild and leaves "7". A patch
    // without slashes replaces each named child whole, so "map" loses its old keys.
    const Case cases[] = {
        {"put the whole", record, false, {}, Json{{"a", 1}}, Json{{"a", 1}}},
        {"put a child", record, false, {"channels"}, "3,7", Json{{"channels", "3,7"}, {"map", {{"0", 0}, {"7", 5}}}}},
        {"put a deep child into nothing", Json(), false, {"a", "b"}, 1, Json{{"a", {{"b", 1}}}}},
        {"put null removes and prunes", Json{{"a", {{"b", 1}}}, {"c", 2}}, false, {"a", "b"}, nullptr, Json{{"c", 2}}},
        {"put null on the last child empties", Json{{"a", 1}}, false, {"a"}, nullptr, Json()},
        {"put null on nothing", Json{{"a", 1}}, false, {"x", "y"}, nullptr, Json{{"a", 1}}},
        {"put an empty object is null", record, false, {"map"}, Json::object(), Json{{"channels", "3"}}},
        {"put drops nulls inside", Json(), false, {"a"}, Json{{"b", nullptr}, {"c", 1}}, Json{{"a", {{"c", 1}}}}},
        {"put below a leaf replaces it", Json{{"a", "text"}}, false, {"a", "b"}, 1, Json{{"a", {{"b", 1}}}}},
        {"put into an array", Json{{"l", {"x", "y"}}}, false, {"l", "1"}, "z", Json{{"l", {{"0", "x"}, {"1", "z"}}}}},
        {"patch replaces named children whole", record, true, {}, Json{{"map", {{"12", 61000}}}},
         Json{{"channels", "3"}, {"map", {{"12", 61000}}}}},
        {"patch with null removes", record, true, {}, Json{{"channels", nullptr}, {"x", true}},
         Json{{"map", {{"0", 0}, {"7", 5}}}, {"x", true}}},
        {"patch below", record, true, {"map"}, Json{{"7", 6}, {"8", 1}},
         Json{{"channels", "3"}, {"map", {{"0", 0}, {"7", 6}, {"8", 1}}}}},
        {"patch with paths", record, true, {}, Json{{"map/0", nullptr}, {"map/9", 9}},
         Json{{"channels", "3"}, {"map", {{"7", 5}, {"9", 9}}}}},
    };
    for (const auto& c : cases) {
        Json tree = c.before;
        // A patch writes each named child under the path as a put would, while a put replaces the
        // value at the path itself.
        if (c.patch) updateDatabaseChildren(tree, c.path, c.data);
        else setDatabaseValue(tree, c.path, c.data);
        // The dump of the actual tree is printed with the case name, so a failing case shows what
        // it produced.
        EXPECT_EQ(tree, c.after) << c.name << ": " << tree.dump();
    }
}

TEST(DatabaseTree, ValuesAtPaths) {
    const Json tree{{"users", {{"abc", {{"channels", "3"}}}}}, {"list", {"a", "b"}}};
    EXPECT_EQ(databaseValue(tree, {"users", "abc", "channels"}), "3");
    // Array elements are reached by their index given as a string key.
    EXPECT_EQ(databaseValue(tree, {"list", "1"}), "b");
    // A missing key, or a path that goes on below a leaf such as the string "3", reads as null
    // rather than failing.
    EXPECT_EQ(databaseValue(tree, {"users", "x"}), Json());
    EXPECT_EQ(databaseValue(tree, {"users", "abc", "channels", "deeper"}), Json());
    // The empty path reads the whole tree.
    EXPECT_EQ(databaseValue(tree, {}), tree);
}
