// The answer of settings_backup_contents: written as text straight from the verified records,
// byte for byte what the free-form value built first would give, in memory that follows the
// records rather than a tree made of them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>

#include "commands/restore_bodies.h"
#include "commands/restore_results.h"
#include "commands/results.h"
#include "commands/settings_backup_results.h"
#include "machine.h"
#include "settings_backup/backup_zip.h"
#include "support/child_peak.h"
#include "support/zip_builder.h"
#include "util/utf8.h"

namespace {

using namespace settings_backup;
namespace fs = std::filesystem;
using commands::json_put_bool;
using commands::json_put_opt_str;
using commands::json_put_str;
using commands::json_put_str_list;
using commands::json_put_tree;
using commands::json_put_u32;
using commands::json_put_u64;
using commands::json_put_value;

// The answer as a free-form value built first, then written: the bytes the text must equal.
std::string tree_built(const BackupOverview& o) {
  const Manifest& m = o.manifest;
  Json manifest = Json::object();
  json_put_u32(manifest, "schema", m.schema);
  json_put_str(manifest, "kind", m.kind);
  json_put_str(manifest, "created", m.created);
  json_put_opt_str(manifest, "addonVersion", m.addon_version);
  json_put_str(manifest, "managerVersion", m.manager_version);
  json_put_bool(manifest, "includeUiLayout", m.include_ui_layout);
  json_put_str_list(manifest, "accounts", m.accounts);
  Json characters = Json::array();
  for (const auto& c : m.characters) {
    Json entry = Json::object();
    json_put_str(entry, "account", c.account);
    json_put_str(entry, "realm", c.realm);
    json_put_str(entry, "character", c.character);
    characters.push_back(std::move(entry));
  }
  json_put_value(manifest, "characters", std::move(characters));
  Json files = Json::array();
  for (const auto& e : m.files) {
    Json entry = Json::object();
    json_put_str(entry, "path", e.path);
    json_put_str(entry, "scope", scope_text(e.scope));
    json_put_opt_str(entry, "account", e.account);
    json_put_opt_str(entry, "realm", e.realm);
    json_put_opt_str(entry, "character", e.character);
    json_put_str(entry, "rel", e.rel);
    json_put_str(entry, "kind", e.kind);
    json_put_u64(entry, "size", e.size);
    json_put_str(entry, "sha256", e.sha256);
    files.push_back(std::move(entry));
  }
  json_put_value(manifest, "files", std::move(files));
  json_put_str_list(manifest, "excludedConfigKeys", m.excluded_config_keys);

  Json here = Json::array();
  for (const auto& [account, realms] : o.here) {
    Json realm_list = Json::array();
    for (const auto& [realm, names] : realms) {
      Json name_list = Json::array();
      for (const auto& name : names) name_list.push_back(utf8::lossy(name));
      realm_list.push_back(Json::array({utf8::lossy(realm), std::move(name_list)}));
    }
    here.push_back(Json::array({utf8::lossy(account), std::move(realm_list)}));
  }
  Json suggested = Json::object();
  json_put_tree(suggested, "accounts", o.suggested.accounts);
  json_put_tree(suggested, "characters", o.suggested.characters);

  Json out = Json::object();
  json_put_value(out, "here", std::move(here));
  json_put_value(out, "manifest", std::move(manifest));
  json_put_value(out, "suggested", std::move(suggested));
  return jsonw::compact(out);
}

// An overview with `t` in every text it holds, and texts made from it as keys.
BackupOverview every_text(const std::string& t) {
  BackupOverview o;
  o.here = {{t, {{t + "r", {t + "c", t}}, {t, {}}}}, {"", {}}};
  Manifest& m = o.manifest;
  m.kind = t;
  m.created = t;
  m.addon_version = t;
  m.manager_version = t;
  m.include_ui_layout = true;
  m.accounts = {t, ""};
  m.characters = {{t, t + "r", t + "c"}, {"", "", ""}};
  m.files = {{t, Scope::character, t, t + "r", t + "c", t, t, 7, t},
             {t, Scope::account, t, std::nullopt, std::nullopt, t, t, 0, t},
             {t, Scope::config, std::nullopt, std::nullopt, std::nullopt, t, t, 1, t}};
  m.excluded_config_keys = {t};
  o.suggested.accounts = {{t, t}, {t + "2", ""}, {"", t}};
  o.suggested.characters = {{t + "/r/c", t + "/" + t + "/" + t}};
  return o;
}

std::string all_control_characters() {
  std::string out;
  for (int c = 0; c < 0x20; ++c) out += static_cast<char>(c);
  return out;
}

TEST(BackupOverview, TextIsTheBuiltValuesText) {
  struct Case {
    const char* name;
    BackupOverview overview;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", BackupOverview{}});
  {
    BackupOverview o;
    o.here = {{"ACC", {{"Realm", {"Hero", "Alt"}}, {"Empty", {}}}}, {"B", {}}};
    o.manifest = backup_zip::manifest_of({backup_zip::account_file("ACC", "DuvuredErovo.lua", "x"),
                                          backup_zip::character_ui_file("ACC", "Realm", "Hero", "layout-local.txt", "y"),
                                          backup_zip::config_file("SET a \"1\"\n")});
    o.manifest.include_ui_layout = true;
    o.manifest.accounts = {"ACC"};
    o.manifest.characters = {{"ACC", "Realm", "Hero"}};
    o.manifest.excluded_config_keys = {"gxWindow", "gxMaximize"};
    o.suggested.accounts = {{"ACC", "ACC"}};
    o.suggested.characters = {{"ACC/Realm/Hero", "ACC/Realm/Hero"}};
    cases.push_back({"typical", std::move(o)});
  }
  cases.push_back({"plain", every_text("Name")});
  cases.push_back({"empty_texts", every_text("")});
  cases.push_back({"escapes", every_text("q\"b\\s/" + all_control_characters() + "\x7F end")});
  cases.push_back({"non_ascii", every_text("\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80 \xEF\xBF\xBD")});
  // Not UTF-8: a lone byte, an overlong form, a surrogate, a value past U+10FFFF, a sequence cut
  // short at the end.
  cases.push_back({"invalid_utf8", every_text("\xFF a\xC0\xAF b\xED\xA0\x80 c\xF4\x90\x80\x80 d\xE2\x82")});
  {
    // Keys that differ only in invalid bytes become one key (the later entry's value), and keys
    // sort in another order once made valid.
    BackupOverview o;
    o.suggested.accounts = {{"A\xFE", "first"}, {"A\xFF", "second"}, {"Z", "z"}, {"\xF0\x9F\x98\x80", "emoji"},
                            {"\xFF", "lone"}, {"\xFF\xFF", "two"}};
    o.suggested.characters = {{"a/b/\xC3", "cut"}, {"a/b/\xC3\xA9", "whole"}, {"a/b/\xEF\xBF\xBD", "written"}};
    cases.push_back({"keys_made_valid", std::move(o)});
  }
  {
    BackupOverview o;
    o.manifest.schema = std::numeric_limits<std::uint32_t>::max();
    o.manifest.files = every_text("n").manifest.files;
    o.manifest.files[0].size = std::numeric_limits<std::uint64_t>::max();
    o.manifest.files[1].size = 0;
    o.manifest.addon_version.reset();
    cases.push_back({"number_limits", std::move(o)});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::backup_overview_json(c.overview), tree_built(c.overview));
  }
}

// This PC's tree, pinned as text in this answer and in settings_info's: a quote, a backslash and
// control characters escaped, '/', DEL and other characters as themselves, and each maximal
// ill-formed subpart of bytes that are not UTF-8 as one U+FFFD.
TEST(BackupOverview, HereAsTheSettingsInfoWritesIt) {
  const auto here_of = [](const std::string& text, std::string_view after) {
    const std::size_t start = text.find(R"("here":)") + 7;
    return text.substr(start, text.find(after, start) - start);
  };
  struct Case {
    const char* name;
    WtfTree tree;
    std::string json;
  };
  const Case cases[] = {
      {"empty", {}, "[]"},
      {"escapes_and_bytes_not_utf8",
       {{"A\"b\\", {{"R\x01\n\t/\x1F", {"\xC3\xA9", "x\xFFy", "\x7F"}}, {"Empty", {}}}}, {"\xC0\xAF|\xE2\x82", {}}},
       R"([["A\"b\\",[["R\u0001\n\t/\u001f",[")" "\xC3\xA9" R"(","x)" "\xEF\xBF\xBD" R"(y",")" "\x7F"
       R"("]],["Empty",[]]]],[")" "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD" R"(",[]]])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BackupOverview opened;
    opened.here = c.tree;
    settings_backup::SettingsOverview info;
    info.here = c.tree;
    EXPECT_EQ(here_of(commands::backup_overview_json(opened), R"(,"manifest":)"), c.json);
    EXPECT_EQ(here_of(jsonw::compact(commands::settings_info_json(info)), R"(,"onedrive":)"), c.json);
  }
}

TEST(BackupOverview, KeysInByteOrder) {
  BackupOverview o;
  o.here = {{"A", {{"R", {"C"}}, {"Empty", {}}}}};
  o.manifest.created = "c";
  o.manifest.manager_version = "m";
  o.manifest.accounts = {"A"};
  o.manifest.characters = {{"A", "R", "C"}};
  o.manifest.files = {{"p", Scope::account, "A", std::nullopt, std::nullopt, "r", "k", 1, "s"}};
  o.suggested.accounts = {{"B", "b"}, {"A", "a"}};
  EXPECT_EQ(commands::backup_overview_json(o),
            R"({"here":[["A",[["R",["C"]],["Empty",[]]]]],"manifest":{"accounts":["A"],"addonVersion":null,)"
            R"("characters":[{"account":"A","character":"C","realm":"R"}],"created":"c","excludedConfigKeys":[],)"
            R"("files":[{"account":"A","character":null,"kind":"k","path":"p","realm":null,"rel":"r",)"
            R"("scope":"account","sha256":"s","size":1}],"includeUiLayout":false,"kind":"ruzader-ivezu-zuvavado",)"
            R"("managerVersion":"m","schema":1},"suggested":{"accounts":{"A":"a","B":"b"},"characters":{}}})");
}

// A manifest of the right schema and kind listing no files, with as many characters as fit
// under the 16 MiB cap, each a compact list of three names of 16 letters; its zip takes 49 KB.
std::string manifest_of_characters() {
  std::string text = R"({"schema":1,"kind":"ruzader-ivezu-zuvavado","created":"c","addonVersion":null,)"
                     R"("managerVersion":"m","includeUiLayout":false,"accounts":[],"files":[],)"
                     R"("excludedConfigKeys":[],"characters":[)";
  const std::string item = R"(["Abcdefghijklmnop","Bcdefghijklmnopq","Cdefghijklmnopqr"])";
  const std::string tail = "]}";
  text.reserve(max_manifest_size);
  for (bool first = true; text.size() + item.size() + 1 + tail.size() <= max_manifest_size; first = false) {
    if (!first) text += ',';
    text += item;
  }
  return text + tail;
}

// A manifest of 16 MiB listing about 284,000 characters: the records take about 55 MB and the
// answer's text 25 MB; a value built first would take over 250 MB. Resident memory under a
// sanitizer is not the program's, so this runs in the plain build only.
TEST(BackupOverview, LongCharacterListNoSanitize) {
  constexpr std::int64_t bound = 96'000'000;
  commands_test::Machine machine;
  const fs::path addons = machine.own_addons();
  fs::create_directories(addons);
  fs::create_directories(addons.parent_path().parent_path() / "WTF" / "Account" / "ACC" / "Realm" / "Hero");
  testing_support::write_file(machine.settings_file(), R"({"addonsPath":")" + addons.string() + R"("})");
  const fs::path zip = machine.root / "characters.zip";
  {
    const std::string text = manifest_of_characters();
    ASSERT_GT(text.size(), max_manifest_size - 64);
    const auto built = testing_support::build_zip({backup_zip::deflated_entry("manifest.json", text)});
    ASSERT_LT(built.bytes.size(), 64u * 1024);
    testing_support::write_file(zip, built.bytes);
  }
  const std::int64_t growth = testing_support::child_peak_growth([&] {
    auto answer = commands::settings_backup_contents_body(zip.string());
    if (!answer || !answer->text.starts_with(R"({"here":[["ACC",)") || answer->text.size() < 25'000'000) _exit(1);
  });
  ASSERT_GE(growth, 0) << "the answer was wrong or the memory could not be measured";
  EXPECT_LE(growth, bound) << growth / 1'000'000 << " MB";
}

// The reader quotes a number in its error text only in part, so a manifest whose schema is a
// number of 16 MiB digits gives an error text of a line, not of 16 MiB.
TEST(BackupOverview, HugeSchemaNumberIsQuotedInPart) {
  testing_support::TempDir dir;
  const std::string digits(max_manifest_size - 16, '9');
  const std::string text = R"({"schema":)" + digits + "}";
  ASSERT_LE(text.size(), max_manifest_size);
  testing_support::write_file(dir / "b.zip",
                              testing_support::build_zip({backup_zip::deflated_entry("manifest.json", text)}).bytes);
  auto answer = commands::settings_backup_contents_body((dir / "b.zip").string());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "manifest unreadable: invalid value: integer `" + digits.substr(0, 100) +
                                     "\xE2\x80\xA6`, expected u32 at line 1 column 11");
}

}  // namespace
