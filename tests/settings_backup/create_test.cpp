/*
 * Runs create_settings_backup end to end against a temporary game tree from wtf_tree::GameWithWtf,
 * with a clock fixed to one whole second so that the stamp, the zip name and the manifest's
 * created field can be predicted. Each test builds its own tree and calls create_settings_backup
 * with the AddOns path, a target folder, whether to include the UI layout, an optional extra copy
 * folder and the clock. It then checks the returned manifest, the zip on disk (read back through
 * read_settings_backup or checked by Python's zipfile module) and which files exist afterwards.
 * Refusal cases check the start of the error text and that the target folder stayed empty.
 * check_before_write and same_entries are also tested directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "settings_backup/create.h"
#include "settings_backup/read.h"
#include "support/temp_dir.h"
#include "wtf_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace settings_backup;
using testing_support::write_file;

// 2026-12-14 09:45:12 UTC, a whole second.
timefmt::Clock fixed_clock() {
  // The clock returns the same instant on every call, so repeated create_settings_backup calls in
  // one test share one backup_stamp and their zip names collide on purpose.
  return [] { return timefmt::TimePoint(std::chrono::seconds(1'797'241'512)); };
}

// Lists entry paths in manifest order, so a single EXPECT_EQ checks both which files were
// collected and the order they were collected in.
std::vector<std::string> paths_of(const Manifest& m) {
  std::vector<std::string> out;
  for (const auto& e : m.files) out.push_back(e.path);
  return out;
}

// With the layout on, the expected order runs as follows: each account's SavedVariables comes
// first, then its UI files, then its characters' files, and the Config entry comes last. ACCOUNT10
// precedes ACCOUNT2, which is text order, not numeric order.
TEST(CreateBackup, CollectsInOrderAndReadsBack) {
  wtf_tree::GameWithWtf g;
  auto made = create_settings_backup(g.addons, g.documents, true, std::nullopt, fixed_clock());
  ASSERT_TRUE(made) << made.error().text;
  const Manifest& m = made->manifest;
  // Character files sit under the account, realm and character folder names, and the non-ASCII
  // names here must survive collection and the zip round trip unchanged.
  const std::string c = "wtf/Account/ACCOUNT10/Ясеневый лес/Манриэль/";
  EXPECT_EQ(paths_of(m), (std::vector<std::string>{
                             "wtf/Account/ACCOUNT10/SavedVariables/DuvuredErovo.lua",
                             "wtf/Account/ACCOUNT10/bindings-cache.wtf",
                             "wtf/Account/ACCOUNT10/edit-mode-cache-account.txt",
                             c + "SavedVariables/DuvuredErovo.lua",
                             c + "bindings-cache.wtf",
                             c + "chat-cache.txt",
                             c + "config-cache.wtf",
                             c + "layout-local.txt",
                             c + "macros-cache.txt",
                             "wtf/Account/ACCOUNT2/SavedVariables/DuvuredErovo.lua",
                             "wtf/Account/ACCOUNT2/BINDINGS-CACHE.WTF",
                             "wtf/Config.ui.wtf",
                         }));
  // ACCOUNT2 is listed as an account although it has no character folder, while characters holds
  // only the one character that was found.
  EXPECT_EQ(m.accounts, (std::vector<std::string>{"ACCOUNT10", "ACCOUNT2"}));
  EXPECT_EQ(m.characters, (std::vector<CharRef>{{"ACCOUNT10", "Ясеневый лес", "Манриэль"}}));
  EXPECT_EQ(m.addon_version, "3.2.1");
  EXPECT_EQ(m.manager_version, "1.1.0");
  EXPECT_TRUE(m.include_ui_layout);
  // With the layout on, the manifest records config keys left out of Config.ui.wtf, and the
  // read-back below confirms that portal is absent from the stored text.
  EXPECT_NE(std::ranges::find(m.excluded_config_keys, "portal"), m.excluded_config_keys.end());
  // Per the path list above, index 1 is the account bindings cache and index 4 is the character
  // bindings cache.
  EXPECT_EQ(m.files[1].kind, "ui-account");
  EXPECT_EQ(m.files[4].kind, "ui-character");
  EXPECT_EQ(m.files.back().kind, "config-ui");
  // The config entry is stored as Config.ui.wtf in the zip while its rel is Config.wtf, and it
  // carries no account.
  EXPECT_EQ(m.files.back().rel, "Config.wtf");
  EXPECT_FALSE(m.files.back().account);
  // A whole second: no fraction, and always a numeric offset.
  EXPECT_EQ(m.created, timefmt::rfc3339_local(fixed_clock()()));
  // Only the length is compared with a template of whole seconds and a numeric offset, so the
  // check holds whatever offset rfc3339_local gives on the machine running it.
  EXPECT_EQ(m.created.size(), std::string("2026-12-14T09:45:12+00:00").size()) << m.created;
  // The zip goes straight into the given folder, named by backup_stamp from the same clock.
  EXPECT_EQ(made->zip.parent_path(), g.documents);
  EXPECT_EQ(made->zip.filename(), backup_stamp(fixed_clock()) + ".zip");
  // No extra copy folder was given, so there is neither a second zip nor a note.
  EXPECT_FALSE(made->onedrive_zip);
  EXPECT_FALSE(made->note);

  // Reading the zip back must give an equal manifest and byte-identical file contents, which ties
  // the writer and the reader to one format.
  auto read = read_settings_backup(made->zip);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->manifest, m);
  EXPECT_EQ(read->files.at("wtf/Account/ACCOUNT10/bindings-cache.wtf"),
            testing_support::read_file(testing_support::fixture("wtf/bindings-cache.wtf")));
  EXPECT_EQ(read->files.at("wtf/Config.ui.wtf").find("portal"), std::string::npos);
}

// Without the layout, only the three SavedVariables files remain, two per account and one for the
// character: no UI files, no Config entry and no excluded keys.
TEST(CreateBackup, WithoutTheLayoutOnlyTheGuidesFiles) {
  wtf_tree::GameWithWtf g;
  auto made = create_settings_backup(g.addons, g.documents, false, std::nullopt, fixed_clock());
  ASSERT_TRUE(made) << made.error().text;
  for (const auto& e : made->manifest.files) EXPECT_TRUE(e.kind.starts_with("addon-")) << e.path;
  EXPECT_EQ(made->manifest.files.size(), 3u);
  EXPECT_TRUE(made->manifest.excluded_config_keys.empty());
  EXPECT_FALSE(made->manifest.include_ui_layout);
}

// An independent reader sees "manifest.json" first, deflate, 1980-01-01 00:00 and mode 0644.
TEST(CreateBackup, ZipAsAnotherReaderSeesIt) {
  // Skips rather than fails when python3 or its zipfile module is unavailable, since this check
  // depends on an outside reader.
  if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  wtf_tree::GameWithWtf g;
  auto made = create_settings_backup(g.addons, g.documents, true, std::nullopt, fixed_clock());
  ASSERT_TRUE(made) << made.error().text;
  const fs::path script = g.tmp / "check.py";
  // Beyond the listed properties, testzip verifies every CRC, entries after manifest.json must
  // follow the manifest's files order, and no directory entries may appear.
  write_file(script,
             "import sys, zipfile, json\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "infos = z.infolist()\n"
             "assert z.testzip() is None\n"
             "assert infos[0].filename == 'manifest.json', infos[0].filename\n"
             "m = json.loads(z.read('manifest.json'))\n"
             "assert [i.filename for i in infos[1:]] == [f['path'] for f in m['files']]\n"
             "for i in infos:\n"
             "    assert i.compress_type == zipfile.ZIP_DEFLATED, i.filename\n"
             "    assert i.date_time == (1980, 1, 1, 0, 0, 0), i.date_time\n"
             "    assert (i.external_attr >> 16) == 0o100644, oct(i.external_attr >> 16)\n"
             "    assert not i.filename.endswith('/')\n"
             "print('ok')\n");
  // Output goes to a file so that a failing assertion's message is printed next to the exit
  // status, and each path is single-quoted for the shell.
  const std::string command = "python3 '" + script.string() + "' '" + made->zip.string() + "' > '" +
                              (g.tmp / "out.txt").string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << testing_support::read_file(g.tmp / "out.txt");
}

TEST(CreateBackup, NamesTakenExclusively) {
  // Taken from the same fixed clock, this stamp equals the one each call below will use.
  const std::string stamp = backup_stamp(fixed_clock());
  wtf_tree::GameWithWtf g;
  fs::create_directories(g.documents);
  // A dangling link where the first name would go: never written through.
  fs::create_symlink(g.tmp / "elsewhere.zip", g.documents / (stamp + ".zip"));
  // The dangling link still counts as a taken name, so numbering moves straight to the -2 suffix,
  // and nothing appears at the link's target.
  auto second = create_settings_backup(g.addons, g.documents, false, std::nullopt, fixed_clock());
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(second->zip.filename(), stamp + "-2.zip");
  EXPECT_FALSE(fs::exists(g.tmp / "elsewhere.zip"));
  // A further call with the same clock finds both names taken and moves on to -3.
  auto third = create_settings_backup(g.addons, g.documents, false, std::nullopt, fixed_clock());
  ASSERT_TRUE(third) << third.error().text;
  EXPECT_EQ(third->zip.filename(), stamp + "-3.zip");
}

TEST(CreateBackup, Refusals) {
  struct Case {
    const char* name;
    void (*arrange)(wtf_tree::GameWithWtf&);
    bool in_game;
    std::string error;
  };
  // Each case breaks the tree in one way and expects a refusal. A name with .. or a backslash is
  // an unexpected entry, while a colon makes the file not one the Manager restores.
  const Case cases[] = {
      {"no_wtf", [](wtf_tree::GameWithWtf& g) { fs::remove_all(g.wtf); }, false, "WTF folder not found: "},
      {"nothing_found",
       [](wtf_tree::GameWithWtf& g) {
         // Without the Account folder only Config.wtf is left, and with the layout off nothing
         // qualifies.
         fs::remove_all(g.wtf / "Account");
       },
       false, "no Tamsel's Zozir settings files were found"},
      {"folder_inside_game", [](wtf_tree::GameWithWtf&) {}, true,
       "the settings backup folder must be outside the game folder"},
      {"folder_with_dots_in_its_name",
       [](wtf_tree::GameWithWtf& g) { write_file(g.wtf / "Account" / "Main..old" / "SavedVariables" / "DuvuredErovo.lua", "x"); },
       false, "unexpected entry in the backup: wtf/Account/Main..old/SavedVariables/DuvuredErovo.lua"},
      {"folder_with_backslash",
       [](wtf_tree::GameWithWtf& g) { write_file(g.wtf / "Account" / "A\\B" / "SavedVariables" / "DuvuredErovo.lua", "x"); },
       false, "unexpected entry in the backup: wtf/Account/A\\B/SavedVariables/DuvuredErovo.lua"},
      {"folder_with_colon",
       [](wtf_tree::GameWithWtf& g) { write_file(g.wtf / "Account" / "A:B" / "SavedVariables" / "DuvuredErovo.lua", "x"); },
       false, "not a settings file the Manager restores: wtf/Account/A:B/SavedVariables/DuvuredErovo.lua"},
      {"file_over_64_mib",
       [](wtf_tree::GameWithWtf& g) {
         // An extra account file grown one byte past 64 MiB, that is 67,108,864 + 1 bytes.
         const auto big = g.account / "SavedVariables" / "DuvuredErovo_Big.lua";
         write_file(big, "");
         fs::resize_file(big, 67'108'865);  // sparse
       },
       false, "file too large in the backup: wtf/Account/ACCOUNT10/SavedVariables/DuvuredErovo_Big.lua"},
      {"file_of_a_gibibyte_not_even_read",
       [](wtf_tree::GameWithWtf& g) {
         const auto big = g.character / "SavedVariables" / "DuvuredErovo.lua";
         // The character's existing file grows to 1 GiB without using disk space, and the refusal
         // must come from its size alone.
         fs::resize_file(big, 1ull << 30);  // sparse
       },
       false, "file too large in the backup: wtf/Account/ACCOUNT10/Ясеневый лес/Манриэль/SavedVariables/DuvuredErovo.lua"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wtf_tree::GameWithWtf g;
    c.arrange(g);
    // Only folder_inside_game aims at a Backups folder inside the game folder, and every other
    // case uses the documents folder.
    const fs::path folder = c.in_game ? g.game / "Backups" : g.documents;
    auto made = create_settings_backup(g.addons, folder, false, std::nullopt, fixed_clock());
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().text.starts_with(c.error)) << made.error().text;
    // Refusals must come before any write, so the folder is either never created or left empty.
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)) << "nothing is written";
  }
  wtf_tree::GameWithWtf g;
  // Only the refusal is checked here, not its text.
  EXPECT_FALSE(create_settings_backup(g.addons, g.tmp / "wtf" / "b", false, std::nullopt, fixed_clock()));
  // A bare relative AddOns has no parent folders to work the game folder out from, and this error
  // text is matched exactly.
  auto no_game = create_settings_backup("AddOns", g.documents, false, std::nullopt, fixed_clock());
  ASSERT_FALSE(no_game);
  EXPECT_EQ(no_game.error().text, "cannot work out the game folder from AddOns");
}

// The folder's text lies outside the game folder, but a link on its way leads into it.
TEST(CreateBackup, FoldersReachedThroughLinksIntoTheGame) {
  struct Case {
    const char* name;
    fs::path (*arrange)(wtf_tree::GameWithWtf&);  // gives the backup folder
  };
  const Case cases[] = {
      {"folder_is_a_link_into_wtf",
       [](wtf_tree::GameWithWtf& g) {
         fs::create_directories(g.documents.parent_path());
         // The backup folder itself becomes a link to wtf/Account, so its text path looks outside
         // the game while writes would land inside it.
         fs::create_directory_symlink(g.wtf / "Account", g.documents);
         return g.documents;
       }},
      {"parent_is_a_link_into_the_game_folder",
       [](wtf_tree::GameWithWtf& g) {
         fs::create_directories(g.tmp / "home");
         // The case name says the link sits at a parent of the backup folder, leading into the
         // game's Interface folder.
         fs::create_directory_symlink(g.game / "Interface", g.tmp / "home" / "Documents");
         return g.documents;
       }},
      {"link_to_the_game_folder_itself",
       [](wtf_tree::GameWithWtf& g) {
         fs::create_directories(g.tmp / "home");
         // Here the link leads to the game folder itself.
         fs::create_directory_symlink(g.game, g.tmp / "home" / "Documents");
         return g.documents;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wtf_tree::GameWithWtf g;
    const fs::path folder = c.arrange(g);
    auto made = create_settings_backup(g.addons, folder, false, std::nullopt, fixed_clock());
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text, "the settings backup folder must be outside the game folder");
    // Beyond the error, no zip may appear anywhere under the game folder, which would show that a
    // write went through the link.
    for (const auto& e : fs::recursive_directory_iterator(g.game)) {
      EXPECT_NE(e.path().extension(), ".zip") << e.path();
    }
  }

  // A OneDrive folder reached through a link into the game folder gets no copy and no note.
  wtf_tree::GameWithWtf g;
  // The extra copy folder's path goes through a link to the game folder. It is skipped silently,
  // unlike a failed copy, which leaves a note.
  fs::create_directory_symlink(g.game, g.tmp / "OneDrive");
  auto made = create_settings_backup(g.addons, g.documents, false, g.tmp / "OneDrive" / "DuvuredErovo-settings",
                                     fixed_clock());
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_FALSE(made->onedrive_zip);
  EXPECT_FALSE(made->note);
  EXPECT_FALSE(fs::exists(g.game / "DuvuredErovo-settings"));
  // Links that lead elsewhere are followed as before.
  fs::create_directories(g.tmp / "real-onedrive");
  // A link to a folder outside the game is followed, and the copy lands at its real target under
  // the zip's own name.
  fs::create_directory_symlink(g.tmp / "real-onedrive", g.tmp / "linked-onedrive");
  auto linked = create_settings_backup(g.addons, g.documents, false, g.tmp / "linked-onedrive" / "DuvuredErovo-settings",
                                       fixed_clock());
  ASSERT_TRUE(linked) << linked.error().text;
  ASSERT_TRUE(linked->onedrive_zip);
  EXPECT_TRUE(fs::exists(g.tmp / "real-onedrive" / "DuvuredErovo-settings" / linked->zip.filename()));
}

// The extra copy keeps the main zip's file name and must be byte-identical to it.
TEST(CreateBackup, OneDriveCopy) {
  wtf_tree::GameWithWtf g;
  const fs::path onedrive = g.tmp / "OneDrive" / "DuvuredErovo-settings";
  auto made = create_settings_backup(g.addons, g.documents, false, onedrive, fixed_clock());
  ASSERT_TRUE(made) << made.error().text;
  ASSERT_TRUE(made->onedrive_zip);
  EXPECT_EQ(*made->onedrive_zip, onedrive / made->zip.filename());
  EXPECT_EQ(testing_support::read_file(*made->onedrive_zip), testing_support::read_file(made->zip));
  EXPECT_FALSE(made->note);

  // Inside the game folder: no copy and no note.
  auto inside = create_settings_backup(g.addons, g.documents, false, g.game / "OneDrive", fixed_clock());
  ASSERT_TRUE(inside) << inside.error().text;
  EXPECT_FALSE(inside->onedrive_zip);
  EXPECT_FALSE(inside->note);
  EXPECT_FALSE(fs::exists(g.game / "OneDrive"));
}

TEST(CreateBackup, FailedOneDriveCopyLeavesNoZipAndKeepsTheOldOne) {
  const std::string stamp = backup_stamp(fixed_clock());
  wtf_tree::GameWithWtf g;
  const fs::path onedrive = g.tmp / "OneDrive";
  // The temporary name is taken by a folder: the copy fails before anything reaches the zip name.
  fs::create_directories(onedrive / (stamp + ".zvt-tmp") / "x");
  // A failed extra copy does not fail the backup: the main zip stays and the failure comes back as
  // a note.
  auto made = create_settings_backup(g.addons, g.documents, false, onedrive, fixed_clock());
  ASSERT_TRUE(made) << made.error().text;
  ASSERT_TRUE(made->note);
  EXPECT_TRUE(made->note->starts_with("OneDrive copy failed: ")) << *made->note;
  EXPECT_FALSE(made->onedrive_zip);
  EXPECT_FALSE(fs::exists(onedrive / (stamp + ".zip")));

  // The zip name is taken by a folder: the rename fails, the copy is removed, the folder stays.
  fs::remove_all(onedrive);
  // The first call's main zip holds the plain stamp name, so this one is named -2, and the extra
  // copy aims at that same name, which is blocked by a folder.
  fs::create_directories(onedrive / (stamp + "-2.zip") / "keep");
  auto second = create_settings_backup(g.addons, g.documents, false, onedrive, fixed_clock());
  ASSERT_TRUE(second) << second.error().text;
  ASSERT_TRUE(second->note);
  EXPECT_TRUE(fs::exists(onedrive / (stamp + "-2.zip") / "keep"));
  // After the failed rename, the temporary -2 copy is gone and the existing folder is untouched.
  EXPECT_FALSE(fs::exists(onedrive / (stamp + "-2.zvt-tmp")));
}

// The check before writing applies the reader's caps to the declared sizes: the sum, the manifest's
// text included, may reach 512 MiB exactly.
TEST(CreateBackup, CheckBeforeWriteCapsTheSum) {
  // The manifest text counts toward the total alongside the declared file sizes.
  const std::string manifest_text(1000, ' ');
  // Entries carry only a declared size and empty contents, so the check works from the sizes
  // alone.
  const auto file = [](std::uint64_t size) {
    return CollectedFile{Entry{"wtf/Account/A/SavedVariables/DuvuredErovo.lua", Scope::account, "A", std::nullopt,
                               std::nullopt, "SavedVariables/DuvuredErovo.lua", "addon-account", size, "0"},
                         {}};
  };
  // rest makes 1000 + 7 * max_backup_entry + rest equal max_backup_total. With a 64 MiB entry cap,
  // rest is 64 MiB minus 1000, under the entry cap, so only the total can refuse rest + 1.
  const std::uint64_t rest = max_backup_total - manifest_text.size() - 7 * max_backup_entry;
  struct Case {
    const char* name;
    std::uint64_t last;
    const char* error;  // empty: passes
  };
  const Case cases[] = {
      {"sum_exactly_at_the_cap", rest, ""},
      {"sum_one_byte_over", rest + 1, "backup too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CollectedFile> files(7, file(max_backup_entry));
    files.push_back(file(c.last));
    auto checked = check_before_write(manifest_text, files);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(checked) << checked.error().text;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text, c.error);
    }
  }
}

// The interface lines go into the backup as the game wrote them; the key list is text.
TEST(CreateBackup, ConfigLinesKeepBytesThatAreNotUtf8) {
  wtf_tree::GameWithWtf g;
  // One line has byte 0xF6 in its value and another has byte 0xAE in its key, both ending in CRLF.
  write_file(g.wtf / "Config.wtf", "SET chatFont \"F\xf6nt\"\r\nSET gx\xae 1\r\n");
  auto made = create_settings_backup(g.addons, g.documents, true, std::nullopt, fixed_clock());
  ASSERT_TRUE(made) << made.error().text;
  // The excluded key is listed with U+FFFD in place of the stray byte, since the key list is text.
  EXPECT_EQ(made->manifest.excluded_config_keys, std::vector<std::string>{"gx\uFFFD"});
  auto read = read_settings_backup(made->zip);
  ASSERT_TRUE(read) << read.error().text;
  // The kept line keeps its original byte and its CRLF ending.
  EXPECT_EQ(read->files.at("wtf/Config.ui.wtf"), "SET chatFont \"F\xf6nt\"\r\n");
}

// A realm of nullopt and a realm of empty text must count as different, and lists of different
// lengths never match.
TEST(CreateBackup, SameEntriesComparesEveryField) {
  Entry a{"p", Scope::account, "A", std::nullopt, std::nullopt, "r", "k", 1, "s"};
  Entry b = a;
  EXPECT_TRUE(same_entries({a}, {b}));
  b.realm = "";
  EXPECT_FALSE(same_entries({a}, {b}));
  EXPECT_FALSE(same_entries({a}, {a, a}));
}

}  // namespace
