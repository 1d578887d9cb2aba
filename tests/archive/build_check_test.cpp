/*
 * Runs archive::check_build and archive::folder_present against small folder trees written into a
 * temporary directory. Trees passes each case's files to check_build with the manifest version
 * fixed at "1.2.3". A case then expects either the list of folders found or a build_check error
 * whose text begins with a given prefix. FolderPresent points an install context's AddOns folder
 * at a tree holding a real folder, a plain file and a folder symlink, and checks which names count
 * as present.
 */
#include "archive/build_check.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

// The smallest .toc text the version check reads: toc("1.2.3") gives "## Title: Guide\n## Version:
// 1.2.3\n", which matches the manifest version used below and so passes.
std::string toc(const std::string& version) { return "## Title: Guide\n## Version: " + version + "\n"; }

TEST(BuildCheck, Trees) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> present;  // when it passes
    std::string failure;               // BuildCheck text otherwise
  };
  const std::string main_toc = "DuvuredErovo/DuvuredErovo.toc";
  // In the Lua case the files are written b, a/z, c, yet the text names DuvuredErovo/a/z.lua as
  // first, because "a/z.lua" sorts before "b.lua" and "c.lua". The count of 3 leaves out ok.lua,
  // which parses.
  const std::vector<Case> cases = {
      {"main and one more", {{main_toc, toc("1.2.3")}, {"DuvuredErovo_Nav_EK/DuvuredErovo_Nav_EK.toc", toc("1.2.3")},
                             {"DuvuredErovo/a.lua", "return 1"}},
       {"DuvuredErovo", "DuvuredErovo_Nav_EK"}, ""},
      {"empty build", {}, {}, "the build has no DuvuredErovo folder"},
      {"only a secondary folder", {{"DuvuredErovo_Nav/DuvuredErovo_Nav.toc", toc("1.2.3")}}, {},
       "the build has no DuvuredErovo folder"},
      // The .toc checks of present folders come before the main-folder test.
      {"missing toc without main folder", {{"DuvuredErovo_Nav/x.lua", "return 1"}}, {},
       "DuvuredErovo_Nav has no DuvuredErovo_Nav.toc"},
      {"toc is a folder", {{main_toc + "/x.txt", "x"}}, {}, "DuvuredErovo has no DuvuredErovo.toc"},
      {"other version", {{main_toc, toc("1.2.4")}}, {},
       "DuvuredErovo.toc says Some(\"1.2.4\"), the manifest says 1.2.3"},
      {"no version line", {{main_toc, "## Title: Guide\n"}}, {}, "DuvuredErovo.toc says None, the manifest says 1.2.3"},
      {"escaped version", {{main_toc, toc("1\"2\\3\x01")}}, {},
       "DuvuredErovo.toc says Some(\"1\\\"2\\\\3\\u{1}\"), the manifest says 1.2.3"},
      {"three broken lua files",
       {{main_toc, toc("1.2.3")},
        {"DuvuredErovo/b.lua", "end"},
        {"DuvuredErovo/a/z.lua", "end"},
        {"DuvuredErovo/c.lua", "end"},
        {"DuvuredErovo/ok.lua", "return 1"}},
       {}, "3 Lua file(s) do not parse; first: DuvuredErovo/a/z.lua: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    fs::create_directories(dir.path());
    for (const auto& [path, bytes] : c.files) write_file(dir / path, bytes);
    // Every case checks against manifest version "1.2.3", so toc("1.2.4") and a .toc with no
    // version line both fail the version check.
    const auto result = archive::check_build(dir.path(), "1.2.3");
    if (c.failure.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().text;
      EXPECT_EQ(*result, c.present);
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, archive::ArchiveError::Kind::build_check);
    // A prefix match rather than equality, because the Lua case's text goes on with the parser's
    // own message after "first: DuvuredErovo/a/z.lua: ".
    EXPECT_TRUE(result.error().text.starts_with(c.failure)) << result.error().text;
  }
}

TEST(BuildCheck, FolderPresent) {
  TempDir dir;
  fs::create_directories(dir / "DuvuredErovo");
  write_file(dir / "DuvuredErovo_Nav", "a file");
  // A directory symlink named DuvuredErovo_Nav_EK that points at the real folder counts as
  // present. The plain file named DuvuredErovo_Nav does not count, and neither does a name with
  // nothing on disk.
  fs::create_directory_symlink(dir / "DuvuredErovo", dir / "DuvuredErovo_Nav_EK");
  paths::InstallContext context;
  context.addons_dir = dir.path();
  EXPECT_TRUE(archive::folder_present(context, "DuvuredErovo"));
  EXPECT_FALSE(archive::folder_present(context, "DuvuredErovo_Nav"));
  EXPECT_TRUE(archive::folder_present(context, "DuvuredErovo_Nav_EK"));
  EXPECT_FALSE(archive::folder_present(context, "DuvuredErovo_Nav_Kalimdor"));
}

}  // namespace
