/*
 * Tests how the data folder and the AddOns folder are found inside a fake home. Home points HOME
 * at a temporary folder and unsets XDG_DATA_HOME and WINEPREFIX, so the data folder falls back to
 * <tmp>/.local/share and the Wine prefix to <tmp>/.wine. Its install helper then creates AddOns
 * folders under chosen drive folders. The tests cover the search order, a configured folder that
 * wins as stored, the game and WTF folders derived from an AddOns path, and what install_context
 * gathers.
 */
#include <gtest/gtest.h>

#include "paths/paths.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::EnvGuard;
using testing_support::TempDir;

const char* const addons_tail = "_forever_/Interface/AddOns";

// A fake home with its own Wine prefix and data folder.
struct Home {
  // Declared first so the folder exists before HOME names it; members are destroyed in reverse, so
  // the variables are restored before the folder goes.
  TempDir tmp;
  EnvGuard home{"HOME", tmp.path().c_str()};
  EnvGuard xdg{"XDG_DATA_HOME", nullptr};
  EnvGuard prefix{"WINEPREFIX", nullptr};

  // Makes "<drive>:\<base>\_forever_\Interface\AddOns" exist inside the prefix.
  fs::path install(char drive, const std::string& base) const {
    // For example install('d', "Games") yields
    // <tmp>/.wine/dosdevices/d:/Games/_forever_/Interface/AddOns, with d: made as a plain folder
    // rather than a link.
    const fs::path addons = tmp / ".wine/dosdevices" / (std::string(1, drive) + ":") / base / addons_tail;
    fs::create_directories(addons);
    return addons;
  }
};

TEST(Paths, DataDirFollowsLocalAppData) {
  Home h;
  EXPECT_EQ(paths::data_dir(), h.tmp / ".local/share/RevodizUriveZizivar");
  EnvGuard xdg("XDG_DATA_HOME", (h.tmp / "xdg").c_str());
  EXPECT_EQ(paths::data_dir(), h.tmp / "xdg/RevodizUriveZizivar");
  // Asking for the data folder must not create it.
  EXPECT_FALSE(fs::exists(h.tmp / "xdg"));
}

TEST(Paths, DetectAddonsOrder) {
  Home h;
  EXPECT_EQ(paths::detect_addons(std::nullopt), std::nullopt);
  // Default Settings carry no configured path, so resolution fails with text that sends the user
  // to the Install tab.
  EXPECT_EQ(paths::resolve_addons({}).error().text, "AddOns folder not found. Choose it on the Install tab.");

  const fs::path d_first = h.install('d', "Program Files (x86)/World of Warcraft");
  EXPECT_EQ(paths::detect_addons(std::nullopt), d_first);
  // Drives come first, bases second.
  const fs::path c_third = h.install('c', "World of Warcraft");
  EXPECT_EQ(paths::detect_addons(std::nullopt), c_third);

  // A configured folder that exists is used as stored, whatever its shape.
  const std::string own = (h.tmp / "anywhere").string() + "/";
  fs::create_directories(own);
  EXPECT_EQ(paths::detect_addons(own), fs::path(own));
  // native() is compared as well, so the trailing slash must survive: the stored text is not
  // normalised.
  EXPECT_EQ(paths::detect_addons(own)->native(), own);
  // Links are followed.
  fs::create_directory_symlink(h.tmp / "anywhere", h.tmp / "link");
  EXPECT_EQ(paths::detect_addons((h.tmp / "link").string()), h.tmp / "link");
  // A configured path that is gone, or is a file, is passed over silently.
  testing_support::write_file(h.tmp / "file", "x");
  EXPECT_EQ(paths::detect_addons((h.tmp / "gone").string()), c_third);
  EXPECT_EQ(paths::detect_addons((h.tmp / "file").string()), c_third);
  // An empty configured string counts as none and falls back to the search.
  EXPECT_EQ(paths::detect_addons(std::string()), c_third);

  settings::Settings s;
  s.addons_path = own;
  EXPECT_EQ(paths::resolve_addons(s).value(), fs::path(own));
}

TEST(Paths, GameAndWtfFolders) {
  struct Case {
    const char* name;
    const char* addons;
    const char* game;  // nullptr: none
    const char* wtf;
  };
  const Case cases[] = {
      {"usual", "/w/_forever_/Interface/AddOns", "/w/_forever_", "/w/_forever_/WTF"},
      {"trailing_separator", "/w/_forever_/Interface/AddOns/", "/w/_forever_", "/w/_forever_/WTF"},
      {"game_folder_is_root", "/Interface/AddOns", "/", "/WTF"},
      {"too_short", "/AddOns", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The game folder is the AddOns folder two levels up, a trailing separator ignored; a path too
    // short for that, as /AddOns, gives no game folder and so no WTF folder.
    EXPECT_EQ(paths::game_folder_from_addons(c.addons), c.game ? std::optional<fs::path>(c.game) : std::nullopt);
    EXPECT_EQ(paths::wtf_dir(c.addons), c.wtf ? std::optional<fs::path>(c.wtf) : std::nullopt);
  }
}

TEST(Paths, InstallContext) {
  Home h;
  settings::Settings s;
  s.keep_backups = 7;
  // With no AddOns folder found, install_context fails with the same text as resolve_addons.
  EXPECT_EQ(paths::install_context(s).error().text, "AddOns folder not found. Choose it on the Install tab.");

  const fs::path addons = h.install('c', "Games/World of Warcraft");
  auto context = paths::install_context(s);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->addons_dir, addons);
  EXPECT_EQ(context->data_dir, h.tmp / ".local/share/RevodizUriveZizivar");
  EXPECT_EQ(context->keep_backups, 7u);
  ASSERT_TRUE(context->game_probe);
}

}  // namespace
