/*
 * Tests set_options_body, which merges optional auto-update, learn-share and consent-version
 * choices into the stored settings and saves the result. Each case starts from a fresh
 * XDG_DATA_HOME, with or without a stored file. It checks both the returned settings and what
 * load_settings reads back, including the install id. The last part puts a folder where
 * settings.json belongs, so saving has to fail with a message.
 */
#include "commands/options.h"

#include <gtest/gtest.h>

#include "settings/settings_fields.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using settings::Settings;
using testing_support::EnvGuard;
using testing_support::TempDir;
using testing_support::write_file;

using settings_testing::Fields;
using settings_testing::fields_of;

TEST(SetOptions, SavesTheChoices) {
  struct Case {
    const char* name;
    const char* stored;  // nullptr: no file
    std::optional<bool> auto_update;
    std::optional<bool> learn_share;
    std::optional<std::uint32_t> consent;
    Fields expected;
  };
  // A consent version alone is ignored. A share choice with a version stores both. A share choice
  // without a version keeps the stored version, or null when there is none. A stored keepBackups
  // of 0 comes back as 1.
  const Case cases[] = {
      {"version_alone_ignored", R"({"learnShare":true,"consentTextVersion":1})", {}, {}, 7, {{}, true, false, 5, 1}},
      {"share_with_version", nullptr, {}, false, 1, {{}, false, false, 5, 1}},
      {"share_without_version_keeps_it", R"({"learnShare":false,"consentTextVersion":1})", {}, true, {},
       {{}, true, false, 5, 1}},
      {"share_without_version_keeps_null", nullptr, {}, true, {}, {{}, true, false, 5, {}}},
      {"auto_update", R"({"keepBackups":0})", true, {}, {}, {{}, {}, true, 1, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    EnvGuard xdg("XDG_DATA_HOME", home.path().c_str());
    const fs::path data = home / "RevodizUriveZizivar";
    if (c.stored) write_file(data / "settings.json", c.stored);
    // Absent optionals leave the matching stored choice as it was.
    const auto result = commands::set_options_body(c.auto_update, c.learn_share, c.consent);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(fields_of(*result), c.expected);
    // Saved even when nothing changed, so a fresh install id becomes permanent.
    const Settings stored = settings::load_settings(data);
    EXPECT_EQ(fields_of(stored), c.expected);
    // The install id returned must be the one saved, so that a freshly made id is not replaced on
    // the next load.
    EXPECT_EQ(stored.install_id, result->install_id);
  }

  TempDir home;
  EnvGuard xdg("XDG_DATA_HOME", home.path().c_str());
  fs::create_directories(home / "RevodizUriveZizivar/settings.json");  // a folder in the file's place
  const auto failed = commands::set_options_body(true, {}, {});
  ASSERT_FALSE(failed);
  // Only the presence of a message is checked, not its wording.
  EXPECT_FALSE(failed.error().text.empty());
}

}  // namespace
