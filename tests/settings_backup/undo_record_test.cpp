/*
 * Checks undo records: parse_undo_manifest reads the required and optional fields of a JSON text
 * and reports errors for broken records. next_undo_record steps a cursor through sorted backup
 * folders and skips those whose record cannot be read. The sample record carries unknown keys and
 * a file entry written as an array, so parsing must accept both.
 */
#include <gtest/gtest.h>

#include "settings_backup/undo_record.h"
#include "support/temp_dir.h"

namespace {

using namespace settings_backup;

// The first file entry has an extra key, the second leaves out sha256Before, the third is
// positional, and later is an unknown top-level key.
constexpr char record[] = R"({
  "created": "2026-12-14T09:45:12.5+01:00",
  "fromBackup": "/home/u/Documents/DuvuredErovo-settings/20261214-094500.zip",
  "files": [
    {"dest": "Config.wtf", "existed": true, "sha256Before": "aa", "sha256After": "bb", "more": 1},
    {"dest": "Account/A/macros-cache.txt", "existed": false, "sha256After": "cc"},
    ["Account/A/x.txt", false, null, "dd"]
  ],
  "undone": false,
  "later": {}
})";

TEST(UndoRecord, ReadsRequiredAndOptionalFields) {
  auto m = parse_undo_manifest(record);
  ASSERT_TRUE(m) << m.error().text;
  EXPECT_EQ(m->created, "2026-12-14T09:45:12.5+01:00");
  ASSERT_EQ(m->files.size(), 3u);
  // The positional order dest, existed, before, after matches this constructor order, and the
  // extra key more is dropped.
  EXPECT_EQ(m->files[0], (UndoFile{"Config.wtf", true, "aa", "bb"}));
  EXPECT_EQ(m->files[1].sha256_before, std::nullopt);
  EXPECT_EQ(m->files[2].sha256_after, "dd");
  EXPECT_FALSE(m->undone);
}

TEST(UndoRecord, RefusesBrokenRecords) {
  struct Case {
    const char* name;
    const char* text;
    const char* error_start;
  };
  // Errors are matched only by their start, so an empty start accepts any message, as for text
  // that is not JSON.
  const Case cases[] = {
      {"no_undone", R"({"created": "c", "fromBackup": "f", "files": []})", "missing field `undone`"},
      {"file_without_after", R"({"created": "c", "fromBackup": "f", "files": [{"dest": "d", "existed": true}],
        "undone": true})",
       "missing field `sha256After`"},
      {"files_null", R"({"created": "c", "fromBackup": "f", "files": null, "undone": true})", "invalid type: null"},
      {"not_json", "{", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = parse_undo_manifest(c.text);
    ASSERT_FALSE(m);
    EXPECT_TRUE(m.error().text.starts_with(c.error_start)) << m.error().text;
  }
}

TEST(UndoRecord, ListingStepsOverUnreadableRecords) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "20261214-090000" / "undo.json", record);
  std::filesystem::create_directories(dir / "20261214-090001");
  // The second folder has no undo.json and this record's created is a number, so the listing
  // passes over both folders.
  testing_support::write_file(dir / "20261214-090002" / "undo.json", "{\"created\": 1}");
  testing_support::write_file(dir / "20261214-090003" / "undo.json",
                              R"({"created": "c3", "fromBackup": "f", "files": [], "undone": true})");
  const Listing folders = sorted_subfolders(dir.path());
  std::size_t cursor = 0;
  std::vector<std::string> ids;
  while (auto next = next_undo_record(folders, cursor)) ids.push_back(next->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"20261214-090000", "20261214-090003"}));
  // Setting the cursor back to zero restarts at the first folder, whose summary gives a file count
  // rather than the files.
  cursor = 0;
  const auto first = next_undo_record(folders, cursor);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->files, 3u);
  EXPECT_FALSE(first->undone);
}

}  // namespace
