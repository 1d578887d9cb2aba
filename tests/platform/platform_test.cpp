/*
 * Tests the platform layer: user folders from XDG_DATA_HOME and HOME, a private temporary folder
 * under TMPDIR, mapping Windows paths into a Wine prefix, the list of install locations, two
 * environment variables read as paths, and for_each_process. The walk runs on real spawned
 * processes and on a StagedProcReader that records, per pid, which /proc files were read and in
 * how many pieces, so the tests can require that each process costs no more reads than the values
 * asked for need.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/wine.h"
#include "support/spawned_process.h"
#include "support/staged_processes.h"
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
  // XDG_DATA_HOME counts only when set, non-empty and absolute; otherwise local_app_data is
  // HOME/.local/share.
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
  // lstat so a link counts as a link, not as the folder it names; private means a directory owned
  // by the effective user with mode exactly 0700.
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

TEST(Platform, TemporaryFallbackIsPrivate) {
  enum class Before { nothing, own_private, open_mode, link_to_private, file };
  struct Case {
    const char* name;
    Before before;
    bool usual_name_used;
  };
  // The usual name, RevodizUriveZizivar-<euid> under TMPDIR, is used when absent or already our
  // own private folder; a folder others can write, a link even to a private folder, or a file
  // under that name sends the choice to a numbered name.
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
    // The folder is made directly under TMPDIR, whichever name is chosen.
    EXPECT_EQ(got.parent_path(), tmp.path());
    // The next call (the next command, the next start) finds the same folder.
    EXPECT_EQ(platform::private_temp_folder(), got);
    if (!c.usual_name_used) {
      // Numbering starts at -1, the first suffix tried.
      EXPECT_EQ(got, fs::path(usual.string() + "-1"));
    }
  }
}

TEST(Platform, TemporaryFallbackTakesTheFirstNumberedNameThatIsOurs) {
  TempDir tmp;
  EnvGuard tmpdir("TMPDIR", tmp.path().c_str());
  const std::string usual = (tmp / ("RevodizUriveZizivar-" + std::to_string(geteuid()))).string();
  testing_support::write_file(usual, "x");
  for (int n = 1; n <= 3; ++n) testing_support::write_file(usual + "-" + std::to_string(n), "x");
  ASSERT_EQ(mkdir((usual + "-5").c_str(), 0700), 0);
  // Numbered names are tried in order, taking the first that is free or already ours: -1 to -3 are
  // files, so -4 is created, though -5 is a private folder of ours.
  EXPECT_EQ(platform::private_temp_folder(), fs::path(usual + "-4"));

  // Every numbered name taken: one fresh folder for the whole process.
  for (int n = 4; n <= 9; ++n) {
    fs::remove_all(usual + "-" + std::to_string(n));
    testing_support::write_file(usual + "-" + std::to_string(n), "x");
  }
  const fs::path fresh = platform::private_temp_folder();
  // Even this fallback folder is private and directly under TMPDIR.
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
  // A drive letter maps to <prefix>/dosdevices/<lower-case letter>:, both kinds of separator
  // split, doubled and trailing ones dropped. Dot segments resolve without leaving the drive: in
  // C:\a\.\..\..\..\etc\passwd the first .. removes a and the rest stop at the drive root, giving
  // c:/etc/passwd. Only drive-absolute paths map.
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
    // Twelve entries, drive major: drives C, D and E with four bases each, so entry k is drive k/4
    // and base k%4; texts[7] is drive D with the fourth base.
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
  // Without WINEPREFIX the prefix is HOME/.wine.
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
  // Both variables come back in order; a value that is not UTF-8 is skipped, an empty one is kept
  // as an empty path, an unset one gives nothing.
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

struct Seen {
  std::string name;
  std::optional<std::string> exe;
};

// Every process's name and executable, by pid.
std::map<int, Seen> every_process() {
  std::map<int, Seen> out;
  // Collects what the real walk reports for every process, the test's own included, keyed by pid.
  platform::for_each_process([&](platform::ListedProcess& p) { out[p.pid()] = {p.name(), p.exe()}; });
  return out;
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
  // The native process is named after argv[0]'s last component while its exe is the real binary;
  // the other, with a Windows argv[0] and a WINEPREFIX, is named after the Windows path's last
  // component, and its exe is that path mapped through the prefix and its c: link.
  const auto list = every_process();

  ASSERT_TRUE(list.contains(native.pid()));
  EXPECT_EQ(list.at(native.pid()).name, "Native-Name");
  EXPECT_EQ(list.at(native.pid()).exe, (root / "bin/sleeper").string());

  ASSERT_TRUE(list.contains(wine.pid()));
  EXPECT_EQ(list.at(wine.pid()).name, "Tool.exe");
  EXPECT_EQ(list.at(wine.pid()).exe, (root / "prefix/drive_c/Games/World of Warcraft/_forever_/Tool.exe").string());

  ASSERT_TRUE(list.contains(getpid()));
  // The test process itself appears under its own program name.
  EXPECT_EQ(list.at(getpid()).name, "platform_test");
}

// What a walk reads of each process: the command line once, and only as far as argv[0]; the comm
// only when that gives no name (a kernel thread, a zombie, cleared arguments); the executable
// only when asked, and once however often it is asked.
TEST(Platform, WalkReadsNoMoreThanAsked) {
  using namespace std::string_literals;
  // One argument of 40,000 bytes after argv[0]: reading stops at argv[0]'s NUL, so a single piece
  // is read.
  const std::string long_arguments = "/usr/bin/python3\0"s + std::string(40'000, 'a') + '\0';
  std::string many_entries;
  for (int k = 0; k < 4'000; ++k) many_entries += "VARIABLE_" + std::to_string(k) + "=value" + '\0';
  testing_support::StagedProcReader reader({
      {"1", "/usr/bin/bash\0-c\0true\0"s, "bash\n", "/usr/bin/bash", "PATH=/bin\0"s},
      {"2", long_arguments, "python3\n", "/usr/bin/python3", {}},
      {"3", "", "kworker/0:1\n", {}, {}},
      {"4", "/opt/x/\0"s, "x-comm\n", "/opt/x/y", {}},
      {"5", "C:\\windows\\system32\\services.exe\0"s, "services.exe\n", "/usr/bin/wine64-preloader",
       "WINEPREFIX=/nonexistent/prefix\0"s},
      {"6", {}, "gone\n", {}, {}},
      {"7", "C:\\windows\\explorer.exe\0"s, "explorer.exe\n", {}, "WINEPREFIX=/x/prefix\0"s + many_entries},
      {"8", "C:\\windows\\explorer.exe\0"s, "explorer.exe\n", {}, many_entries + "WINEPREFIX=/x/prefix"},
  });
  std::map<std::string, std::string> names;
  platform::for_each_process(
      [&](platform::ListedProcess& p) {
        names[std::to_string(p.pid())] = p.name();
        // Asking exe twice for these pids shows it is read at most once.
        if (p.pid() == 1 || p.pid() >= 5) {
          (void)p.exe();
          (void)p.exe();
        }
      },
      reader);
  const std::map<std::string, std::string> expected_names = {
      {"1", "bash"},         {"2", "python3"},      {"3", "kworker/0:1"}, {"4", "x-comm"},
      {"5", "services.exe"}, {"7", "explorer.exe"}, {"8", "explorer.exe"}};
  EXPECT_EQ(names, expected_names);
  EXPECT_EQ(reader.reads_of("1"), "cmdline exe");
  EXPECT_EQ(reader.reads_of("2"), "cmdline");
  EXPECT_EQ(reader.pieces_of("2"), 1);  // not the ten pieces of its arguments
  EXPECT_EQ(reader.reads_of("3"), "cmdline comm");
  EXPECT_EQ(reader.reads_of("4"), "cmdline comm");
  // Process 5 has a Windows argv[0], so its exe comes from the prefix in its environment, not the
  // exe link; process 6 has no command line and is never reported.
  EXPECT_EQ(reader.reads_of("5"), "cmdline environ");
  EXPECT_EQ(reader.reads_of("6"), "cmdline");
  // The environment is read up to its Wine prefix: the first piece here, every piece when it comes last.
  EXPECT_EQ(reader.pieces_of("7"), 2);
  // With the prefix last, the walk reads every 4096-byte piece it spans plus one more: the entries
  // come to 78,890 bytes and the prefix entry adds 20, so (78,910 + 4,095) / 4,096 = 20 pieces, 21
  // in all.
  EXPECT_EQ(reader.pieces_of("8"), 1 + static_cast<int>((many_entries.size() + 20 + 4095) / 4096));
}

// A Wine executable's path resolves as fs::weakly_canonical resolves it, whatever lies on the way:
// one walk meets them all, so folders resolved for earlier processes serve later ones.
TEST(Platform, WineExecutablesResolveAsAWhole) {
  using namespace std::string_literals;
  TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const fs::path prefix = root / "prefix";
  const fs::path system32 = prefix / "drive_c/windows/system32";
  // dir.exe is a folder, so one case names a folder that ends in .exe.
  fs::create_directories(system32 / "dir.exe");
  fs::create_directories(prefix / "drive_c/games");
  fs::create_directories(prefix / "dosdevices");
  testing_support::write_file(system32 / "services.exe", "MZ");
  testing_support::write_file(system32 / "plugplay.exe", "MZ");
  testing_support::write_file(prefix / "drive_c/games/real.exe", "MZ");
  fs::create_symlink("../../games/real.exe", system32 / "link.exe");
  fs::create_symlink("../../games/missing.exe", system32 / "dangling.exe");
  fs::create_directory_symlink("windows", prefix / "drive_c/linked");
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
  // z: links to the root, so the Z: case reaches the prefix again from outside it.
  fs::create_directory_symlink("/", prefix / "dosdevices/z:");
  std::string real_on_z = "Z:" + (prefix / "drive_c/games/real.exe").string();
  std::replace(real_on_z.begin(), real_on_z.end(), '/', '\\');

  const std::string plain = prefix.string();
  // The same prefix spelled with ..; the reported path must match weakly_canonical of this
  // spelling too.
  const std::string dotted = (root / "prefix/../prefix").string();
  struct Case {
    const char* windows;
    const std::string& prefix;
  };
  // The cases cover a plain file, a link, a dangling link, a missing file, a folder named .exe, a
  // linked folder on the way, a missing folder, a file used as a folder, the drive root, .., an
  // unknown drive Q: and Z:.
  const Case cases[] = {
      {"C:\\windows\\system32\\services.exe", plain},
      {"C:\\windows\\system32\\plugplay.exe", plain},  // its folder already resolved
      {"C:\\windows\\system32\\link.exe", plain},
      {"C:\\windows\\system32\\dangling.exe", plain},
      {"C:\\windows\\system32\\missing.exe", plain},
      {"C:\\windows\\system32\\dir.exe", plain},
      {"C:\\linked\\system32\\services.exe", plain},
      {"C:\\nowhere\\x.exe", plain},
      {"C:\\windows\\system32\\services.exe\\x.exe", plain},
      {"C:\\", plain},
      {"c:/windows/../games/real.exe", plain},
      {"Q:\\x.exe", plain},
      {real_on_z.c_str(), plain},
      {"C:\\windows\\system32\\services.exe", dotted},
      {"C:\\windows\\system32\\link.exe", dotted},
  };
  std::vector<testing_support::StagedProcess> staged;
  for (const auto& c : cases) {
    const std::string environ_text = "WINEPREFIX=" + c.prefix + '\0';
    // Pids are numbered from 1 in case order, so pid k+1 belongs to cases[k]; each case is staged
    // as a process with its Windows path as argv[0].
    staged.push_back({std::to_string(staged.size() + 1), c.windows + "\0"s, "x\n", {}, environ_text});
  }
  testing_support::StagedProcReader reader(staged);
  std::map<int, std::optional<std::string>> exes;
  platform::for_each_process([&](platform::ListedProcess& p) { exes[p.pid()] = p.exe(); }, reader);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].windows + " in "s + cases[k].prefix);
    const auto mapped = platform::windows_to_linux(cases[k].windows, fs::path(cases[k].prefix));
    ASSERT_TRUE(mapped);
    std::error_code ec;
    const fs::path whole = fs::weakly_canonical(*mapped, ec);
    // Where weakly_canonical fails, the walk must report the mapped path unresolved.
    EXPECT_EQ(exes[static_cast<int>(k + 1)], ec ? mapped->string() : whole.string());
  }
}

}  // namespace
