/*
 * Tests the manifest document. It checks the exact text serialize_backup_manifest writes, and that
 * parse_backup_manifest reads that text back to an equal Manifest. It also checks the positional
 * list form with scope objects, and the error text for each malformed shape. sample() builds a
 * manifest from backup_zip helpers with one account file, one character UI file and one config
 * file, and each test adjusts it. Refusals are judged by the start of the error text and by the
 * presence of a line position.
 */
#include <gtest/gtest.h>

#include "backup_zip.h"
#include "settings_backup/document.h"

namespace {

using namespace settings_backup;

Manifest sample() {
  // Every list gets at least one item here, so the round trip covers non-empty lists of each kind.
  auto m = backup_zip::manifest_of({backup_zip::account_file("ACC", "DuvuredErovo.lua", "x = 1\n"),
                                    backup_zip::character_ui_file("ACC", "Realm", "Char", "macros-cache.txt", "m"),
                                    backup_zip::config_file("SET uiScale \"1\"\n")});
  m.include_ui_layout = true;
  m.accounts = {"ACC"};
  m.characters = {{"ACC", "Realm", "Char"}};
  m.excluded_config_keys = {"portal"};
  return m;
}

TEST(BackupDocument, WritesFieldOrderNullsAndEmptyLists) {
  Manifest m = sample();
  // Dropping the version and emptying the lists show that a missing optional is written as null
  // and an empty list as [], with two-space indents and no final newline.
  m.addon_version.reset();
  // Keeps only the account file, whose content "x = 1\n" is 6 bytes, hence size 6.
  m.files.resize(1);
  m.characters.clear();
  m.excluded_config_keys.clear();
  EXPECT_EQ(serialize_backup_manifest(m),
            "{\n"
            "  \"schema\": 1,\n"
            "  \"kind\": \"ruzader-ivezu-zuvavado\",\n"
            "  \"created\": \"2026-12-14T09:45:12+01:00\",\n"
            "  \"addonVersion\": null,\n"
            "  \"managerVersion\": \"1.1.0\",\n"
            "  \"includeUiLayout\": true,\n"
            "  \"accounts\": [\n"
            "    \"ACC\"\n"
            "  ],\n"
            "  \"characters\": [],\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"wtf/Account/ACC/SavedVariables/DuvuredErovo.lua\",\n"
            "      \"scope\": \"account\",\n"
            "      \"account\": \"ACC\",\n"
            "      \"realm\": null,\n"
            "      \"character\": null,\n"
            "      \"rel\": \"SavedVariables/DuvuredErovo.lua\",\n"
            "      \"kind\": \"addon-account\",\n"
            "      \"size\": 6,\n"
            "      \"sha256\": \"" +
                m.files[0].sha256 +
                "\"\n"
                "    }\n"
                "  ],\n"
                "  \"excludedConfigKeys\": []\n"
                "}");
}

TEST(BackupDocument, ReadsBackWhatItWrites) {
  // Both forms are round-tripped, so a null addonVersion must read back as an empty optional.
  for (bool with_version : {true, false}) {
    Manifest m = sample();
    if (!with_version) m.addon_version.reset();
    auto read = parse_backup_manifest(serialize_backup_manifest(m));
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(*read, m);
  }
}

TEST(BackupDocument, ListFormsAndScopeObjects) {
  // An entry may be an array in field order, and its scope may be an object such as {"config":
  // null} instead of a string.
  const std::string entry_list =
      R"(["wtf/Config.ui.wtf", {"config": null}, null, null, null, "Config.wtf", "config-ui", 0, "ab"])";
  // The whole manifest as a ten-value array in the written field order, from schema through
  // excludedConfigKeys.
  const std::string text = R"([1, "k", "c", null, "1.1.0", false, [], [["A", "R", "C"]], [)" + entry_list +
                           R"(], []])";
  auto read = parse_backup_manifest(text);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_FALSE(read->addon_version);
  ASSERT_EQ(read->characters.size(), 1u);
  EXPECT_EQ(read->characters[0], (CharRef{"A", "R", "C"}));
  ASSERT_EQ(read->files.size(), 1u);
  EXPECT_EQ(read->files[0].scope, Scope::config);
  // An entry with config scope carries a null account.
  EXPECT_FALSE(read->files[0].account);
}

TEST(BackupDocument, RefusesWithTheFixedTexts) {
  const std::string entry =
      R"({"path": "p", "scope": "account", "rel": "r", "kind": "k", "size": 1, "sha256": "s", "x": {"y": [1]}})";
  // Uses the default entry unless files text is given, and adds extra before the closing brace, so
  // an empty extra leaves excludedConfigKeys missing.
  const auto manifest = [&](std::string extra, std::string files = "") {
    return R"({"schema": 1, "kind": "k", "created": "c", "managerVersion": "m", "includeUiLayout": false,
              "accounts": [], "characters": [], "files": [)" +
           (files.empty() ? entry : files) + "]" + extra + "}";
  };
  struct Case {
    const char* name;
    std::string text;
    const char* error_start;  // empty: reads
  };
  // A list-form manifest must hold exactly ten values, and size and schema must be whole,
  // non-negative numbers that fit their types.
  const Case cases[] = {
      {"unknown_keys_skipped_at_every_level", manifest(R"(, "excludedConfigKeys": [], "other": null)"), ""},
      {"missing_list", manifest(""), "missing field `excludedConfigKeys` at line 1 column 1"},
      {"duplicate_kind", manifest(R"(, "excludedConfigKeys": [], "kind": "again")"), "duplicate field `kind`"},
      {"nine_values", R"([1, "k", "c", null, "m", false, [], [], []])",
       "invalid length 9, expected struct Manifest with 10 elements"},
      {"eleven_values", R"([1, "k", "c", null, "m", false, [], [], [], [], 5])", "invalid length 11"},
      {"scope_capital", manifest(R"(, "excludedConfigKeys": [])", R"({"path": "p", "scope": "Config", "rel": "r",
              "kind": "k", "size": 1, "sha256": "s"})"),
       "unknown variant `Config`, expected one of `account`, `character`, `config` at line"},
      {"scope_object_with_value", manifest(R"(, "excludedConfigKeys": [])", R"({"path": "p", "scope": {"config": 1},
              "rel": "r", "kind": "k", "size": 1, "sha256": "s"})"),
       "invalid type: map, expected enum Scope"},
      {"negative_size", manifest(R"(, "excludedConfigKeys": [])", R"({"path": "p", "scope": "account", "rel": "r",
              "kind": "k", "size": -1, "sha256": "s"})"),
       "invalid"},
      {"fractional_size", manifest(R"(, "excludedConfigKeys": [])", R"({"path": "p", "scope": "account", "rel": "r",
              "kind": "k", "size": 1.5, "sha256": "s"})"),
       "invalid"},
      {"schema_past_32_bits", R"([4294967296, "k", "c", null, "m", false, [], [], [], []])", "invalid"},
      {"null_list", manifest(R"(, "excludedConfigKeys": null)"), "invalid type: null"},
      {"null_required_text", R"([1, null, "c", null, "m", false, [], [], [], []])", "invalid type: null"},
      {"second_value", manifest(R"(, "excludedConfigKeys": [])") + " {}", "trailing characters"},
      {"top_level_string", R"("manifest")", "invalid type: string \"manifest\", expected struct Manifest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = parse_backup_manifest(c.text);
    if (std::string(c.error_start).empty()) {
      EXPECT_TRUE(read) << read.error().text;
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().text.starts_with(c.error_start)) << read.error().text;
      // Every refusal also names a position, " at line ", so the reader can locate the problem.
      EXPECT_NE(read.error().text.find(" at line "), std::string::npos) << read.error().text;
    }
  }
}

TEST(BackupDocument, ScopeTextsAndSortedSets) {
  // Scope names match only in lower case.
  EXPECT_EQ(parse_scope("character"), Scope::character);
  EXPECT_FALSE(parse_scope("Account"));
  // Sorting is by byte value, so uppercase B comes before a and b.
  EXPECT_EQ(set_to_sorted_list({"b", "B", "a"}), (std::vector<std::string>{"B", "a", "b"}));
}

}  // namespace
