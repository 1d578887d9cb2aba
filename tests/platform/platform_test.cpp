#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/wine.h"
#include "support/spawned_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::EnvGuard;
using testing_support::TempDir;

TEST(Platform, LocalAppDataAndProfile) {
  struct Case {
    const char* name;
    const char* xdg;   // nullptr: unset
    const char* home;  // nullptr: unset
    const char* data;  // expected local_app_data
  };
  const Case cases[] = {
      {"xdg_wins", "/x/data", "/h", "/x/data"},
      {"relative_xdg_ignored", "rel/data", "/h", "/h/.local/share"},
      {"empty_xdg_ignored", "", "/h", "/h/.local/share"},
      {"unset_xdg", nullptr, "/h", "/h/.local/share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard xdg("XDG_DATA_HOME", c.xdg);
    EnvGuard home("HOME", c.home);
    EXPECT_EQ(platform::local_app_data(), fs::path(c.data));
    EXPECT_EQ(platform::user_profile(), fs::path(c.home));
    EXPECT_EQ(platform::documents_folder(), fs::path(c.home) / "Documents");
  }
  // Without HOME the password entry names the profile.
  EnvGuard home("HOME", nullptr);
  const auto profile = platform::user_profile();
  ASSERT_TRUE(profile);
  EXPECT_TRUE(profile->is_absolute());
}

bool is_private(const fs::path& folder) {
  struct stat st {};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

TEST(Platform, TemporaryFallbackIsPrivate) {
  enum class Before { nothing, own_private, open_mode, link_to_private, file };
  struct Case {
    const char* name;
    Before before;
    bool usual_name_used;
  };
  const Case cases[] = {
      {"created_fresh", Before::nothing, true},
      {"own_private_folder_reused", Before::own_private, true},
      {"folder_others_can_write", Before::open_mode, false},
      {"link_not_followed", Before::link_to_private, false},
      {"file_in_the_way", Before::file, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    EnvGuard tmpdir("TMPDIR", tmp.path().c_str());
    const fs::path usual = tmp / ("RevodizUriveZizivar-" + std::to_string(geteuid()));
    switch (c.before) {
      case Before::nothing: break;
      case Before::own_private: ASSERT_EQ(mkdir(usual.c_str(), 0700), 0); break;
      case Before::open_mode:
        ASSERT_EQ(mkdir(usual.c_str(), 0700), 0);
        ASSERT_EQ(chmod(usual.c_str(), 0777), 0);
        testing_support::write_file(usual / "planted.json", "{}");
        break;
      case Before::link_to_private:
        ASSERT_EQ(mkdir((tmp / "elsewhere").c_str(), 0700), 0);
        fs::create_directory_symlink(tmp / "elsewhere", usual);
        break;
      case Before::file: testing_support::write_file(usual, "x"); break;
    }
    const fs::path got = platform::private_temp_folder();
    EXPECT_EQ(got == usual, c.usual_name_used) << got;
    EXPECT_TRUE(is_private(got)) << got;
    EXPECT_EQ(got.parent_path(), tmp.path());
    // The next call (the next command, the next start) finds the same folder.
    EXPECT_EQ(platform::private_temp_folder(), got);
    if (!c.usual_name_used) EXPECT_EQ(got, fs::path(usual.string() + "-1"));
  }
}

TEST(Platform, TemporaryFallbackTakesTheFirstNumberedNameThatIsOurs) {
  TempDir tmp;
  EnvGuard tmpdir("TMPDIR", tmp.path().c_str());
  const std::string usual = (tmp / ("RevodizUriveZizivar-" + std::to_string(geteuid()))).string();
  testing_support::write_file(usual, "x");
  for (int n = 1; n <= 3; ++n) testing_support::write_file(usual + "-" + std::to_string(n), "x");
  ASSERT_EQ(mkdir((usual + "-5").c_str(), 0700), 0);
  EXPECT_EQ(platform::private_temp_folder(), fs::path(usual + "-4"));

  // Every numbered name taken: one fresh folder for the whole process.
  for (int n = 4; n <= 9; ++n) {
    fs::remove_all(usual + "-" + std::to_string(n));
    testing_support::write_file(usual + "-" + std::to_string(n), "x");
  }
  const fs::path fresh = platform::private_temp_folder();
  EXPECT_TRUE(is_private(fresh)) << fresh;
  EXPECT_EQ(fresh.parent_path(), tmp.path());
  EXPECT_EQ(platform::private_temp_folder(), fresh);
}

TEST(Platform, WindowsPathsMapThroughThePrefix) {
  struct Case {
    const char* name;
    const char* windows;
    const char* linux_path;  // nullptr: not mappable
  };
  const Case cases[] = {
      {"install_location", "C:\\Program Files (x86)\\World of Warcraft\\_forever_\\Interface\\AddOns",
       "/p/dosdevices/c:/Program Files (x86)/World of Warcraft/_forever_/Interface/AddOns"},
      {"lower_drive_forward_slashes", "e:/Games//x/", "/p/dosdevices/e:/Games/x"},
      {"drive_root", "D:\\", "/p/dosdevices/d:"},
      {"dots_stay_on_the_drive", "C:\\a\\.\\..\\..\\..\\etc\\passwd", "/p/dosdevices/c:/etc/passwd"},
      {"drive_relative", "C:Wow.exe", nullptr},
      {"relative", "World of Warcraft\\Wow.exe", nullptr},
      {"network_share", "\\\\server\\share\\Wow.exe", nullptr},
      {"linux_path", "/usr/bin/sleep", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = platform::windows_to_linux(c.windows, "/p");
    EXPECT_EQ(got, c.linux_path ? std::optional<fs::path>(c.linux_path) : std::nullopt);
  }
}

TEST(Platform, InstallLocationsDriveMajorThroughPrefix) {
  {
    EnvGuard prefix("WINEPREFIX", "/games/wine");
    const auto all = platform::install_locations();
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all[0], "/games/wine/dosdevices/c:/Program Files (x86)/World of Warcraft/_forever_/Interface/AddOns");
    EXPECT_EQ(all[2], "/games/wine/dosdevices/c:/World of Warcraft/_forever_/Interface/AddOns");
    EXPECT_EQ(all[4], "/games/wine/dosdevices/d:/Program Files (x86)/World of Warcraft/_forever_/Interface/AddOns");
    EXPECT_EQ(all[11], "/games/wine/dosdevices/e:/Games/World of Warcraft/_forever_/Interface/AddOns");
    const auto texts = platform::install_location_texts();
    EXPECT_EQ(texts[7], "D:\\Games\\World of Warcraft\\_forever_\\Interface\\AddOns");
  }
  EnvGuard prefix("WINEPREFIX", nullptr);
  EnvGuard home("HOME", "/home/p");
  EXPECT_EQ(platform::install_locations().at(1),
            "/home/p/.wine/dosdevices/c:/Program Files/World of Warcraft/_forever_/Interface/AddOns");
}

TEST(Platform, OneDriveVariables) {
  struct Case {
    const char* name;
    const char* onedrive;
    const char* consumer;
    std::vector<fs::path> expected;
  };
  const Case cases[] = {
      {"both_in_order", "/od", "/odc", {"/od", "/odc"}},
      {"not_utf8_skipped", "/od\xFF", "/odc", {"/odc"}},
      {"empty_counts", "", nullptr, {""}},
      {"none", nullptr, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard a("OneDrive", c.onedrive);
    EnvGuard b("OneDriveConsumer", c.consumer);
    EXPECT_EQ(platform::onedrive_variables(), c.expected);
  }
}

const platform::Process* find_pid(const std::vector<platform::Process>& list, pid_t pid) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.pid == pid; });
  return it == list.end() ? nullptr : &*it;
}

TEST(Platform, ProcessListNamesNativeAndWineProcesses) {
  TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  // A Wine prefix whose drive link points at its drive folder, as Wine lays it out.
  fs::create_directories(root / "prefix/drive_c/Games/World of Warcraft/_forever_");
  fs::create_directories(root / "prefix/dosdevices");
  fs::create_directory_symlink("../drive_c", root / "prefix/dosdevices/c:");

  testing_support::SpawnedProcess native(root / "bin/sleeper", "/opt/x/Native-Name");
  testing_support::SpawnedProcess wine(root / "bin/preloader", "C:\\Games\\World of Warcraft\\_forever_\\Tool.exe",
                                       {"WINEPREFIX=" + (root / "prefix").string()});
  const auto list = platform::list_processes();

  const auto* n = find_pid(list, native.pid());
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->name, "Native-Name");
  EXPECT_EQ(n->exe, (root / "bin/sleeper").string());

  const auto* w = find_pid(list, wine.pid());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->name, "Tool.exe");
  EXPECT_EQ(w->exe, (root / "prefix/drive_c/Games/World of Warcraft/_forever_/Tool.exe").string());

  const auto* self = find_pid(list, getpid());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->name, "platform_test");
}

}  // namespace
