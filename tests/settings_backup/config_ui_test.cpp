#include <gtest/gtest.h>

#include <algorithm>

#include "settings_backup/config_ui.h"
#include "support/temp_dir.h"

namespace {

using namespace settings_backup;
using Keys = std::vector<std::string>;

TEST(ConfigUi, SetKey) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"plain", "SET uiScale \"1\"", "uiscale"},
      {"lower_set_and_white_space", " \u00A0set\tCameraDistance 5 ", "cameradistance"},
      {"two_spaces_give_empty_key", "SET  uiScale 1", ""},
      {"setting_is_no_set", "SETTING uiScale 1", std::nullopt},
      {"set_alone", "SET", std::nullopt},
      {"unicode_lower", "SET ÄBC 1", "äbc"},
      {"bytes_not_utf8_kept_in_key", "SET \xc3\x84" "B\xf6 1", "\xc3\xa4" "b\xf6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config_set_key(c.line), c.key);
  }
}

TEST(ConfigUi, FilterKeepsInterfaceLinesOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::string kept;
    Keys excluded;
  };
  const Case cases[] = {
      {"lf", "SET uiScale \"0.8\"\nSET gxWindow \"1\"\n", "SET uiScale \"0.8\"\n", {"gxWindow"}},
      {"crlf", "SET uiScale 1\r\nSET chatBubbles 1\r\n", "SET uiScale 1\r\nSET chatBubbles 1\r\n", {}},
      {"mixed_counts_as_crlf", "SET uiScale 1\nSET chatBubbles 1\r\n", "SET uiScale 1\r\nSET chatBubbles 1\r\n", {}},
      {"sensitive_key_with_ui_prefix", "SET showAccountName 1\n", "", {"showAccountName"}},
      {"at_sign_in_value", "SET chatName \"me@example.com\"\n", "", {"chatName"}},
      {"excluded_sorted_once_bytewise", "SET portal EU\nSET Portal EU\nSET portal US\nSET realmList x\n", "",
       {"Portal", "portal", "realmList"}},
      {"dropped_lines_leave_no_trace", "# note\nSET\nSET  uiScale 1\nSETTING uiScale 1\n\n", "", {}},
      {"camer_prefix_and_inner_spacing", "  set cameraYaw   2  \n", "set cameraYaw   2\n", {}},
      {"last_line_without_break", "SET uiScale 1", "SET uiScale 1\n", {}},
      // Kept lines keep bytes that are not UTF-8; an excluded key is listed as text.
      {"invalid_utf8_kept_byte_for_byte", "SET chatFont \"F\xf6nt\"\r\nSET accountName \"J\xf6rg\"\r\nSET gx\xae 1\r\n",
       "SET chatFont \"F\xf6nt\"\r\n", {"accountName", "gx\uFFFD"}},
      {"broken_sequence_is_no_white_space", "SET uiScale\xc2 1\nSET gxApi\xc2 1\n", "SET uiScale\xc2 1\n",
       {"gxApi\uFFFD"}},
      // Most "raid" keys are the graphics the game switches to in a raid; only the raid frames'
      // options are interface lines.
      {"raid_graphics_left_raid_frames_kept",
       "SET RAIDgraphicsQuality \"4\"\nSET raidFramesDisplayClassColor \"1\"\nSET raid 1\nSET RAIDOPTIONSortMode x\n"
       "SET raidFrame 1\nSET raidGraphicsViewDistance \"4\"\nSET raidOptionDisplayPets \"1\"\n",
       "SET raidFramesDisplayClassColor \"1\"\nSET RAIDOPTIONSortMode x\nSET raidOptionDisplayPets \"1\"\n",
       {"RAIDgraphicsQuality", "raid", "raidFrame", "raidGraphicsViewDistance"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = filter_config_ui(c.text);
    EXPECT_EQ(r.interface_text, c.kept);
    EXPECT_EQ(r.excluded_keys, c.excluded);
  }
}

TEST(ConfigUi, FilterOfRealFiles) {
  const auto r = filter_config_ui(testing_support::read_file(testing_support::fixture("wtf/Config.wtf")));
  EXPECT_NE(r.interface_text.find("SET uiScale \"0.64999997615814\"\n"), std::string::npos);
  EXPECT_EQ(r.interface_text.find("portal"), std::string::npos);
  EXPECT_EQ(r.interface_text.find("realmName"), std::string::npos);
  for (const char* key : {"portal", "realmName", "accounttype"}) {
    EXPECT_NE(std::ranges::find(r.excluded_keys, key), r.excluded_keys.end()) << key;
  }
  EXPECT_TRUE(std::ranges::is_sorted(r.excluded_keys));
  // A value holding a control byte belongs to a key no prefix takes.
  const auto retail = filter_config_ui(testing_support::read_file(testing_support::fixture("wtf/Config.retail-2025.wtf")));
  EXPECT_EQ(retail.interface_text.find('\x02'), std::string::npos);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool is_raid_graphics_key(const std::string& key) {
  return key.starts_with("raid") && !key.starts_with("raidframes") && !key.starts_with("raidoption");
}

// This PC's file with its raid graphics lowered: the values a backup from either real file must
// leave alone.
std::string with_low_raid_graphics(std::string config) {
  for (const auto& [line, low] : {std::pair<std::string, std::string>{"SET RAIDgraphicsQuality \"", "1"},
                                  {"SET RAIDfarclip \"", "1000"}}) {
    const std::size_t at = config.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    if (at == std::string::npos) continue;
    const std::size_t value = at + line.size();
    config.replace(value, config.find('"', value) - value, low);
  }
  return config;
}

// In both real files every "raid" key is a graphics setting of raid mode: none travels in a
// backup, and none is merged from a backup that holds them (one made before they were left out),
// while the raid frames' options travel and merge as interface lines do.
TEST(ConfigUi, RaidGraphicsStayRaidFramesTravel) {
  struct Case {
    const char* name;
    const char* file;
    std::size_t raid_graphics_keys;
  };
  const Case cases[] = {{"config_2014", "wtf/Config.wtf", 23}, {"config_retail_2025", "wtf/Config.retail-2025.wtf", 41}};
  const std::string frames_on = "SET raidFramesDisplayClassColor \"1\"\nSET raidOptionDisplayPets \"1\"\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string real = testing_support::read_file(testing_support::fixture(c.file));
    std::vector<std::string> raid_lines;
    for (const auto& line : lines_of(real)) {
      if (auto key = config_set_key(line); key && is_raid_graphics_key(*key)) raid_lines.push_back(line);
    }
    ASSERT_EQ(raid_lines.size(), c.raid_graphics_keys);

    const auto filtered = filter_config_ui(real + frames_on);
    for (const auto& line : lines_of(filtered.interface_text)) {
      EXPECT_FALSE(is_raid_graphics_key(config_set_key(line).value_or(""))) << line;
    }
    for (const auto& line : raid_lines) {
      const std::string key = line.substr(4, line.find(' ', 4) - 4);
      EXPECT_NE(std::ranges::find(filtered.excluded_keys, key), filtered.excluded_keys.end()) << key;
    }
    EXPECT_TRUE(filtered.interface_text.ends_with(frames_on));

    // This PC's file shows the raid frames' pets off; the backup turns them on and adds the
    // class colours, and changes nothing else.
    const std::string low = with_low_raid_graphics(real);
    const std::string here = low + "SET raidOptionDisplayPets \"0\"\n";
    const std::string merged = low + "SET raidOptionDisplayPets \"1\"\nSET raidFramesDisplayClassColor \"1\"\n";
    std::string old_backup = filtered.interface_text;
    for (const auto& line : raid_lines) old_backup += line + "\n";
    for (const auto& [name, backup] : {std::pair<const char*, std::string>{"backup", filtered.interface_text},
                                       {"backup_holding_raid_graphics", old_backup}}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(restore_content("Config.wtf", "config-ui", backup, here), merged);
    }
  }
}

TEST(ConfigUi, MergeIntoThisPcsFile) {
  struct Case {
    const char* name;
    std::optional<std::string> current;  // nothing: no file
    std::string backup;
    std::string kind;
    std::string merged;
  };
  const Case cases[] = {
      {"no_current_file", std::nullopt, "SET uiScale 1\nSET chatBubbles 0\nSET uiScale 2\n", "config-ui",
       "SET uiScale 2\nSET chatBubbles 0\n"},
      {"replaces_every_line_of_a_key_keeps_the_rest", "SET portal EU\r\nset UISCALE 9\r\n\r\nSET uiScale 8\r\n# x",
       "SET uiScale 1\n", "config-ui", "SET portal EU\r\nSET uiScale 1\r\n\r\nSET uiScale 1\r\n# x\r\n"},
      {"appends_unused_keys", "SET portal EU\n", "SET chatBubbles 0\n", "config-ui",
       "SET portal EU\nSET chatBubbles 0\n"},
      {"keeps_a_final_empty_line", "SET a 1\n\n", "SET uiScale 1\n", "config-ui", "SET a 1\n\nSET uiScale 1\n"},
      // A backup from elsewhere never sets this PC's server, portal or account lines.
      {"sensitive_backup_lines_dropped", "SET portal EU\nSET realmList eu.example\n",
       "SET portal US\nSET realmList evil.example\nSET showAccountName 1\nSET gxApi D3D11\n", "config-ui",
       "SET portal EU\nSET realmList eu.example\n"},
      {"lone_cr_hides_a_second_set", "SET realmList eu.example\n", "SET uiScale 1\rSET realmList evil.example\n",
       "config-ui", "SET realmList eu.example\n"},
      {"other_kind_named_config_wtf_still_merged", "SET portal EU\n", "SET portal US\nSET uiScale 1\n",
       "ui-account", "SET portal EU\nSET uiScale 1\n"},
      // Latin-1 and other bytes that are not UTF-8 stay as they are, on either side.
      {"invalid_utf8_kept_byte_for_byte",
       "SET accountName \"J\xf6rg\"\r\nSET gxAdapter \"GeForce\xae\"\r\n# \xc2\r\nSET uiScale 8\r\n",
       "SET uiScale 1\nSET chatFont \"F\xf6nt\xe2\x80\"\n", "config-ui",
       "SET accountName \"J\xf6rg\"\r\nSET gxAdapter \"GeForce\xae\"\r\n# \xc2\r\nSET uiScale 1\r\n"
       "SET chatFont \"F\xf6nt\xe2\x80\"\r\n"},
      // Keys compare by their bytes where they are not UTF-8: this PC's own line is found again,
      // a key spelled with other bytes is another key.
      {"invalid_utf8_key_matches_its_own_bytes", "SET chatN\xf6 1\nSET chatN\xfc 1\n", "SET CHATN\xf6 2\n",
       "config-ui", "SET CHATN\xf6 2\nSET chatN\xfc 1\n"},
      // A lead byte without its continuation neither ends a part nor counts as white space or a
      // control character.
      {"broken_sequence_is_no_white_space", "SET chatA 1\n", "SET chatA\xc2 2\nSET chatB 3\xf6\n", "config-ui",
       "SET chatA 1\nSET chatA\xc2 2\nSET chatB 3\xf6\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const auto dest = dir / "WTF" / "Config.wtf";
    if (c.current) testing_support::write_file(dest, *c.current);
    EXPECT_EQ(restore_content(dest, c.kind, c.backup), c.merged);
  }
}

// Restoring this PC's own backup onto an unchanged file writes the same bytes back.
TEST(ConfigUi, OwnBackupMergesBackUnchanged) {
  struct Case {
    const char* name;
    std::string config;
  };
  const Case cases[] = {
      {"real_file", testing_support::read_file(testing_support::fixture("wtf/Config.wtf"))},
      {"real_file_with_control_byte", testing_support::read_file(testing_support::fixture("wtf/Config.retail-2025.wtf"))},
      {"latin1_crlf", "SET accountName \"J\xf6rg\"\r\nSET chatFont \"F\xf6nt\"\r\nSET gxAdapter \"GeForce\xae\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const auto dest = dir / "WTF" / "Config.wtf";
    testing_support::write_file(dest, c.config);
    EXPECT_EQ(restore_content(dest, "config-ui", filter_config_ui(c.config).interface_text), c.config);
  }
}

TEST(ConfigUi, OtherFilesAreTakenByteForByte) {
  testing_support::TempDir dir;
  const auto dest = dir / "WTF" / "Account" / "A" / "SavedVariables" / "DuvuredErovo.lua";
  testing_support::write_file(dest, "old");
  const std::string bytes("SET portal US\r\n\xff\0", 17);
  EXPECT_EQ(restore_content(dest, "addon-account", bytes), bytes);
  // An unreadable current file (a folder) counts as empty.
  std::filesystem::create_directories(dir / "W2" / "Config.wtf");
  EXPECT_EQ(restore_content(dir / "W2" / "Config.wtf", "config-ui", "SET uiScale 1"), "SET uiScale 1\n");
}

}  // namespace
