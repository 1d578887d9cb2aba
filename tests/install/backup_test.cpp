/*
 * Tests how the guide's add-on folders are backed up, listed, pruned and verified, and how
 * restore_backup puts a backup back through the swap code. SteppingClock gives each backup a
 * distinct, ordered time, and InstallTree supplies the add-ons and data folders, a keep count and
 * the call from which the game counts as running. A backup is a folder under data/backups holding
 * backup.json and SHA256SUMS.txt, and list_backups gives them in descending id order, newest
 * first. Restore checks the id, record and checksums before the add-ons folder is touched, keeps a
 * safety backup, and leaves no journal or staging behind.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fsx/fsx.h"
#include "install/backup.h"
#include "paths/game.h"
#include "support/guide_tree.h"
#include "swap/swap.h"
#include "util/json_write.h"

namespace {

namespace fs = std::filesystem;
using guide_testing::InstallTree;
using guide_testing::snapshot;
using testing_support::read_file;
using testing_support::write_file;

// Each call is one millisecond later, so backups made in a row sort like real ones.
struct SteppingClock {
  // Each reading adds step_ms to a fixed starting millisecond count; with step 0 every reading is
  // the same, which the merge test relies on.
  explicit SteppingClock(std::int64_t step_ms = 1) {
    swap::set_install_clock([step_ms, t = std::int64_t{1'781'000'000'000}]() mutable {
      t += step_ms;
      return timefmt::TimePoint(std::chrono::milliseconds(t));
    });
  }
  // Hands set_install_clock an empty callable on destruction, so the stepping clock does not
  // outlive its test.
  ~SteppingClock() { swap::set_install_clock({}); }
};

std::string error_text(const Error& e) { return e.text; }

// Ids of the listed backups, kept in the order list_backups gives them.
std::vector<std::string> backup_ids(const fs::path& data) {
  std::vector<std::string> ids;
  for (const auto& info : install::list_backups(data)) ids.push_back(info.id);
  return ids;
}

TEST(Backup, NothingInstalledMakesNoBackup) {
  InstallTree tree;
  auto made = install::make_backup(tree.ctx());
  ASSERT_TRUE(made.has_value());
  // Success with an empty optional means there was nothing to copy, and the backups folder is not
  // even created.
  EXPECT_FALSE(made->has_value());
  EXPECT_FALSE(fs::exists(tree.data / "backups"));
}

// Hashed on several cores, the map is the one a file-by-file pass gives, across folders.
TEST(Backup, HashFoldersMatchesFileByFile) {
  InstallTree tree;
  install::FileHashes expected;
  const std::vector<std::string> names = {"DuvuredErovo", "DuvuredErovo_Nav_Kalimdor"};
  for (const auto& name : names) {
    for (int i = 0; i < 150; ++i) {
      const std::string relative = fmt::format("Sub{}/f{:03}.lua", i % 5, i);
      // File i holds i*997 bytes of one letter: for example, f002 is 1994 bytes of 'c', and f000
      // is empty. The 150 files per folder are spread over five subfolders.
      const std::string bytes(static_cast<std::size_t>(i) * 997, static_cast<char>('a' + i % 26));
      write_file(tree.addons / name / relative, bytes);
      // Map keys are folder/relative path, matching what hash_folders produces.
      expected[name + "/" + relative] = fsx::sha256_hex(bytes);
    }
  }
  const auto hashes = install::hash_folders(tree.addons, names);
  ASSERT_TRUE(hashes.has_value()) << error_text(hashes.error());
  EXPECT_EQ(*hashes, expected);
}

TEST(Backup, RecordsAndSumsRoundTrip) {
  SteppingClock clock;
  InstallTree tree;
  guide_testing::write_guide(tree.addons, {"DuvuredErovo", "DuvuredErovo_Nav_Kalimdor"}, "1.4.2");
  auto made = install::make_backup(tree.ctx());
  ASSERT_TRUE(made && *made) << (made ? "" : error_text(made.error()));
  const install::BackupInfo& info = **made;
  const fs::path folder = tree.data / "backups" / info.id;
  EXPECT_TRUE(info.id.ends_with("-1.4.2"));
  EXPECT_EQ(info.version, "1.4.2");
  EXPECT_EQ(info.folders, (std::vector<std::string>{"DuvuredErovo", "DuvuredErovo_Nav_Kalimdor"}));
  // Six files across the two guide folders are counted.
  EXPECT_EQ(info.files, 6u);
  // The record is indented by two spaces with keys in the order id, version, created, folders,
  // files; the doubled braces are fmt escapes for literal braces.
  EXPECT_EQ(read_file(folder / "backup.json"),
            fmt::format("{{\n  \"id\": \"{}\",\n  \"version\": \"1.4.2\",\n  \"created\": \"{}\",\n  \"folders\": [\n"
                        "    \"DuvuredErovo\",\n    \"DuvuredErovo_Nav_Kalimdor\"\n  ],\n  \"files\": 6\n}}",
                        info.id, info.created));

  // The checksum list is the installed files' hashes, line by line, and reads back as such.
  const auto installed = install::hash_folders(tree.addons, info.folders);
  ASSERT_TRUE(installed.has_value());
  const std::string sums = read_file(folder / "SHA256SUMS.txt");
  EXPECT_EQ(sums, install::sums_text(*installed));
  EXPECT_NE(sums.find("  DuvuredErovo/Data/Quests.lua\n"), std::string::npos);
  install::FileHashes read_back;
  for (std::size_t at = 0; at < sums.size();) {
    const auto end = sums.find('\n', at);
    const std::string line = sums.substr(at, end - at);
    // Each line is a 64-character hex digest, two spaces, then the folder/relative path, so the
    // path starts at offset 66.
    read_back[line.substr(66)] = line.substr(0, 64);
    at = end + 1;
  }
  EXPECT_EQ(read_back, *installed);

  auto listed = install::list_backups(tree.data);
  ASSERT_EQ(listed.size(), 1u);
  // Writing the listed record again reproduces the file byte for byte, so reading and writing
  // agree.
  EXPECT_EQ(install::write_backup_info(listed[0]), read_file(folder / "backup.json"));
}

TEST(Backup, ReadsTheRecordLeniently) {
  struct Case {
    const char* name;
    const char* text;
    bool reads;
  };
  // Unknown keys and a missing version are tolerated, and a five-element array is read by
  // position. A missing id, a repeated key, a negative file count or text after the value makes
  // the record unreadable.
  const Case cases[] = {
      {"version_missing", R"({"id":"a","created":"c","folders":[],"files":0,"other":1})", true},
      {"array_form", R"(["a",null,"c",["DuvuredErovo"],3])", true},
      {"id_missing", R"({"created":"c","folders":[],"files":0})", false},
      {"repeated_key", R"({"id":"a","id":"b","created":"c","folders":[],"files":0})", false},
      {"files_negative", R"({"id":"a","created":"c","folders":[],"files":-1})", false},
      {"text_after", R"({"id":"a","created":"c","folders":[],"files":0}])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(install::read_backup_info(c.text).has_value(), c.reads);
  }
}

TEST(Backup, VersionlessOrOddVersionsNameTheBackupUnknown) {
  struct Case {
    const char* name;
    const char* version;
  };
  // A version with a path separator or an empty component is kept out of the folder name.
  const Case cases[] = {{"no_version_line", ""}, {"separator", "1.0/../../x"}, {"dots", "1..0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallTree tree;
    guide_testing::write_guide_folder(tree.addons, "DuvuredErovo", c.version);
    auto made = install::make_backup(tree.ctx());
    ASSERT_TRUE(made && *made);
    EXPECT_TRUE((*made)->id.ends_with("-unknown")) << (*made)->id;
    // The record still keeps the version text as given, and an empty version line gives no version
    // at all.
    EXPECT_EQ((*made)->version, *c.version ? std::optional<std::string>(c.version) : std::nullopt);
    // Exactly one entry under backups shows that no stray folder was built from the odd version.
    EXPECT_EQ(guide_testing::entries_in(tree.data / "backups"), 1u);
  }
}

TEST(Backup, RepeatedClockReadingNeverMergesBackups) {
  // With step 0 both backups read the same time, so their names would collide.
  SteppingClock clock(0);
  InstallTree tree;
  guide_testing::write_guide_folder(tree.addons, "DuvuredErovo", "1.0");
  auto first = install::make_backup(tree.ctx());
  guide_testing::write_guide_folder(tree.addons, "DuvuredErovo_Nav", "1.0");
  auto second = install::make_backup(tree.ctx());
  ASSERT_TRUE(first && *first && second && *second);
  // The second backup gets the first's id with -2 appended and is listed ahead of it.
  EXPECT_EQ((*second)->id, (*first)->id + "-2");
  EXPECT_EQ(backup_ids(tree.data), (std::vector<std::string>{(*second)->id, (*first)->id}));
  EXPECT_EQ((*first)->folders, std::vector<std::string>{"DuvuredErovo"});
  // The first backup's folder is left as it was, not merged into.
  EXPECT_FALSE(fs::exists(tree.data / "backups" / (*first)->id / "DuvuredErovo_Nav"));
}

TEST(Backup, PrunesToKeepBackups) {
  struct Case {
    const char* name;
    std::uint64_t keep;
    int older;
    std::size_t remain;
  };
  // Older backups are made while keep is 20, then keep is lowered and one more backup prunes. For
  // example, keep 5 with seven older backups gives eight, of which the five newest remain, and
  // keep 0 still keeps one.
  const Case cases[] = {{"keep_one", 1, 3, 1}, {"keep_five_of_eight", 5, 7, 5}, {"zero_counts_as_one", 0, 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteppingClock clock;
    InstallTree tree;
    tree.keep = 20;
    guide_testing::write_guide_folder(tree.addons, "DuvuredErovo", "1.0");
    for (int k = 0; k < c.older; ++k) ASSERT_TRUE(install::make_backup(tree.ctx()));
    // A folder without backup.json is neither listed nor pruned.
    fs::create_directories(tree.data / "backups" / "00000000-partial");
    auto all = backup_ids(tree.data);
    tree.keep = c.keep;
    auto newest = install::make_backup(tree.ctx());
    ASSERT_TRUE(newest && *newest);
    // Expected ids: the newest in front of the earlier ones, cut to the count that should remain.
    all.insert(all.begin(), (*newest)->id);
    all.resize(c.remain);
    EXPECT_EQ(backup_ids(tree.data), all);
    // The extra entry is the partial folder, which survives pruning.
    EXPECT_EQ(guide_testing::entries_in(tree.data / "backups"), c.remain + 1);
  }
}

TEST(Backup, PruneRemovesFoldersByTheirOwnName) {
  SteppingClock clock;
  InstallTree tree;
  tree.keep = 1;
  guide_testing::write_guide_folder(tree.addons, "DuvuredErovo", "1.0");
  write_file(tree.tmp / "victim" / "keep.txt", "keep");
  // An old backup whose record claims an id that climbs out of the backups folder.
  write_file(tree.data / "backups" / "20000101-000000000-1.0" / "backup.json",
             R"({"id":"../../victim","version":"1.0","created":"c","folders":[],"files":0})");
  // With keep 1 the new backup prunes the old one, removing the folder found on disk rather than
  // the path its record's id names.
  ASSERT_TRUE(install::make_backup(tree.ctx()));
  EXPECT_TRUE(fs::exists(tree.tmp / "victim" / "keep.txt"));
  EXPECT_FALSE(fs::exists(tree.data / "backups" / "20000101-000000000-1.0"));
}

TEST(Backup, ListSkipsWhatDoesNotRead) {
  InstallTree tree;
  write_file(tree.data / "backups" / "plain-file", "x");
  write_file(tree.data / "backups" / "b" / "backup.json", "{");
  fs::create_directories(tree.data / "backups" / "c");
  write_file(tree.data / "backups" / "a" / "backup.json", R"({"id":"a","created":"c","folders":[],"files":0})");
  write_file(tree.data / "backups" / "z" / "backup.json", R"({"id":"z","created":"c","folders":[],"files":0})");
  // The plain file, the unparsable record and the folder without a record are skipped, and
  // descending id order puts z before a.
  EXPECT_EQ(backup_ids(tree.data), (std::vector<std::string>{"z", "a"}));
  // A missing data folder gives an empty list, not an error.
  EXPECT_TRUE(install::list_backups(tree.tmp / "nowhere").empty());
}

// A copy that differs from the installed folders is removed again, whatever the path above the
// data folder is called: a home folder named wtf is no game settings folder.
TEST(Backup, AnUnverifiedCopyIsRemoved) {
  struct Case {
    const char* name;
    const char* data;  // below the temporary folder
  };
  const Case cases[] = {{"plain", "data"}, {"below_a_wtf_folder", "wtf/data"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallTree tree;
    // The data folder is moved below the temporary folder per case, so the backups path differs.
    tree.data = tree.tmp / c.data;
    guide_testing::write_guide_folder(tree.addons, "DuvuredErovo", "1.0");
    // An add-on folder that is a link to the backups folder grows while it is copied (the copy
    // lands in it), so its copy never matches it.
    fs::create_directories(tree.data / "backups");
    fs::create_directory_symlink(tree.data / "backups", tree.addons / "DuvuredErovo_Nav");
    auto made = install::make_backup(tree.ctx());
    ASSERT_FALSE(made.has_value());
    // The message states that nothing was changed, and the zero count shows the partial copy was
    // removed.
    EXPECT_EQ(made.error().text, "the backup copy did not verify; nothing was changed");
    EXPECT_EQ(guide_testing::entries_in(tree.data / "backups"), 0u);
  }
}

// A backup of DuvuredErovo at 0.9, over which four folders at 1.0 are installed.
struct Restorable {
  SteppingClock clock;
  InstallTree tree;
  std::string id;
  fs::path folder;
  guide_testing::Snapshot backed_up;

  // Backs up a single guide folder at the given version and records its snapshot. It then replaces
  // it with every guide folder at 1.0, so a restore must also remove folders the backup lacks.
  explicit Restorable(const std::string& version = "0.9") {
    guide_testing::write_guide_folder(tree.addons, "DuvuredErovo", version);
    backed_up = snapshot(tree.addons);
    id = (**install::make_backup(tree.ctx())).id;
    folder = tree.data / "backups" / id;
    fs::remove_all(tree.addons / "DuvuredErovo");
    guide_testing::write_guide(tree.addons, guide_testing::all_folders(), "1.0");
  }
};

TEST(Restore, PutsTheBackupBackAndKeepsASafetyBackup) {
  Restorable r;
  auto report = install::restore_backup(r.tree.ctx(), r.id);
  ASSERT_TRUE(report.has_value()) << error_text(report.error());
  EXPECT_EQ(snapshot(r.tree.addons), r.backed_up);
  ASSERT_TRUE(report->backup.has_value());
  // version is the backup's, previous is the installed guide's, and files counts the backed-up
  // folder's three files.
  EXPECT_EQ(report->version, "0.9");
  EXPECT_EQ(report->previous, "1.0");
  EXPECT_EQ(report->files, 3u);
  EXPECT_EQ(report->steps, std::vector<std::string>{fmt::format("Restored backup {}.", r.id)});
  // The newest listed backup is the safety copy, taken of all installed folders before restoring.
  const auto safety = install::list_backups(r.tree.data);
  ASSERT_EQ(safety.front().id, *report->backup);
  EXPECT_EQ(safety.front().folders, guide_testing::all_folders());
  // After success no journal and no staged entries remain.
  EXPECT_FALSE(fs::exists(r.tree.data / "journal.json"));
  EXPECT_EQ(guide_testing::entries_in(swap::staging_root(r.tree.addons)), 0u);
}

TEST(Restore, TheOldestKeptBackupSurvivesAFailedRollback) {
  // With one backup kept, the rollback's safety backup would otherwise prune the very backup
  // being restored while its files sit only in the staging folder.
  Restorable r;
  r.tree.keep = 1;
  const auto installed = snapshot(r.tree.addons);
  r.tree.running_from_call = 2;  // the game starts once the swap has begun
  auto failed = install::restore_backup(r.tree.ctx(), r.id);
  // The restore fails after the swap has begun, so recovery has work to finish.
  ASSERT_FALSE(failed.has_value());

  r.tree.running_from_call = 0;
  // With the game closed, recovery puts back the 1.0 folders; the restored backup must still be
  // listed, so a second restore can succeed.
  auto recovered = swap::recover_install(r.tree.ctx());
  ASSERT_TRUE(recovered.has_value()) << error_text(recovered.error());
  EXPECT_EQ(snapshot(r.tree.addons), installed);
  const auto ids = backup_ids(r.tree.data);
  EXPECT_NE(std::find(ids.begin(), ids.end(), r.id), ids.end());

  auto report = install::restore_backup(r.tree.ctx(), r.id);
  ASSERT_TRUE(report.has_value()) << error_text(report.error());
  EXPECT_EQ(snapshot(r.tree.addons), r.backed_up);
}

TEST(Restore, VersionlessBackupReportsEmptyVersion) {
  Restorable r("");
  auto report = install::restore_backup(r.tree.ctx(), r.id);
  ASSERT_TRUE(report.has_value()) << error_text(report.error());
  // A backup with no version reports an empty string instead of failing.
  EXPECT_EQ(report->version, "");
}

TEST(Restore, RefusesBeforeTouchingTheAddOnsFolder) {
  struct Case {
    const char* name;
    std::string id;
    std::function<void(const fs::path& folder)> tamper;
    std::string text;
  };
  const std::string changed = "the build failed a check: backup file changed: DuvuredErovo/DuvuredErovo.toc";
  // Ids holding separators, dot pairs, control or NUL characters are refused outright. The
  // tampering cases alter a real backup after it is made.
  const Case cases[] = {
      {"dot_dot", "..", nullptr, "bad backup id"},
      {"slash", "a/b", nullptr, "bad backup id"},
      {"backslash", "a\\b", nullptr, "bad backup id"},
      {"dots_inside", "x..y", nullptr, "bad backup id"},
      {"control_character", "a\nb", nullptr, "bad backup id"},
      {"nul", std::string("a\0b", 3), nullptr, "bad backup id"},
      {"no_record", "20000101-000000000-1.0", nullptr, "file error: "},
      {"changed_file", "",
       [](const fs::path& f) { write_file(f / "DuvuredErovo" / "DuvuredErovo.toc", "## Version: 6.6.6\n"); }, changed},
      {"record_names_foreign_folder", "",
       [](const fs::path& f) {
         write_file(f / "backup.json", R"({"id":"x","created":"c","folders":["DuvuredErovo","../Victim"],"files":0})");
       },
       "the backup names a folder that is not the guide's: ../Victim"},
      {"sums_climb_out", "",
       [](const fs::path& f) {
         // A checksum path that climbs out through .. segments.
         write_file(f / "SHA256SUMS.txt", std::string(64, '0') + "  DuvuredErovo/../../../../settings.json\n");
       },
       "the backup's checksum list names a file outside its folders: DuvuredErovo/../../../../settings.json"},
      {"sums_name_unlisted_folder", "",
       [](const fs::path& f) {
         // A checksum path in a folder the record does not list.
         write_file(f / "SHA256SUMS.txt", std::string(64, '0') + "  DuvuredErovo_Nav/x.lua\n");
       },
       "the backup's checksum list names a file outside its folders: DuvuredErovo_Nav/x.lua"},
      {"unreadable_record", "", [](const fs::path& f) { write_file(f / "backup.json", "[1]"); }, "invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restorable r;
    if (c.tamper) c.tamper(r.folder);
    const auto before = snapshot(r.tree.addons);
    // An empty id in a case means the fixture's own backup.
    auto report = install::restore_backup(r.tree.ctx(), c.id.empty() ? r.id : c.id);
    ASSERT_FALSE(report.has_value());
    EXPECT_TRUE(error_text(report.error()).starts_with(c.text)) << error_text(report.error());
    // Whatever the refusal, the add-ons match their prior state and no staging root was created.
    EXPECT_EQ(snapshot(r.tree.addons), before);
    EXPECT_FALSE(fs::exists(swap::staging_root(r.tree.addons)));
  }
}

TEST(Restore, SkipsSumLinesWithoutTwoSpaces) {
  Restorable r;
  const std::string sums = read_file(r.folder / "SHA256SUMS.txt");
  // Prepends a line with one space and a CRLF ending; it is passed over, so the missing file it
  // names does not block the restore.
  write_file(r.folder / "SHA256SUMS.txt", std::string(64, 'f') + " DuvuredErovo/missing.lua\r\n" + sums);
  auto report = install::restore_backup(r.tree.ctx(), r.id);
  ASSERT_TRUE(report.has_value()) << error_text(report.error());
  EXPECT_EQ(snapshot(r.tree.addons), r.backed_up);
}

TEST(Restore, RefusesWhileTheGameRuns) {
  Restorable r;
  r.tree.running_from_call = 1;
  // The id .. would be refused on its own, yet the running-game message comes back, so the running
  // check comes first.
  auto report = install::restore_backup(r.tree.ctx(), "..");
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().text, "World of Warcraft is running (Wow.exe). Close the game yourself, then try again. The Manager never closes it.");
}

TEST(Backup, TocVersionsMatch) {
  InstallTree tree;
  guide_testing::write_guide(tree.addons, {"DuvuredErovo", "DuvuredErovo_Nav"}, "2.0");
  guide_testing::write_guide_folder(tree.addons, "DuvuredErovo_Nav_EK", "");
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    const char* version;
    bool match;
  };
  // An empty list matches any version. A version differing by a trailing .0, a folder without a
  // version line, or a missing folder each fail the match.
  const Case cases[] = {
      {"empty_list", {}, "9", true},
      {"all_match", {"DuvuredErovo", "DuvuredErovo_Nav"}, "2.0", true},
      {"other_version", {"DuvuredErovo"}, "2.0.0", false},
      {"no_version_line", {"DuvuredErovo", "DuvuredErovo_Nav_EK"}, "2.0", false},
      {"missing_folder", {"DuvuredErovo_Nav_Kalimdor"}, "2.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::toc_versions_match(tree.addons, c.folders, c.version), c.match);
  }
}

}  // namespace
