/*
 * Drives commands::run_update_in end to end through UpdateFixture. A loopback site serves a signed
 * manifest and zip; the update downloads into data/downloads, checks the build, backs up the
 * present guide folders into data/backups, swaps the new ones in through a staging folder under
 * AddOns and verifies them. Tests break the run at each stage: a manifest mismatch, a bad build,
 * the game starting, a stopped swap, tampering after the swap, and unsafe paths. They assert that
 * guide files, backups, the staging root and journal.json stay consistent. The probe counts calls,
 * so running_from_call and on_probe choose the stage at which something happens.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "fsx/fsx.h"
#include "install/backup.h"
#include "install/update.h"
#include "paths/game.h"
#include "swap/hooks.h"
#include "update_fixture.h"
#include "util/json_write.h"

namespace {

using testing_support::read_file;
using testing_support::write_file;
using update_testing::build_entries;
using update_testing::zip_bytes;
namespace fs = std::filesystem;

// This is the refusal once the update has passed its first game check; the first check gives a
// shorter text saying nothing was changed.
constexpr char game_running_text[] =
    "World of Warcraft is running (Wow.exe). Close the game yourself, then try again. The Manager never closes it.";

// Adds views of the site's request log and of the backup folder names. backups() gives an empty
// list when the backups folder does not exist, since the error_code overload reports rather than
// throws.
struct Update : update_testing::UpdateFixture {
  std::vector<std::string> request_paths() const {
    std::vector<std::string> out;
    for (const auto& r : site.requests()) out.push_back(r.path);
    return out;
  }
  std::vector<std::string> backups() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data / "backups", ec)) out.push_back(e.path().filename().string());
    return out;
  }
};

// A first install has no previous build, so backup and previous are null and only three steps are
// reported. learn is NotOptedIn because no share answer is stored or passed.
TEST_F(Update, FirstInstallReportsEveryStepInKeyOrder) {
  const std::string archive = zip_bytes(build_entries("1.0.0"));
  const std::string name = publish("1.0.0", archive);

  auto result = update();
  ASSERT_TRUE(result) << result.error().text;

  EXPECT_EQ(jsonw::compact(*result),
            fmt::format(R"({{"learn":"NotOptedIn","report":{{"backup":null,"files":5,"previous":null,"steps":[)"
                        R"("Download matches the manifest ({} bytes, SHA-256 ok).",)"
                        R"("Unpacked 5 files; folders DuvuredErovo, DuvuredErovo_Nav; .toc versions and Lua syntax ok.",)"
                        R"("Installed 1.0.0 and verified 5 files."],"version":"1.0.0"}}}})",
                        archive.size()));
  EXPECT_EQ(guide_files().size(), 5u);
  EXPECT_EQ(installed_version(), "1.0.0");
  // The archive stays in downloads under the manifest's file name, and no .part file remains once
  // it is complete.
  EXPECT_EQ(read_file(data / "downloads" / name), archive);
  EXPECT_FALSE(fs::exists(data / "downloads" / (name + ".part")));
  // journal.json exists only while a swap is unfinished, so a clean run leaves none.
  EXPECT_FALSE(fs::exists(data / "journal.json"));
  EXPECT_TRUE(staging_left().empty());
  EXPECT_TRUE(backups().empty());
}

TEST_F(Update, OverAnOlderBuildBacksUpAndReplacesWholeFolders) {
  install_version("1.0.0");
  // A folder the new build no longer has goes too, into the backup.
  write_file(addons / "DuvuredErovo_Nav_EK/DuvuredErovo_Nav_EK.toc", "## Version: 1.0.0\n");

  publish("2.0.0", zip_bytes(build_entries("2.0.0")));
  auto result = update();
  ASSERT_TRUE(result) << result.error().text;

  const Json& report = (*result)["report"];
  EXPECT_EQ(report["previous"], "1.0.0");
  EXPECT_EQ(report["version"], "2.0.0");
  const std::string id = report["backup"].get<std::string>();
  // A backup id is 8 digits, a dash, 9 digits, then the version being replaced.
  EXPECT_TRUE(std::regex_match(id, std::regex(R"(\d{8}-\d{9}-1\.0\.0)"))) << id;
  // There are four steps: the download check, the unpack check, the backup and the install.
  ASSERT_EQ(report["steps"].size(), 4u);
  EXPECT_EQ(report["steps"][2], fmt::format("Backed up 6 files to {}.", id));
  EXPECT_EQ(report["steps"][3], "Installed 2.0.0 and verified 5 files.");

  const auto files = guide_files();
  EXPECT_TRUE(files.contains("DuvuredErovo/Steps/v2.0.0.lua"));
  EXPECT_FALSE(files.contains("DuvuredErovo/Steps/v1.0.0.lua"));
  EXPECT_FALSE(fs::exists(addons / "DuvuredErovo_Nav_EK"));
  EXPECT_TRUE(fs::exists(data / "backups" / id / "DuvuredErovo/Steps/v1.0.0.lua"));
  EXPECT_TRUE(fs::exists(data / "backups" / id / "DuvuredErovo_Nav_EK/DuvuredErovo_Nav_EK.toc"));
  EXPECT_TRUE(staging_left().empty());
}

TEST_F(Update, ReusesAMatchingDownloadAndFetchesAStaleOneAgain) {
  struct Case {
    const char* name;
    bool matching;
  };
  // The matching case publishes without serving the zip, so any fetch would fail. The stale case
  // stores a file of the same length but different bytes, so only the hash tells it apart, and it
  // must be fetched and overwritten.
  for (const Case c : {Case{"matching", true}, Case{"stale", false}}) {
    SCOPED_TRACE(c.name);
    const std::string archive = zip_bytes(build_entries(c.matching ? "1.0.0" : "1.0.1"));
    const std::string name = publish(c.matching ? "1.0.0" : "1.0.1", archive, /*serve=*/!c.matching);
    write_file(data / "downloads" / name, c.matching ? archive : archive.substr(1) + "x");
    const std::size_t before = site.requests().size();

    auto result = update();
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ((*result)["report"]["steps"][0],
              fmt::format("Download matches the manifest ({} bytes, SHA-256 ok).", archive.size()));
    const auto paths = request_paths();
    // Only requests made by this update are compared, counted from the log size taken before it.
    const std::vector<std::string> made(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end());
    if (c.matching) {
      EXPECT_EQ(made, std::vector<std::string>{"/manager/manifest.json"});
    } else {
      EXPECT_EQ(made, (std::vector<std::string>{"/manager/manifest.json", "/manager/files/1.0.1.zip"}));
    }
    EXPECT_EQ(read_file(data / "downloads" / name), archive);
  }
}

TEST_F(Update, ADownloadNotMatchingTheManifestChangesNothing) {
  install_version("1.0.0");
  const auto before = guide_files();
  const std::string archive = zip_bytes(build_entries("2.0.0"));
  std::string flipped = archive;
  // Flipping one bit in the middle keeps the size, so only the SHA-256 check can catch it.
  flipped[flipped.size() / 2] ^= 1;
  const auto n = archive.size();

  struct Case {
    const char* name;
    std::optional<std::string> served;
    std::string error;
    std::size_t left;  // size of the file left in downloads (0: none)
  };
  // In the longer case 100000 extra bytes are served, yet the error and the kept file both show n
  // + 1, so the download stops one byte past the expected size.
  const Case cases[] = {
      {"longer", archive + std::string(100000, 'z'),
       fmt::format("the download does not match the manifest: size {} is not {}", n + 1, n), n + 1},
      {"shorter", archive.substr(0, n - 1),
       fmt::format("the download does not match the manifest: size {} is not {}", n - 1, n), n - 1},
      {"other_bytes", flipped,
       fmt::format("the download does not match the manifest: SHA-256 {} is not {}", fsx::sha256_hex(flipped),
                   fsx::sha256_hex(archive)),
       n},
      {"missing", std::nullopt, "download failed (404 Not Found)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = publish("2.0.0", archive, /*serve=*/false);
    if (c.served) {
      site.serve_file("/manager/files/2.0.0.zip", *c.served);
    } else {
      site.set_route("/manager/files/2.0.0.zip", testing_support::Route{.status = 404});
    }
    // Each case starts with no file in downloads, so the previous case's leftover under the same
    // name is not reused.
    fs::remove(data / "downloads" / name);

    auto result = update();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.error);
    std::error_code ec;
    // A mismatching download is kept at its received size; a 404 leaves no file.
    EXPECT_EQ(c.left ? fs::file_size(data / "downloads" / name, ec) : 0u, c.left);
    EXPECT_EQ(guide_files(), before);
    EXPECT_TRUE(staging_left().empty());
    EXPECT_TRUE(backups().empty());
  }
}

TEST_F(Update, ABuildFailingACheckChangesNothing) {
  install_version("1.0.0");
  const auto before = guide_files();

  auto entries_with = [](std::vector<testing_support::ZipEntry> entries, testing_support::ZipEntry extra) {
    entries.push_back(std::move(extra));
    return entries;
  };
  struct Case {
    const char* name;
    std::vector<testing_support::ZipEntry> entries;
    std::string error_start;
  };
  // Each case fails a different check: a Lua syntax error, a .toc saying 2.0.1 in a release
  // published as 2.0.0, an entry climbing out with .., and a top-level folder outside the guide's.
  const Case cases[] = {
      {"lua_syntax", build_entries("2.0.0", "local = 1\n"), "the build failed a check: 1"},
      {"toc_version", build_entries("2.0.1"), "the build failed a check: DuvuredErovo.toc says"},
      {"unsafe_entry", entries_with(build_entries("2.0.0"), {"DuvuredErovo/../x.lua", "return 1\n"}),
       "unsafe path in the zip: DuvuredErovo/../x.lua"},
      {"foreign_folder", entries_with(build_entries("2.0.0"), {"Other/x.lua", "return 1\n"}),
       "unexpected folder in the zip: Other/x.lua"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("2.0.0", zip_bytes(c.entries));
    // Clearing downloads forces each case to fetch its own archive instead of reusing the previous
    // one of the same name.
    fs::remove_all(data / "downloads");

    auto result = update();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.starts_with(c.error_start)) << result.error().text;
    EXPECT_EQ(guide_files(), before);
    EXPECT_TRUE(staging_left().empty());
    EXPECT_TRUE(backups().empty());
  }
}

TEST_F(Update, AGameStartedMidwayIsRefused) {
  install_version("1.0.0");
  const auto before = guide_files();
  publish("2.0.0", zip_bytes(build_entries("2.0.0")));

  struct Case {
    const char* name;
    int running_from;
    std::string error;
    bool downloaded;
  };
  // running_from is the probe call from which the game counts as running. Call 1 refuses before
  // any request, call 2 after the download, and call 3 just before the backup.
  const Case cases[] = {
      {"at_the_start", 1, "World of Warcraft is running (Wow.exe). Nothing was changed.", false},
      {"after_the_download", 2, game_running_text, true},
      {"before_the_backup", 3, game_running_text, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data / "downloads");
    running_from_call = c.running_from;
    const std::size_t requests_before = site.requests().size();

    auto result = update();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.error);
    EXPECT_EQ(fs::exists(data / "downloads/DuvuredErovo-2.0.0.zip"), c.downloaded);
    if (!c.downloaded) {
      // Refused at the start, the update did not even request the manifest.
      EXPECT_EQ(site.requests().size(), requests_before);
    }
    EXPECT_EQ(guide_files(), before);
    EXPECT_TRUE(staging_left().empty());
    EXPECT_TRUE(backups().empty());
  }
}

TEST_F(Update, AnUnfinishedInstallIsPutBackFirst) {
  install_version("1.0.0");
  const auto before = guide_files();
  publish("2.0.0", zip_bytes(build_entries("2.0.0")));

  // The game starts when the swap begins: the swap stops, and its recovery waits for the game.
  running_from_call = 4;
  auto stopped = update();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text, game_running_text);
  EXPECT_TRUE(fs::exists(data / "journal.json"));
  EXPECT_EQ(guide_files(), before);

  running_from_call = 0;
  // The next update first replays the journal and puts the old build back, which is reported as
  // step 0, and then carries on with the download check.
  auto result = update();
  ASSERT_TRUE(result) << result.error().text;
  const Json& steps = (*result)["report"]["steps"];
  EXPECT_TRUE(std::regex_match(steps[0].get<std::string>(),
                               std::regex(R"(An install from \d{8}-\d{9} did not finish; the previous add-on was put back\.)")))
      << steps[0];
  EXPECT_EQ(steps[1].get<std::string>().rfind("Download matches the manifest", 0), 0u);
  EXPECT_EQ(installed_version(), "2.0.0");
  EXPECT_FALSE(fs::exists(data / "journal.json"));
  EXPECT_TRUE(staging_left().empty());
}

TEST_F(Update, AVerificationFailureRestoresThePreviousBuild) {
  struct Case {
    const char* name;
    bool installed_before;
  };
  // The test runs twice, once over an installed 1.0.0 and once on an empty AddOns folder; addons
  // and backups are reset at the start of each pass.
  for (const Case c : {Case{"with_backup", true}, Case{"first_install", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(addons);
    fs::create_directories(addons);
    fs::remove_all(data / "backups");
    if (c.installed_before) install_version("1.0.0");
    const auto before = guide_files();
    publish("2.0.0", zip_bytes(build_entries("2.0.0")));

    // Something changes an installed file right after the swap, before the hashes are compared.
    bool tampered = false;
    // The hook is called at named points. At journal: done it overwrites Core.lua once, so the
    // hash comparison that follows fails.
    swap::set_crash_hook([&](std::string_view point) {
      if (point != "journal: done" || tampered) return;
      tampered = true;
      write_file(addons / "DuvuredErovo/Core.lua", "-- changed\n");
    });
    auto result = update();
    // The hook is process-wide, so it is cleared before any ASSERT can return early and leave it
    // set for later tests.
    swap::set_crash_hook({});

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text,
              "the build failed a check: the installed files did not verify; the previous build was restored");
    if (c.installed_before) {
      EXPECT_EQ(guide_files(), before);
      EXPECT_EQ(installed_version(), "1.0.0");
    } else {
      // Nothing to restore: the new folders stay.
      EXPECT_EQ(installed_version(), "2.0.0");
    }
  }
}

TEST_F(Update, TheShareAnswerIsSavedAndDecidesTheOutcome) {
  // An opted-in user whose game folder holds no learning data has nothing to send.
  const Json shared = "NothingToSend";
  struct Case {
    const char* name;
    std::optional<bool> stored_share;
    std::optional<std::uint32_t> stored_consent;
    std::optional<bool> share;
    std::optional<std::uint32_t> consent;
    std::optional<bool> saved_share;
    std::optional<std::uint32_t> saved_consent;
    Json learn;
  };
  // Each row gives the stored share and consent, the answer passed to update, what must be saved
  // afterwards, and the learn outcome. A yes without a version is saved but counts as not opted
  // in, and a stored consent of 2 does not count either.
  const Case cases[] = {
      {"yes_with_consent", std::nullopt, std::nullopt, true, 1, true, 1, shared},
      {"yes_without_version", true, 1, true, std::nullopt, true, std::nullopt, "NotOptedIn"},
      {"no", true, 1, false, 1, false, 1, "NotOptedIn"},
      {"not_asked_stored_yes", true, 1, std::nullopt, std::nullopt, true, 1, shared},
      {"not_asked_nothing_stored", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       "NotOptedIn"},
      {"not_asked_older_consent", true, 2, std::nullopt, std::nullopt, true, 2, "NotOptedIn"},
  };
  // One release serves every row; after the first row the matching archive in downloads is reused.
  publish("1.0.0", zip_bytes(build_entries("1.0.0")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = settings::load_settings(data);
    s.learn_share = c.stored_share;
    s.consent_text_version = c.stored_consent;
    ASSERT_TRUE(settings::save_settings(data, s));

    auto result = update(c.share, c.consent);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ((*result)["learn"], c.learn);
    const auto saved = settings::load_settings(data);
    EXPECT_EQ(saved.learn_share, c.saved_share);
    EXPECT_EQ(saved.consent_text_version, c.saved_consent);
  }

  // The decision rests on the settings as the update began, not as they are when it ends.
  on_probe = [&](int call) {
    if (call != 2) return;
    ASSERT_TRUE(settings::update_settings(data, [](settings::Settings& s) { s.learn_share = false; }));
  };
  auto result = update(true, 1);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ((*result)["learn"], shared);
}

TEST_F(Update, TheShareAnswerIsKeptWhenTheUpdateFails) {
  // No manifest is published: the website answers 404.
  auto result = update(true, 1);
  ASSERT_FALSE(result);
  // The share answer is saved before the manifest is fetched, so it survives this failure.
  EXPECT_EQ(result.error().text, "the website has no release yet (404 Not Found)");
  const auto saved = settings::load_settings(data);
  EXPECT_EQ(saved.learn_share, true);
  EXPECT_EQ(saved.consent_text_version, 1u);
}

TEST_F(Update, TheProgramsEntryPointWorksInItsOwnDataFolder) {
  auto s = settings::load_settings(data);
  s.addons_path.reset();
  ASSERT_TRUE(settings::save_settings(data, s));

  // run_update_body finds its own data folder; XDG_DATA_HOME points into the fixture, so it reads
  // the settings saved above, which have no AddOns path.
  auto result = commands::run_update_body(true, 1, site.site());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "AddOns folder not found. Choose it on the Install tab.");
  EXPECT_EQ(settings::load_settings(data).learn_share, true);
}

TEST_F(Update, RefusesADownloadNameThatIsNotAPlainFileName) {
  const std::string archive = zip_bytes(build_entries("1.0.0"));
  auto m = testing_support::manifest_json("1.0.0", archive);
  // A name with a parent step would write outside downloads, onto settings.json.
  m["file"]["name"] = "../settings.json";
  site.publish_manifest(m.dump());
  site.serve_file("/manager/files/1.0.0.zip", archive);
  const std::string settings_before = read_file(data / "settings.json");

  auto result = update();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text,
            "the release manifest names the download \"../settings.json\", which is not a plain file name; "
            "nothing was downloaded");
  EXPECT_EQ(read_file(data / "settings.json"), settings_before);
  // The last request is the manifest, so the zip was never fetched.
  EXPECT_EQ(request_paths().back(), "/manager/manifest.json");
}

TEST_F(Update, AnAddOnsFolderThatVanishesIsNamed) {
  publish("1.0.0", zip_bytes(build_entries("1.0.0")));
  on_probe = [&](int call) {
    // On the second probe the AddOns folder is renamed away, and the error must name the path that
    // went missing.
    if (call == 2) fs::rename(addons, addons.parent_path() / "Moved");
  };
  auto result = update();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "AddOns folder not found: " + addons.string());
}

TEST_F(Update, AJournalWithANulByteDeletesNothing) {
  // The system calls would stop at the NUL and remove the folder before it.
  write_file(tmp / "victim" / "keep.txt", "keep");
  // The journal's staging path holds an escaped NUL right after the victim folder. The update must
  // delete nothing through it and still install.
  const std::string journal =
      R"({"stamp":"20261214-101500123","staging":")" + (tmp / "victim").string() +
      R"(\u0000/Interface/AddOns/.RevodizUriveZizivar-staging/x","moved_out":[],"moved_in":[],"done":true})";
  write_file(data / "journal.json", journal);
  publish("1.0.0", zip_bytes(build_entries("1.0.0")));
  auto result = update();
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(read_file(tmp / "victim" / "keep.txt"), "keep");
  EXPECT_EQ(installed_version(), "1.0.0");
}

TEST_F(Update, OddAddOnsPathsInstallOrAreRefusedBeforeAnythingIsMade) {
  install_version("1.0.0");
  const fs::path game = addons.parent_path().parent_path();
  const fs::path root = addons / ".RevodizUriveZizivar-staging";
  fs::create_directories(game / "WTF");
  fs::create_directories(tmp / "outside");
  struct Case {
    const char* name;
    std::string stored;  // the settings' addonsPath
    fs::path root_link;  // where a link at the staging root points; empty: no link
    bool installs;
  };
  // A lone . component installs and is kept as stored. A .. component is refused, and so is a
  // staging root that is a link, whether it points outside or into the game's WTF.
  const Case cases[] = {
      {"trailing_dot", addons.string() + "/.", {}, true},
      {"inner_dot", (addons.parent_path() / "." / "AddOns").string(), {}, true},
      {"dot_dot", (addons.parent_path() / ".." / "Interface" / "AddOns").string(), {}, false},
      {"root_linked_outside", addons.string(), tmp / "outside", false},
      {"root_linked_to_wtf", addons.string(), game / "WTF", false},
  };
  // Each case publishes a higher major version, so every install is a real change and makes one
  // backup.
  int major = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string version = fmt::format("{}.0.0", ++major);
    settings::Settings s = settings::load_settings(data);
    s.addons_path = c.stored;
    ASSERT_TRUE(settings::save_settings(data, s));
    if (!c.root_link.empty()) {
      fs::remove(root);  // left empty by the installs before
      fs::create_directory_symlink(c.root_link, root);
    }
    const auto files_before = guide_files();
    const auto backups_before = backups();
    publish(version, zip_bytes(build_entries(version)));

    auto result = update();
    if (c.installs) {
      ASSERT_TRUE(result) << result.error().text;
      EXPECT_EQ(installed_version(), version);
      EXPECT_EQ(backups().size(), backups_before.size() + 1);
      EXPECT_EQ(settings::load_settings(data).addons_path, c.stored);
    } else {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().text.starts_with("cannot install here")) << result.error().text;
      EXPECT_EQ(guide_files(), files_before);
      EXPECT_EQ(backups(), backups_before) << "no backup is made, none pruned";
    }
    EXPECT_FALSE(fs::exists(data / "journal.json"));
    if (c.root_link.empty()) {
      EXPECT_TRUE(staging_left().empty());
    } else {
      // The link target must stay empty, and the link is removed so that the next case starts with
      // no staging root.
      EXPECT_TRUE(fs::is_empty(c.root_link)) << "nothing is unpacked through the link";
      fs::remove(root);
    }
  }
}

TEST_F(Update, OnlyOneUpdateRunsAtATime) {
  // Holding the busy lock here makes the update find it taken.
  auto held = paths::busy_lock().try_take();
  ASSERT_TRUE(held);
  auto result = update(true, 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "an update is already running");
  // Refused before anything, the answer included, was saved.
  EXPECT_EQ(settings::load_settings(data).learn_share, std::nullopt);
  // /ready is the request wait_until_serving made during SetUp; the update itself made none.
  EXPECT_EQ(request_paths(), std::vector<std::string>{"/ready"});
}

TEST_F(Update, AnOptedInUpdateSharesTheScrubbedLearningData) {
  const fs::path account = addons.parent_path().parent_path() / "WTF/Account/ALPHA";
  fs::create_directories(account / "Argent Dawn/Bob");
  write_file(account / "SavedVariables/DuvuredErovo.lua",
             "DuvuredErovoLearnDB = { quests = { [1] = { title = 'Welcome', description = 'Hello Bob.' } } }");
  // Any answer counts as sent, an error status too.
  site.set_route("/manager/learn", {.status = 500, .body = "not read"});
  publish("1.0.0", zip_bytes(build_entries("1.0.0")));

  auto result = update(true, 1);
  ASSERT_TRUE(result) << result.error().text;
  std::optional<testing_support::ReceivedRequest> post;
  for (const auto& r : site.requests()) {
    if (r.path == "/manager/learn") post = r;
  }
  ASSERT_TRUE(post);
  EXPECT_EQ(post->method, "POST");
  EXPECT_EQ(post->content_type, "application/json");
  // The learn outcome records the number of bytes posted and the status the site gave, 500 here.
  EXPECT_EQ((*result)["learn"], (Json{{"Sent", {{"bytes", post->body.size()}, {"status", 500}}}}));
  // Sent must be the first key, with bytes leading inside it.
  EXPECT_EQ(jsonw::compact((*result)["learn"]).find("{\"Sent\":{\"bytes\""), 0u);
  const Json sent = Json::parse(post->body);
  EXPECT_EQ(sent["addonVersion"], "1.0.0");
  // The posted installId matches the id now in the settings.
  EXPECT_EQ(sent["installId"], settings::load_settings(data).install_id);
  // Bob, the name of a character folder under the account, is replaced by $N in the text sent.
  EXPECT_EQ(sent["quests"][0]["description"], "Hello $N.");
}

// A home or game path may hold a folder named "wtf" (a user of that name): only a WTF folder below
// the program's own folders and the folder holding the game counts.
void installs_updates_and_rolls_back_but_refuses_a_wtf_entry(Update& u) {
  u.install_version("1.0.0");
  u.install_version("1.1.0");
  EXPECT_EQ(u.installed_version(), "1.1.0");
  const auto kept = u.backups();
  // Two installs leave one backup, of 1.0.0, since the first install had nothing to back up.
  ASSERT_EQ(kept.size(), 1u);

  paths::InstallContext ctx{u.addons, u.data, [] { return paths::GameStatus{}; }, 5};
  auto rolled = install::restore_backup(ctx, kept.front());
  ASSERT_TRUE(rolled) << rolled.error().text;
  EXPECT_EQ(u.installed_version(), "1.0.0");

  auto entries = build_entries("1.2.0");
  // A WTF folder inside the guide's own folder must be refused, even though the paths above hold a
  // harmless wtf folder.
  entries.push_back({"DuvuredErovo/WTF/x.lua", "return 1\n"});
  u.publish("1.2.0", zip_bytes(entries));
  auto refused = u.update();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("refusing to write inside a WTF folder: "), std::string::npos)
      << refused.error().text;
  EXPECT_EQ(u.installed_version(), "1.0.0");
  EXPECT_TRUE(u.staging_left().empty());
}

struct UpdateBelowAFolderNamedWtf : Update {
  void SetUp() override {
    // Both the data folder and the AddOns folder sit below a folder named wtf; they are set before
    // Update::SetUp creates and saves them.
    data = tmp / "home" / "wtf" / "xdg" / "RevodizUriveZizivar";
    addons = tmp / "home" / "wtf" / "Games/World of Warcraft/_retail_/Interface/AddOns";
    Update::SetUp();
  }
};

TEST_F(UpdateBelowAFolderNamedWtf, InstallsUpdatesAndRollsBackButRefusesAWtfEntry) {
  installs_updates_and_rolls_back_but_refuses_a_wtf_entry(*this);
}

// The folder holding the game folder is a home folder named "wtf".
struct UpdateInAGameHeldByAFolderNamedWtf : Update {
  void SetUp() override {
    // The game folder _forever_ sits directly inside a folder named wtf.
    addons = tmp / "wtf" / "_forever_/Interface/AddOns";
    Update::SetUp();
  }
};

TEST_F(UpdateInAGameHeldByAFolderNamedWtf, InstallsUpdatesAndRollsBackButRefusesAWtfEntry) {
  installs_updates_and_rolls_back_but_refuses_a_wtf_entry(*this);
}

// Every folder and file below a folder, relative.
std::vector<std::string> everything_below(const fs::path& folder) {
  std::vector<std::string> out;
  // Sorting the relative paths lets two listings compare equal whatever order the directory
  // yields.
  for (const auto& e : fs::recursive_directory_iterator(folder)) out.push_back(fs::relative(e.path(), folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

// An AddOns folder set up inside a game's WTF folder: the game never loads it, and whatever would
// be written there lands among the game's settings.
struct UpdateIntoAnAddOnsFolderInsideWtf : Update {
  // This is the game's WTF folder; SetUp places the AddOns folder inside it.
  fs::path wtf = tmp / "wtf-home" / "_forever_" / "WTF";
  void SetUp() override {
    addons = wtf / "Interface" / "AddOns";
    Update::SetUp();
  }
};

TEST_F(UpdateIntoAnAddOnsFolderInsideWtf, WritesNothingThere) {
  write_file(addons / "DuvuredErovo" / "DuvuredErovo.toc", "## Version: 0.9.0\n");
  // A backup of the same guide taken from a game elsewhere, for the rollback.
  const fs::path elsewhere = tmp / "elsewhere" / "_forever_" / "Interface" / "AddOns";
  write_file(elsewhere / "DuvuredErovo" / "DuvuredErovo.toc", "## Version: 0.8.0\n");
  // make_backup copies the guide from the elsewhere folder into data/backups. It yields an
  // optional that is empty when there is nothing to back up, so both layers are checked.
  auto backup = install::make_backup(paths::InstallContext{elsewhere, data, [] { return paths::GameStatus{}; }, 5});
  ASSERT_TRUE(backup && *backup) << (backup ? "no backup" : backup.error().text);
  const auto before = everything_below(wtf);

  publish("1.0.0", zip_bytes(build_entries("1.0.0")));
  auto updated = update();
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().text,
            "file error: refusing to write inside a WTF folder: " + (addons / ".RevodizUriveZizivar-staging").string());
  EXPECT_EQ(everything_below(wtf), before);

  paths::InstallContext ctx{addons, data, [] { return paths::GameStatus{}; }, 5};
  // Restoring into the folder inside WTF is refused the same way, and the old 0.9.0 .toc stays.
  auto rolled = install::restore_backup(ctx, (*backup)->id);
  ASSERT_FALSE(rolled);
  EXPECT_NE(rolled.error().text.find("refusing to write inside a WTF folder: "), std::string::npos)
      << rolled.error().text;
  EXPECT_EQ(everything_below(wtf), before);
  EXPECT_EQ(installed_version(), "0.9.0");
}

}  // namespace
