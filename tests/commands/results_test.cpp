/*
 * Pins the JSON written by the result builders: keys of a Json object sort by bytes at every depth
 * and a later put of the same key replaces the earlier one, while list values keep the order they
 * were given. Compile-time checks keep field-order records away from these builders.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "commands/results.h"

namespace {

using namespace commands;

// A record written in field order can never reach the sorted builders by mistake.
static_assert(!std::is_invocable_v<decltype(&json_put_str), OrderedJson&, const char*, const char*>);
// Without this positive check, a json_put_str that accepted no Json at all would also pass the
// assert above.
static_assert(std::is_invocable_v<decltype(&json_put_str), Json&, const char*, const char*>);

// FileEntry is built as name, url, size, sha256 but comes out sorted; an empty optional in a pack
// comes out as null.
TEST(Results, FileEntryAndPacksComeOutInKeyOrder) {
  const manifest::FileEntry file{"3.2.0.zip", "/manager/files/3.2.0.zip", 10, "ab"};
  Json result;
  json_put_file_entry(result, file);
  EXPECT_EQ(jsonw::compact(result),
            R"({"file":{"name":"3.2.0.zip","sha256":"ab","size":10,"url":"/manager/files/3.2.0.zip"}})");

  const std::vector<manifest::PackEntry> packs{{"maps", "Maps", "2", "n", "Folder", file, std::nullopt}};
  Json with_packs;
  json_put_packs(with_packs, packs);
  EXPECT_EQ(jsonw::compact(with_packs),
            R"({"packs":[{"file":{"name":"3.2.0.zip","sha256":"ab","size":10,"url":"/manager/files/3.2.0.zip"},)"
            R"("folder":"Folder","id":"maps","managerMin":null,"name":"Maps","notes":"n","version":"2"}]})");
}

// Byte order puts "World transfer aborted" first, since uppercase W sorts below every lowercase
// letter; "status" is put twice and keeps "second".
TEST(Results, KeysAscendByBytesAtEveryDepthAndLastPutWins) {
  Json inner;
  json_put_u64(inner, "taint", 3);
  json_put_u64(inner, "lua", 2);
  json_put_u64(inner, "error", 1);
  json_put_u64(inner, "World transfer aborted", 4);
  Json result;
  json_put_str(result, "status", "first");
  json_put_value_list(result, "new_errors", std::vector<Json>{inner});
  json_put_str(result, "status", "second");
  json_put_interface(result, std::nullopt);
  json_put_baseline_count(result, std::nullopt);
  EXPECT_EQ(jsonw::compact(result),
            R"({"baseline_count":null,"interface":null,)"
            R"("new_errors":[{"World transfer aborted":4,"error":1,"lua":2,"taint":3}],"status":"second"})");
}

TEST(Results, MapsPairsAndTexts) {
  Json result;
  json_put_world(result, {{"quests", {5, 7}}, {"npcs", {0, 1}}});
  // Pairs become two-element arrays in their given order, while the tree's keys are sorted.
  json_put_list(result, "quests_added", std::vector<std::pair<std::string, std::string>>{{"q:2", "Two"}, {"q:1", "One"}});
  json_put_tree(result, "accounts", {{"B", "b"}, {"A", "a"}});
  json_put_opt_str(result, "previous", std::string("1.0"));
  // The lone 0xFF byte is not valid UTF-8 and comes out as the replacement character EF BF BD.
  json_put_str_list(result, "steps", std::vector<std::string>{"bad \xff byte"});
  json_put_u32(result, "schema", 1);
  json_put_bool(result, "ok", true);
  json_put_state(result, "Current");
  EXPECT_EQ(jsonw::compact(result),
            R"({"accounts":{"A":"a","B":"b"},"ok":true,"previous":"1.0",)"
            R"("quests_added":[["q:2","Two"],["q:1","One"]],"schema":1,"state":"Current",)"
            R"("steps":["bad )"
            "\xEF\xBF\xBD"
            R"( byte"],"world":{"npcs":[0,1],"quests":[5,7]}})");
}

}  // namespace
