/*
 * Tests toc_version, which reads the Version line of the .toc file named after a folder, and
 * installed_addon_version, which does so for the add-on folder inside a given AddOns folder. Each
 * case writes the file into a fresh temporary folder, or copies a stored sample.
 */
#include <gtest/gtest.h>

#include "paths/paths.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

const std::optional<std::string> none;

TEST(Paths, TocVersionLines) {
  struct Case {
    const char* name;
    std::string toc;
    std::optional<std::string> version;
  };
  // The key matches without regard to case, white space around key and value trimmed, Unicode
  // spaces included; the first Version line wins even when empty. A leading BOM is not skipped, so
  // that first line does not start with ##; a lone CR does not end a line, so the value runs on.
  // Invalid UTF-8 comes back replaced, and a colon after the first stays in the value.
  const Case cases[] = {
      {"lower_case_key_spaces_around_colon", "## Title: Guide\n##  version :  1.2.3  ", "1.2.3"},
      {"prefixed_key_is_another_key", "## X-Version: 9\n", none},
      {"empty_value", "## Version:\n## Version: 2", ""},
      {"first_version_line_wins", "## Version: 1\n## Version: 2\n", "1"},
      {"no_space_after_hashes", "##Version:3", "3"},
      {"crlf_lines", "## Interface: 1\r\n## Version: 4.5\r\n", "4.5"},
      {"bom_hides_first_line", "\xEF\xBB\xBF## Version: 1\n", none},
      {"bom_then_next_line", "\xEF\xBB\xBF## Title: x\n## Version: 2\n", "2"},
      {"cr_only_is_one_line", "## Version: 1\r## Title: x\r", "1\r## Title: x"},
      {"cr_only_other_key_first", "## Title: x\r## Version: 1\r", none},
      {"unicode_white_space_trimmed", "\xE3\x80\x80## Version:\xC2\xA0 7 \xE2\x80\x83\n", "7"},
      {"colon_in_value_kept", "## Version: 1:2", "1:2"},
      {"single_hash", "# Version: 1\n", none},
      {"no_colon", "## Version 1\n", none},
      {"invalid_utf8_replaced", "## Version: 1\xFF", "1\xEF\xBF\xBD"},
      {"empty_file", "", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    write_file(tmp / "Guide/Guide.toc", c.toc);
    // toc_version takes the folder, not the file: Guide/Guide.toc is found from Guide.
    EXPECT_EQ(paths::toc_version(tmp / "Guide"), c.version);
  }
}

TEST(Paths, TocVersionOfRealFiles) {
  struct Case {
    const char* folder;
    const char* version;
  };
  const Case cases[] = {
      {"ACP", "3.4.5"},  // BOM, CRLF, an X-...-Version line first, a trailing space
      {"Auc-Advanced", "5.21c.5521 (SanctimoniousSwamprat)"},
      {"BigWigs_Core", "v399.8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TempDir tmp;
    const std::string file = std::string(c.folder) + ".toc";
    fs::create_directories(tmp / c.folder);
    // fixture gives the path of a stored sample, copied under a folder of the same name so its
    // .toc is found.
    fs::copy_file(testing_support::fixture("toc/" + file), tmp / c.folder / file);
    EXPECT_EQ(paths::toc_version(tmp / c.folder), c.version);
  }
}

TEST(Paths, TocVersionFolderForms) {
  TempDir tmp;
  write_file(tmp / "AddOns/DuvuredErovo/DuvuredErovo.toc", "## Version: 3.0.1\n");
  // A folder bearing the .toc file's name yields no version.
  fs::create_directories(tmp / "Odd/Odd.toc");  // a folder where the file belongs

  // A trailing separator is ignored when taking the folder's name.
  EXPECT_EQ(paths::toc_version(tmp.path().string() + "/AddOns/DuvuredErovo/"), "3.0.1");
  EXPECT_EQ(paths::installed_addon_version(tmp / "AddOns"), "3.0.1");
  EXPECT_EQ(paths::installed_addon_version(tmp.path().string() + "/AddOns/"), "3.0.1");
  EXPECT_EQ(paths::installed_addon_version(tmp / "Missing"), none);
  EXPECT_EQ(paths::toc_version(tmp / "Odd"), none);
  EXPECT_EQ(paths::toc_version(tmp / "AddOns/DuvuredErovo/.."), none);
  EXPECT_EQ(paths::toc_version("/"), none);
}

}  // namespace
