/*
 * Tests read_settings_backup, which reads a backup zip whole into its manifest and file bytes, and
 * verify_settings_backup, which checks the same zip through a reusable buffer and returns only the
 * manifest. Each content case goes through read_bytes, which runs both readers on the same file
 * and requires the same outcome and, on success, the same manifest text, so every expectation here
 * holds for both. Cases cover entry names, links, per-entry, manifest and total size caps,
 * checksums, the manifest's schema and listed files, the quoting of long texts in errors,
 * file-level failures and the number of read calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "backup_zip.h"
#include "settings_backup/read.h"
#include "support/random_bytes.h"
#include "support/read_calls.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

using namespace settings_backup;
using testing_support::ZipEntry;
using testing_support::ZipField;

// One file of each scope; the character file uses non-Latin realm and character names.
const backup_zip::File guide = backup_zip::account_file("ACC", "DuvuredErovo.lua", "ZozirDB = {}\n");
const backup_zip::File macros =
    backup_zip::character_ui_file("ACC", "Ясеневый лес", "Манриэль", "layout-local.txt", "Version: 1\n");
const backup_zip::File config = backup_zip::config_file("SET uiScale \"0.8\"\n");

// The error is matched as a prefix of the reader's text, and "*" accepts any failure.
struct ReadCase {
  const char* name;
  testing_support::BuiltZip zip;
  std::string error;  // empty: verifies
};

// Read whole, and verified as the overview verifies: both give the same answer. One room serves
// every verification, as it serves every zip of an overview.
std::expected<BackupContents, Error> read_bytes(const std::string& bytes) {
  // Because room outlives each call, a later zip may be verified in a buffer still holding an
  // earlier zip's bytes.
  static std::string room;
  testing_support::TempDir dir;
  testing_support::write_file(dir / "b.zip", bytes);
  auto read = read_settings_backup(dir / "b.zip");
  auto verified = verify_settings_backup(dir / "b.zip", room);
  EXPECT_EQ(verified.has_value(), read.has_value());
  if (read && verified) {
    EXPECT_EQ(serialize_backup_manifest(*verified), serialize_backup_manifest(read->manifest));
  } else if (!read && !verified) {
    EXPECT_EQ(verified.error().text, read.error().text);
  }
  return read;
}

// Serializes the manifest backup_zip derives from the files, after an optional change, so a case
// can make the manifest disagree with the entries.
std::string manifest_text(std::vector<backup_zip::File> files, void (*change)(Manifest&) = nullptr) {
  Manifest m = backup_zip::manifest_of(files);
  if (change) change(m);
  return serialize_backup_manifest(m);
}

testing_support::BuiltZip with(std::vector<ZipEntry> entries) { return testing_support::build_zip(entries); }

std::vector<ZipEntry> plus(std::vector<ZipEntry> entries, ZipEntry more) {
  entries.push_back(std::move(more));
  return entries;
}

// Builds a zip, then overwrites one 32-bit field of one entry, so a case can declare sizes or
// checksums without holding data of that size.
testing_support::BuiltZip patched(std::vector<ZipEntry> entries, std::size_t entry, ZipField field,
                                  std::uint32_t value) {
  auto zip = testing_support::build_zip(entries);
  testing_support::patch_zip(zip, entry, field, value);
  return zip;
}

TEST(ReadSettingsBackup, VerifiesAndRefusesInOrder) {
  const std::vector<backup_zip::File> three{guide, macros, config};
  const auto good = backup_zip::entries_of(three);
  const std::string big_name = "wtf/Account/ACC/SavedVariables/DuvuredErovo.lua";
  std::vector<ReadCase> cases;
  cases.push_back({"three_kinds", with(good), ""});
  // Folder entries, including one named with backslashes, are skipped rather than refused.
  cases.push_back({"folder_entries_skipped", with(plus(plus(good, {"wtf/", ""}), {"wtf\\Account\\", ""})), ""});
  cases.push_back({"only_a_manifest_with_no_files", with({{"manifest.json", manifest_text({})}}), ""});
  {
    // Larger than the room an overview verifies through, so that it is hashed in pieces.
    std::string text;
    // Grows the text past two and a half rooms, so with a room of R bytes it holds at least 5R/2
    // bytes and is hashed in three pieces.
    for (int k = 0; text.size() < verify_room * 5 / 2; ++k) text += "ZozirDB[" + std::to_string(k) + "] = true\n";
    const auto large = backup_zip::account_file("ACC", "DuvuredErovo.lua", text);
    cases.push_back({"file_of_several_rooms", with(backup_zip::entries_of({large})), ""});
  }
  {
    // The manifest lists the guide twice under one path while the zip holds it once, and this
    // still verifies.
    auto twice = backup_zip::entries_of(manifest_text({guide, guide}), {guide});
    cases.push_back({"two_entries_one_path", with(twice), ""});
  }
  // Each name is refused: a wrong-case top folder or manifest name, backslashes, a leading slash,
  // an entry outside wtf/, and a name with ".." inside.
  for (const char* bad : {"WTF/Account/ACC/x.lua", "wtf\\Account\\ACC\\x.lua", "/wtf/x", "notes.txt",
                          "wtf/Account/ACC/a..lua", "manifest.JSON"}) {
    cases.push_back({bad, with(plus(good, {bad, "x"})), std::string("unexpected entry in the backup: ") + bad});
  }
  {
    auto link = good;
    // 0120777 is the Unix symbolic-link mode with all permissions, so a link entry is refused even
    // under a good name.
    link[1].unix_mode = 0120777;
    cases.push_back({"link", with(link), "unexpected entry in the backup: " + big_name});
  }
  // With no manifest at all, the stray name is what gets reported, so entry names are checked
  // before the manifest is looked for.
  cases.push_back({"stray_entry_before_manifest_check", with({{"readme.txt", "hi"}}),
                   "unexpected entry in the backup: readme.txt"});
  // 67'108'865 is one byte over the 64 MiB entry cap of 67'108'864, and it is refused from the
  // declared size alone.
  cases.push_back({"entry_cap_plus_one", patched(good, 1, ZipField::uncompressed_size, 67'108'865),
                   "file too large in the backup: " + big_name});
  // At the cap the size passes; the content then does not hold what the directory declares.
  cases.push_back({"entry_cap_exactly", patched(good, 1, ZipField::uncompressed_size, 67'108'864),
                   "the backup entry " + big_name + " does not hold the size its zip directory gives"});
  cases.push_back({"inflates_past_declared_zero", patched(good, 1, ZipField::uncompressed_size, 0),
                   "the backup entry " + big_name + " does not hold the size its zip directory gives"});
  // manifest.json has its own smaller cap; 16'777'217 is one byte over 16 MiB.
  cases.push_back({"manifest_over_16_mib", patched(good, 0, ZipField::uncompressed_size, 16'777'217),
                   "file too large in the backup: manifest.json"});
  // A wrong CRC only has to fail; its message is not pinned.
  cases.push_back({"crc_wrong", patched(good, 2, ZipField::crc, 0), "*"});
  cases.push_back({"no_manifest", with({good[1]}), "the backup has no manifest.json"});
  cases.push_back({"manifest_not_json", with(backup_zip::entries_of("{", {})), "manifest unreadable: "});
  cases.push_back({"wrong_schema",
                   with(backup_zip::entries_of(manifest_text({}, [](Manifest& m) { m.schema = 2; }), {})),
                   "not a Tamsel's Zozir settings backup"});
  cases.push_back({"wrong_kind",
                   with(backup_zip::entries_of(manifest_text({}, [](Manifest& m) { m.kind += "x"; }), {})),
                   "not a Tamsel's Zozir settings backup"});
  cases.push_back({"listed_file_absent", with(backup_zip::entries_of(manifest_text(three), {guide, config})),
                   "missing from the backup: " + macros.entry.path});
  cases.push_back({"unlisted_file", with(plus(good, {"wtf/extra.txt", "x"})),
                   "the backup has files that are not in its manifest"});
  // The zip entries below stay as built, so each error comes from the manifest disagreeing with
  // them or naming a file outside what is restored.
  const auto damaged = "the backup is damaged (checksum mismatch): " + big_name;
  const auto not_restorable = [](const std::string& path) {
    return "not a settings file the Manager restores: " + path;
  };
  struct Change {
    const char* name;
    void (*change)(Manifest&);
    std::string error;
  };
  // An upper-case digest or a size one too large no longer matches the entry, while a lower-case
  // save folder and capitals in a UI file name pass, with kind not checked. The 36-byte rel keeps
  // its NUL and the text after it, and is refused.
  const Change changes[] = {
      {"digest_upper_case",
       [](Manifest& m) {
         for (auto& c : m.files[0].sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       damaged},
      {"size_one_too_large", [](Manifest& m) { ++m.files[0].size; }, damaged},
      {"save_folder_lower_case", [](Manifest& m) { m.files[0].rel = "savedvariables/DuvuredErovo.lua"; }, ""},
      {"other_addon", [](Manifest& m) { m.files[0].rel = "SavedVariables/Plater.lua"; },
       not_restorable(guide.entry.path)},
      {"ui_name_capitals",
       [](Manifest& m) {
         m.files[0].rel = "Bindings-Cache.WTF";
         m.files[0].kind = "anything at all";
       },
       ""},
      {"no_account", [](Manifest& m) { m.files[0].account.reset(); }, not_restorable(guide.entry.path)},
      {"account_with_colon", [](Manifest& m) { m.files[0].account = "C:"; }, not_restorable(guide.entry.path)},
      {"rel_dot_dot", [](Manifest& m) { m.files[0].rel = "SavedVariables/../DuvuredErovo.lua"; },
       not_restorable(guide.entry.path)},
      {"rel_nul", [](Manifest& m) { m.files[0].rel = std::string("SavedVariables/DuvuredErovo.lua\0.lua", 36); },
       not_restorable(guide.entry.path)},
      {"character_without_realm", [](Manifest& m) { m.files[1].realm.reset(); }, not_restorable(macros.entry.path)},
      {"character_layout_file_at_account", [](Manifest& m) { m.files[1].scope = Scope::account; },
       not_restorable(macros.entry.path)},
      {"config_elsewhere", [](Manifest& m) { m.files[1].scope = Scope::config; }, not_restorable(macros.entry.path)},
  };
  // Each change is applied to a manifest of all three files, and the zip holds those same three
  // files.
  for (const auto& c : changes) {
    cases.push_back({c.name, with(backup_zip::entries_of(manifest_text(three, c.change), three)), c.error});
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_bytes(c.zip.bytes);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error().text;
      // On success every listed path maps to bytes of the listed size, and manifest.json itself is
      // not among the returned files.
      for (const auto& entry : read->manifest.files) {
        ASSERT_TRUE(read->files.contains(entry.path));
        EXPECT_EQ(read->files.at(entry.path).size(), entry.size);
      }
      EXPECT_FALSE(read->files.contains("manifest.json"));
    } else if (c.error == "*") {
      EXPECT_FALSE(read);
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().text.starts_with(c.error)) << read.error().text;
    }
  }
}

// The sum of the declared sizes, the manifest's included, reaches the cap exactly and passes:
// seven entries that really hold 64 MiB each (under one name, so that one is held at a time) and
// one that holds the rest. One more byte is refused before it is read.
TEST(ReadSettingsBackup, SumOfDeclaredSizesCapped) {
  const std::string manifest = manifest_text({});
  // rest fills the total cap exactly: max_backup_total minus the manifest and seven full entries.
  // Each case's last entry then adds zero bytes or one.
  const auto rest = static_cast<std::uint32_t>(max_backup_total - manifest.size() - 7 * max_backup_entry);
  // Deflated zeros keep the zip small while each entry still declares the full entry cap.
  const ZipEntry large = backup_zip::deflated_entry("wtf/large.bin", std::string(max_backup_entry, '\0'));
  std::vector<ZipEntry> entries{{"manifest.json", manifest}};
  for (int k = 0; k < 7; ++k) entries.push_back(large);
  entries.push_back(backup_zip::deflated_entry("wtf/rest.bin", std::string(rest, '\0')));
  struct Case {
    const char* name;
    ZipEntry last;
    std::string error;
  };
  const Case cases[] = {
      // Every entry read: the refusal comes from the manifest, which lists none of them.
      {"empty_entry_at_the_cap", {"wtf/empty.bin", ""}, "the backup has files that are not in its manifest"},
      {"one_byte_over", {"wtf/byte.bin", "x"}, "backup too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last entry is pushed for one case and popped afterwards, so both cases share the same
    // earlier entries.
    entries.push_back(c.last);
    auto read = read_bytes(with(entries).bytes);
    entries.pop_back();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text, c.error);
  }
}

TEST(ReadSettingsBackup, ReturnsEachListedFileOnce) {
  auto read = read_bytes(with(backup_zip::entries_of({guide, macros, config})).bytes);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->files.size(), 3u);
  EXPECT_EQ(read->files.at(macros.entry.path), macros.content);
  // The realm comes back from the manifest unchanged in its non-Latin form.
  EXPECT_EQ(read->manifest.files[1].realm, "Ясеневый лес");
}

// Texts a crafted manifest puts into an error are quoted up to 100 characters, then "…".
TEST(ReadSettingsBackup, LongManifestTextsQuotedInPart) {
  // Rewrites the scope text in the serialized manifest, so the JSON reader meets an unknown
  // variant.
  const auto scope_as = [](const std::string& scope) {
    std::string text = manifest_text({guide});
    const std::string account = R"("scope": "account")";
    text.replace(text.find(account), account.size(), R"("scope": ")" + scope + '"');
    return with(backup_zip::entries_of(text, {guide}));
  };
  // Lists the guide under a path the zip does not hold, so the error quotes that path.
  const auto listed_as = [](const std::string& path) {
    Manifest m = backup_zip::manifest_of({guide});
    m.files[0].path = path;
    return with(backup_zip::entries_of(serialize_backup_manifest(m), {}));
  };
  const std::string hundred(100, 'q');
  std::string cyrillic;
  // A hundred two-byte characters: the limit counts characters, so this quote takes 200 bytes and
  // is still whole.
  for (int k = 0; k < 100; ++k) cyrillic += "я";
  const std::string variant = "manifest unreadable: unknown variant `";
  const std::string expected = "`, expected one of `account`, `character`, `config` at line ";
  const std::string missing = "missing from the backup: ";
  struct Case {
    const char* name;
    testing_support::BuiltZip zip;
    std::string error;  // the whole text up to " at line" for a scope
  };
  const Case cases[] = {
      {"short_scope", scope_as("qqq"), variant + "qqq" + expected},
      {"scope_of_100", scope_as(hundred), variant + hundred + expected},
      {"scope_of_101", scope_as(hundred + "q"), variant + hundred + "…" + expected},
      {"scope_of_8_mib", scope_as(std::string(8 << 20, 'q')), variant + hundred + "…" + expected},
      {"scope_of_101_cyrillic", scope_as(cyrillic + "я"), variant + cyrillic + "…" + expected},
      {"short_path", listed_as("wtf/x"), missing + "wtf/x"},
      {"path_of_100", listed_as(hundred), missing + hundred},
      {"path_of_101", listed_as(hundred + "q"), missing + hundred + "…"},
      {"path_of_8_mib", listed_as(std::string(8 << 20, 'q')), missing + hundred + "…"},
      {"path_of_101_cyrillic", listed_as(cyrillic + "я"), missing + cyrillic + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_bytes(c.zip.bytes);
    ASSERT_FALSE(read);
    // A scope error carries a position after the quote, so only its start is matched and its
    // length is bounded, which shows an 8 MiB scope is not copied into the message.
    if (c.error.starts_with(variant)) {
      EXPECT_TRUE(read.error().text.starts_with(c.error)) << read.error().text.substr(0, 300);
      EXPECT_LT(read.error().text.size(), c.error.size() + 30);
    } else {
      EXPECT_EQ(read.error().text, c.error);
    }
  }
}

TEST(ReadSettingsBackup, FileAndArchiveFailures) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "junk.zip", "not a zip at all");
  std::filesystem::create_directory(dir / "folder.zip");
  auto missing = read_settings_backup(dir / "none.zip");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text.find("No such file"), std::string::npos) << missing.error().text;
  auto junk = read_settings_backup(dir / "junk.zip");
  ASSERT_FALSE(junk);
  EXPECT_TRUE(junk.error().text.starts_with("not a readable zip: ")) << junk.error().text;
  // A folder named like a zip is refused too.
  EXPECT_FALSE(read_settings_backup(dir / "folder.zip"));
  // The system would stop at the NUL byte and open the file before it.
  testing_support::write_file(dir / "real.zip", with(backup_zip::entries_of({guide})).bytes);
  const std::string cut = (dir / "real.zip").string() + std::string("\0/not/this.zip", 14);
  auto nul = read_settings_backup(cut);
  ASSERT_FALSE(nul);
  // The error repeats the whole path, the NUL and the text after it included.
  EXPECT_EQ(nul.error().text, "Invalid argument (" + cut + ")");
  std::string room;
  // verify_settings_backup refuses the same path with the same text.
  auto verified = verify_settings_backup(cut, room);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().text, nul.error().text);
}

// Reading a backup whole and verifying it both read the zip a quarter MiB at a time: one read call
// per piece of the file, the end of the file once more, and one more where an entry's header lies
// outside the piece held. The zip reader's own file reader makes one call per 4 KiB.
TEST(ReadSettingsBackup, ReadsTheZipInLargePieces) {
  // A fixed seed gives the same random, barely compressible content on every run, so the zip stays
  // about 4.5 MB.
  std::mt19937_64 random(11);
  std::vector<backup_zip::File> files;
  for (int k = 0; k < 3; ++k) {
    files.push_back(backup_zip::account_file("ACC" + std::to_string(k), "DuvuredErovo.lua",
                                             testing_support::random_bytes(random, 1'500'000)));
  }
  testing_support::TempDir dir;
  const std::string bytes = with(backup_zip::entries_of(manifest_text(files), files)).bytes;
  testing_support::write_file(dir / "b.zip", bytes);
  // Quarter-MiB pieces, rounded up: a zip of about 4.5 MB needs 18.
  const std::uint64_t pieces = (bytes.size() + 262'143) / 262'144;
  // files.size() + 1 counts every entry, the manifest included.
  const std::uint64_t most = pieces + files.size() + 1 + 2;
  std::optional<std::expected<BackupContents, Error>> read;
  const auto read_calls = testing_support::read_calls_of([&] { read = read_settings_backup(dir / "b.zip"); });
  // Where the kernel cannot count read calls, the test is skipped rather than passed.
  if (!read_calls) GTEST_SKIP() << "the kernel keeps no count of read calls";
  ASSERT_TRUE(*read) << read->error().text;
  EXPECT_LE(*read_calls, most);
  std::string room;
  std::optional<std::expected<Manifest, Error>> verified;
  const auto verify_calls =
      testing_support::read_calls_of([&] { verified = verify_settings_backup(dir / "b.zip", room); });
  ASSERT_TRUE(*verified) << verified->error().text;
  EXPECT_LE(*verify_calls, most);
}

}  // namespace
