/*
 * Tests loading, saving and updating settings.json in a temporary data folder. Each test writes or
 * saves the file, loads it back with load_settings, and compares the stored fields through
 * fields_of. The install id is checked on its own, either against a known value or only for its
 * shape, because a freshly made id cannot be predicted. The last test runs update_settings from
 * several threads at once.
 */
#include "settings/settings.h"

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "settings/settings_fields.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using settings::Settings;
using testing_support::EnvGuard;
using testing_support::TempDir;
using testing_support::read_file;
using testing_support::write_file;

// A fresh id is 32 characters of lower-case hex; only its shape can be checked, not its value.
bool is_lower_hex_id(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// id_upper has the same digits as id_a in upper case; a loaded id in this form is kept as it is,
// even though a fresh one is lower case.
const char* const id_a = "0123456789abcdef0123456789abcdef";
const char* const id_upper = "0123456789ABCDEF0123456789ABCDEF";

using settings_testing::Fields;
using settings_testing::fields_of;
// The default Fields: no path, learnShare and consent version unset, autoUpdate false, keepBackups
// 5.
const Fields defaults{};

// A case whose whole document is rejected expects the defaults and also a fresh id, so an id in a
// rejected file is not kept either.
TEST(Settings, LoadIsStrict) {
  const std::string full = std::string(R"({"addonsPath":"C:\\AddOns","learnShare":true,"installId":")") + id_a +
                           R"(","autoUpdate":true,"keepBackups":3,"consentTextVersion":1})";
  // The values that the full text above holds, in the field order of Fields.
  const Fields full_fields{"C:\\AddOns", true, true, 3, 1};
  struct Case {
    const char* name;
    std::string text;
    Fields expected;
    const char* id;  // nullptr: a fresh one
  };
  // keepBackups is clamped on load: 0 becomes 1, while 99 and the largest u64 become 20. The array
  // form takes up to six values by position and rejects a seventh. The padding cases fill the file
  // to exactly 1 << 20 = 1048576 bytes (accepted) and one byte more (defaults).
  const Case cases[] = {
      {"object", full, full_fields, id_a},
      {"white_space_around", " \r\n\t" + full + "\n", full_fields, id_a},
      {"nulls", R"({"addonsPath":null,"learnShare":null,"consentTextVersion":null,"autoUpdate":false})", defaults, nullptr},
      {"unknown_keys_skipped", R"({"x":[1,{"y":2}],"x":3,"AddonsPath":"no","addonsPath":"/a"})",
       {"/a", {}, false, 5, {}}, nullptr},
      {"array_form", std::string(R"(["/a",false,")") + id_a + R"(",true,9,2])", {"/a", false, true, 9, 2}, id_a},
      {"array_short_takes_defaults", R"(["/a",true])", {"/a", true, false, 5, {}}, nullptr},
      {"keep_backups_zero_held", R"({"keepBackups":0})", {{}, {}, false, 1, {}}, nullptr},
      {"keep_backups_large_held", R"({"keepBackups":99})", {{}, {}, false, 20, {}}, nullptr},
      {"keep_backups_u64_max_held", R"({"keepBackups":18446744073709551615})", {{}, {}, false, 20, {}}, nullptr},
      {"upper_case_id_kept", std::string(R"({"installId":")") + id_upper + "\"}", defaults, id_upper},
      // A path with a NUL byte names no folder: only that key counts as not set.
      {"addons_path_with_nul", R"({"addonsPath":"/g/Interface/AddOns\u0000/x/Interface/AddOns","autoUpdate":true})",
       {{}, {}, true, 5, {}}, nullptr},
      // Read up to 1 MiB; a larger file is not ours and is not read at all.
      {"one_mebibyte", full + std::string((1 << 20) - full.size(), ' '), full_fields, id_a},
      {"past_one_mebibyte", full + std::string((1 << 20) - full.size() + 1, ' '), defaults, nullptr},
      // Each of these throws the whole document away.
      {"array_of_seven", std::string(R"(["/a",true,")") + id_a + R"(",true,9,2,0])", defaults, nullptr},
      {"leading_bom", "\xEF\xBB\xBF" + full, defaults, nullptr},
      {"duplicate_known_key", R"({"autoUpdate":true,"autoUpdate":true})", defaults, nullptr},
      {"keep_backups_negative", R"({"autoUpdate":true,"keepBackups":-1})", defaults, nullptr},
      {"keep_backups_float", R"({"autoUpdate":true,"keepBackups":5.0})", defaults, nullptr},
      {"keep_backups_exponent", R"({"autoUpdate":true,"keepBackups":5e0})", defaults, nullptr},
      {"keep_backups_null", R"({"autoUpdate":true,"keepBackups":null})", defaults, nullptr},
      {"keep_backups_past_u64", R"({"autoUpdate":true,"keepBackups":18446744073709551616})", defaults, nullptr},
      {"consent_past_u32", R"({"autoUpdate":true,"consentTextVersion":4294967296})", defaults, nullptr},
      {"install_id_null", R"({"autoUpdate":true,"installId":null})", defaults, nullptr},
      {"auto_update_null", R"({"learnShare":true,"autoUpdate":null})", defaults, nullptr},
      {"learn_share_string", R"({"autoUpdate":true,"learnShare":"yes"})", defaults, nullptr},
      {"trailing_text", full + " x", defaults, nullptr},
      {"two_documents", full + full, defaults, nullptr},
      {"not_utf8", "{\"addonsPath\":\"/a\xFF\",\"autoUpdate\":true}", defaults, nullptr},
      {"not_an_object", "true", defaults, nullptr},
      {"empty", "", defaults, nullptr},
  };
  // Each case gets its own TempDir, so no settings.json is left over from an earlier case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "settings.json", c.text);
    const Settings s = settings::load_settings(dir.path());
    EXPECT_EQ(fields_of(s), c.expected);
    if (c.id) EXPECT_EQ(s.install_id, c.id);
    else EXPECT_TRUE(is_lower_hex_id(s.install_id)) << s.install_id;
  }
}

// Each bad id is replaced: 31 characters, 33 characters, a non-hex 'g' and an empty string.
TEST(Settings, BadInstallIdsAreReplaced) {
  const std::string bad[] = {std::string(id_a).substr(1), std::string(id_a) + "0", "g" + std::string(id_a).substr(1), ""};
  for (const auto& id : bad) {
    SCOPED_TRACE(id);
    TempDir dir;
    write_file(dir / "settings.json", R"({"autoUpdate":true,"installId":")" + id + "\"}");
    const Settings s = settings::load_settings(dir.path());
    // autoUpdate surviving shows that a bad id does not throw the rest of the document away.
    EXPECT_TRUE(s.auto_update);  // only the id is replaced
    EXPECT_TRUE(is_lower_hex_id(s.install_id)) << s.install_id;
  }
}

// Three loads with no file give three different ids, so a load does not store the id it makes.
TEST(Settings, MissingFileGivesFreshIdsEachTime) {
  TempDir dir;
  std::set<std::string> ids;
  for (int k = 0; k < 3; ++k) {
    const Settings s = settings::load_settings(dir.path());
    EXPECT_EQ(fields_of(s), defaults);
    EXPECT_TRUE(is_lower_hex_id(s.install_id));
    ids.insert(s.install_id);
  }
  EXPECT_EQ(ids.size(), 3u);
  // A folder where the file belongs reads as missing.
  fs::create_directories(dir / "settings.json");
  EXPECT_EQ(fields_of(settings::load_settings(dir.path())), defaults);
}

// Output has two-space indents, a fixed key order and no newline after the closing brace. Unset
// optionals are written as null, not left out.
TEST(Settings, SaveWritesSixKeysPretty) {
  TempDir dir;
  Settings s;
  s.install_id = id_a;
  ASSERT_TRUE(settings::save_settings(dir.path(), s));
  EXPECT_EQ(read_file(dir / "settings.json"), std::string("{\n"
                                                         "  \"addonsPath\": null,\n"
                                                         "  \"learnShare\": null,\n"
                                                         "  \"installId\": \"") +
                                                  id_a +
                                                  "\",\n"
                                                  "  \"autoUpdate\": false,\n"
                                                  "  \"keepBackups\": 5,\n"
                                                  "  \"consentTextVersion\": null\n"
                                                  "}");

  // Backslashes and the raw UTF-8 bytes of Ä test escaping. Backslashes are doubled, while the
  // non-ASCII bytes are written as they are.
  s.addons_path = "C:\\Spiele\\\xC3\x84";
  s.learn_share = false;
  s.auto_update = true;
  s.keep_backups = 20;
  s.consent_text_version = 1;
  ASSERT_TRUE(settings::save_settings(dir.path(), s));
  const std::string text = read_file(dir / "settings.json");
  EXPECT_NE(text.find("  \"addonsPath\": \"C:\\\\Spiele\\\\\xC3\x84\",\n"), std::string::npos) << text;
  const Settings back = settings::load_settings(dir.path());
  EXPECT_EQ(fields_of(back), fields_of(s));
  EXPECT_EQ(back.install_id, id_a);

  // The compact form of serialize_settings has the same key order as the saved file, only without
  // white space.
  EXPECT_EQ(jsonw::compact(settings::serialize_settings(s)),
            std::string(R"({"addonsPath":"C:\\Spiele\\)") + "\xC3\x84" + R"(","learnShare":false,"installId":")" + id_a +
                R"(","autoUpdate":true,"keepBackups":20,"consentTextVersion":1})");
}

TEST(Settings, SavesBelowAHomeFolderNamedWtf) {
  // A user named "wtf" has a home folder of that name; only the game's WTF folder is refused.
  TempDir dir;
  // None of these folders exist yet, so save_settings must create the whole chain before it writes
  // the file.
  const auto data = dir / "home" / "wtf" / ".local" / "share" / "RevodizUriveZizivar";
  Settings s;
  s.install_id = id_a;
  auto saved = settings::save_settings(data, s);
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(settings::load_settings(data).install_id, id_a);
}

TEST(Settings, SaveDropsUnknownKeysAndReportsFailure) {
  TempDir dir;
  write_file(dir / "settings.json", R"({"addonsPath":"/a","extra":[1,2]})");
  // Only the known fields travel through Settings, so saving what was loaded drops the "extra"
  // key.
  ASSERT_TRUE(settings::save_settings(dir.path(), settings::load_settings(dir.path())));
  EXPECT_EQ(read_file(dir / "settings.json").find("extra"), std::string::npos);

  // The data folder is a file: nothing can be written.
  write_file(dir / "blocked", "x");
  // A regular file stands where the data folder should be; the save must fail with an error that
  // has non-empty text.
  const auto failed = settings::save_settings(dir / "blocked", Settings{});
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().text.empty());
}

// Four threads each append their own letter ten times through update_settings. A final path of 4 *
// 10 = 40 characters shows that no read-modify-write lost another thread's change.
TEST(Settings, ConcurrentUpdatesKeepEveryChange) {
  TempDir dir;
  constexpr int threads = 4, rounds = 10;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        auto saved = settings::update_settings(dir.path(), [&](Settings& s) {
          s.addons_path = s.addons_path.value_or("") + static_cast<char>('a' + t);
        });
        ASSERT_TRUE(saved);
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(settings::load_settings(dir.path()).addons_path.value_or("").size(),
            static_cast<std::size_t>(threads * rounds));
}

}  // namespace
