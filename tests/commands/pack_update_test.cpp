/*
 * Tests the pack update and verify commands against a loopback release site. The site publishes a
 * manifest listing pack "maps" 2.0 and serves its zip at pack_url in 997-byte pieces. The
 * PackUpdate fixture collects every event the install sends through its sink and counts requests
 * for the archive, so tests can tell a fresh download from a reused one. Cases cover a first
 * install and the skip that follows, reuse of a kept download, bad downloads, a version mismatch,
 * replay of an unfinished journal, a running game, reinstall, verification and the busy lock.
 * Several tests also check that a failed run leaves the AddOns folder, staging and downloads as
 * they were.
 */
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/pack.h"
#include "fsx/fsx.h"
#include "pack/install.h"
#include "pack/journal.h"
#include "pack/pack_fixture.h"
#include "paths/game.h"
#include "swap/swap.h"

namespace {

namespace fs = std::filesystem;
using pack_testing::contents;
using pack_testing::PackTree;
using testing_support::write_file;

// The path the archive is served on. file_requests counts hits on exactly this path, not the
// manifest's.
constexpr char pack_url[] = "/manager/files/0-maps-2.0.zip";

struct Event {
  std::string name;
  nlohmann::json payload;
};

// A website publishing pack 2.0, an AddOns folder and the events the install sends.
struct PackUpdate : ::testing::Test {
  testing_support::LoopbackReleaseSite site;
  PackTree tree;
  std::string archive = pack_testing::pack_zip("2.0");
  std::vector<Event> events;
  // Payloads arrive as JSON text and are parsed here so that tests can compare single fields.
  commands::EventSink sink = [this](std::string_view name, std::string payload) {
    events.push_back({std::string(name), nlohmann::json::parse(payload)});
  };

  void publish(const std::string& served) {
    auto m = testing_support::manifest_json("3.0", "guide");
    m["packs"] = {testing_support::pack_json("2.0", archive)};
    site.publish_manifest(m.dump());
    testing_support::Route route;
    route.body = served;
    // A small piece size splits the body into many pieces, which gives the several progress events
    // the first test expects.
    route.piece_size = 997;
    site.set_route(pack_url, route);
  }
  // Every test starts with the correct archive published. Tests that need another body reset the
  // route or republish.
  void SetUp() override { publish(archive); }

  std::expected<Json, Error> run_in(PackTree& t, pack::Reinstall reinstall) {
    // The reinstall choice and the tree's context are the only things that vary. The site and the
    // sink are shared, so events and request counts build up across runs until a test clears or
    // snapshots them.
    return commands::run_pack_update_with(t.ctx(), "maps", reinstall, site.site(), sink);
  }
  std::expected<Json, Error> run() { return run_in(tree, pack::Reinstall::no); }
  std::expected<Json, Error> verify_in(PackTree& t) { return commands::verify_pack_with(t.ctx(), "maps", site.site()); }
  std::expected<Json, Error> verify() { return verify_in(tree); }

  int file_requests() const {
    int n = 0;
    // The bool adds as 0 or 1, so only requests for the archive are counted.
    for (const auto& r : site.requests()) n += r.path == pack_url;
    return n;
  }
  static std::vector<std::string> downloads_in(const PackTree& t) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing downloads folder sets ec and ends the loop with no names instead of throwing.
    for (fs::directory_iterator it(t.data / "downloads", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    // Sorted so that comparisons do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> downloads() const { return downloads_in(tree); }
};

// The first step is a format pattern. steps_for fills in the archive's byte count.
const std::vector<std::string> install_steps = {
    "Download matches the manifest ({} bytes, SHA-256 ok).", "Unpacked 4 files; .toc version and Lua syntax ok.",
    "Installed 4 files and verified every one by hash."};

std::vector<std::string> steps_for(std::size_t size) {
  auto steps = install_steps;
  // fmt::runtime is needed because the pattern is not a compile-time string.
  steps[0] = fmt::format(fmt::runtime(steps[0]), size);
  return steps;
}

TEST_F(PackUpdate, FirstInstallReportsProgressAndLeavesNothingBehind) {
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ((*result)["skipped"], false);
  const auto& report = (*result)["report"];
  EXPECT_EQ(report["id"], "maps");
  EXPECT_EQ(report["version"], "2.0");
  EXPECT_TRUE(report["previous"].is_null());
  EXPECT_EQ(report["files"], 4);
  EXPECT_EQ(report["steps"].get<std::vector<std::string>>(), steps_for(archive.size()));

  // Download events with strictly rising percentages, the last at the whole size, then one
  // install event.
  ASSERT_GE(events.size(), 3u);
  std::uint64_t last_percent = 0;
  // The loop stops before the last event, which is the install event. Percent uses integer
  // division; for example, done 500 of total 2000 gives 25. Each percent after the first must rise
  // above the one before.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].name, "pack-progress");
    EXPECT_EQ(events[i].payload["phase"], "download");
    EXPECT_EQ(events[i].payload["total"], archive.size());
    const std::uint64_t percent = events[i].payload["done"].get<std::uint64_t>() * 100 / archive.size();
    if (i > 0) {
      EXPECT_GT(percent, last_percent);
    }
    last_percent = percent;
  }
  // The second-to-last event is the final download event, and it reaches the whole size.
  EXPECT_EQ(events[events.size() - 2].payload["done"], archive.size());
  // The install event carries zero for both done and total.
  EXPECT_EQ(events.back().payload, (nlohmann::json{{"id", "maps"}, {"phase", "install"}, {"done", 0}, {"total", 0}}));

  EXPECT_EQ(contents(tree.folder), pack_testing::pack_files("2.0"));
  auto receipt = pack::read_receipt(tree.data, "maps");
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(receipt->version, "2.0");
  EXPECT_EQ(receipt->zip_sha256, testing_support::sha256_hex(archive));
  EXPECT_EQ(receipt->files, 4u);
  // After success, no zip, staging folder or journal is left.
  EXPECT_TRUE(downloads().empty());
  EXPECT_FALSE(fs::exists(swap::staging_root(tree.addons)));
  EXPECT_FALSE(fs::exists(tree.data / "pack-journal.json"));

  // Now current: answered at once, nothing downloaded, no event.
  events.clear();
  // The receipt now matches the site, so this run is answered from the recorded state.
  auto again = run();
  ASSERT_TRUE(again.has_value()) << again.error().text;
  EXPECT_EQ((*again)["skipped"], true);
  EXPECT_EQ((*again)["report"]["previous"], "2.0");
  EXPECT_EQ((*again)["report"]["files"], 0);
  EXPECT_EQ((*again)["report"]["steps"],
            nlohmann::json::array({"Map art 2.0 is already installed and matches the website. Nothing was downloaded."}));
  EXPECT_TRUE(events.empty());
  // Still one archive request in total, which shows that only the first run downloaded.
  EXPECT_EQ(file_requests(), 1);
}

TEST_F(PackUpdate, ReusesAMatchingDownloadAndCleansOlderOnes) {
  // A hand-installed 1.0 folder with no receipt. Its .toc is what previous reports.
  pack_testing::write_pack_folder(tree.folder, "1.0");
  // A complete matching zip is kept, next to an older pack zip, a partial file, and a zip not
  // named for this pack.
  write_file(tree.data / "downloads" / "pack-maps-2.0.zip", archive);
  write_file(tree.data / "downloads" / "pack-maps-1.0.zip", "old");
  write_file(tree.data / "downloads" / "pack-maps-2.0.zip.part", "half");
  write_file(tree.data / "downloads" / "2.0.0.zip", "the guide's");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().text;
  // No archive request: the kept zip is used, so the only event sent is the install event.
  EXPECT_EQ(file_requests(), 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["phase"], "install");
  EXPECT_EQ((*result)["report"]["previous"], "1.0");  // the .toc's, with no record
  EXPECT_EQ((*result)["report"]["steps"].get<std::vector<std::string>>(), steps_for(archive.size()));
  EXPECT_EQ(contents(tree.folder), pack_testing::pack_files("2.0"));
  // Only the zip not named for this pack survives the cleanup.
  EXPECT_EQ(downloads(), std::vector<std::string>{"2.0.0.zip"});
}

TEST_F(PackUpdate, BadDownloadsFailAndChangeNothing) {
  struct Case {
    const char* name;
    std::string served;
    int status;
    std::string error;
    std::vector<std::string> left;  // in downloads afterwards
  };
  // The size as text, for the mismatch message of the short download.
  const std::string size = std::to_string(archive.size());
  const Case cases[] = {
      {"one byte longer", archive + "x", 200, "download is larger than the manifest says", {}},
      {"one byte shorter", archive.substr(0, archive.size() - 1), 200,
       fmt::format("the download does not match the manifest: size {} is not {}", archive.size() - 1, size), {}},
      {"not found", "", 404, "download failed (404 Not Found)", {}},
  };
  // This 1.0 folder must still be intact after each failing case.
  pack_testing::write_pack_folder(tree.folder, "1.0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::Route route;
    route.body = c.served;
    route.status = c.status;
    site.set_route(pack_url, route);
    auto result = run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, c.error);
    EXPECT_EQ(downloads(), c.left);
    EXPECT_EQ(contents(tree.folder), pack_testing::pack_files("1.0"));
    EXPECT_FALSE(fs::exists(swap::staging_root(tree.addons)));
  }
}

TEST_F(PackUpdate, ArchiveOfAnotherVersionIsRefusedBeforeTheSwap) {
  // The manifest entry below is built from this archive, so the refusal can only come from the
  // .toc version check.
  archive = pack_testing::pack_zip("2.1");  // its .toc says 2.1, the manifest will say 2.0
  auto m = testing_support::manifest_json("3.0", "guide");
  auto p = testing_support::pack_json("2.0", archive);
  m["packs"] = {p};
  site.publish_manifest(m.dump());
  // This replaces the route that SetUp published for the 2.0 archive.
  site.serve_file(pack_url, archive);
  pack_testing::write_pack_folder(tree.folder, "1.0");
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text,
            "the build failed a check: VivivadEzudu_Vodi.toc says Some(\"2.1\"), the manifest says 2.0");
  EXPECT_EQ(contents(tree.folder), pack_testing::pack_files("1.0"));
  // No entries may be left in staging, and no journal either, because the check comes before the
  // swap.
  EXPECT_EQ(pack_testing::entries_in(swap::staging_root(tree.addons)), 0u);
  EXPECT_FALSE(fs::exists(tree.data / "pack-journal.json"));
}

TEST_F(PackUpdate, UnfinishedJournalIsReplayedFirst) {
  // An earlier install that stopped with its new folder in place.
  const fs::path staging = swap::staging_root(tree.addons) / "pack-20261201-080000000";
  pack_testing::write_pack_folder(staging / "old" / "VivivadEzudu_Vodi", "1.0");
  // The live folder holds 1.5, the new folder that had already been moved in.
  pack_testing::write_pack_folder(tree.folder, "1.5");
  write_file(tree.data / "pack-journal.json",
             pack::pack_journal_text({"20261201-080000001", staging.string(), "VivivadEzudu_Vodi", true, true, false,
                                      pack::PackJournal::Moving::none}));
  // The replay puts 1.0 back before updating. That is why previous is 1.0 rather than 1.5, and why
  // a fourth step about the replay comes first.
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().text;
  auto steps = (*result)["report"]["steps"].get<std::vector<std::string>>();
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0], "A map art install from 20261201-080000001 did not finish; the previous folder was put back.");
  EXPECT_EQ((*result)["report"]["previous"], "1.0");
  EXPECT_EQ(contents(tree.folder), pack_testing::pack_files("2.0"));
  EXPECT_FALSE(fs::exists(swap::staging_root(tree.addons)));
}

TEST_F(PackUpdate, RunningGameStopsFirst) {
  // The game reads as running from the first probe on, so the run must fail before it makes any
  // site request.
  tree.running_from_call = 1;
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "World of Warcraft is running (Wow.exe). Nothing was changed.");
  // Not even the manifest is fetched.
  EXPECT_TRUE(site.requests().empty());
}

// A reinstall passes over only the "already current" answer, so that a file rewritten in place
// with bytes of the same length (which the state test cannot see) can be repaired. Each case runs
// in two fresh AddOns folders, without and with the reinstall.
TEST_F(PackUpdate, ReinstallInstallsACurrentPackAgainAndChangesNothingElse) {
  enum class Answer { skipped, installed, game_running };
  struct Case {
    const char* name;
    std::function<void(PackTree&)> before;
    Answer without, with;
    std::optional<std::string> previous;  // in every answer that is not a refusal
  };
  // The length of Maps.lua in the published pack, used to overwrite it with the same number of
  // bytes.
  const std::size_t lua_size = pack_testing::pack_files("2.0").at("Maps.lua").size();
  // The setup install always runs without reinstall. Its ASSERT returns only from the lambda.
  auto install = [this](PackTree& t) { ASSERT_TRUE(run_in(t, pack::Reinstall::no).has_value()); };
  auto change_in_place = [&](PackTree& t) {
    install(t);
    write_file(t.folder / "Maps.lua", std::string(lua_size, '-'));
  };
  const Case cases[] = {
      {"current, a file changed in place", change_in_place, Answer::skipped, Answer::installed, "2.0"},
      {"current, a file changed in place, its download kept",
       [&](PackTree& t) {
         change_in_place(t);
         write_file(t.data / "downloads" / "pack-maps-2.0.zip", archive);
       },
       Answer::skipped, Answer::installed, "2.0"},
      {"current and intact", install, Answer::skipped, Answer::installed, "2.0"},
      {"not installed", [](PackTree&) {}, Answer::installed, Answer::installed, std::nullopt},
      {"outdated, installed by hand", [](PackTree& t) { pack_testing::write_pack_folder(t.folder, "1.0"); },
       Answer::installed, Answer::installed, "1.0"},
      {"damaged by count",
       [&](PackTree& t) {
         install(t);
         fs::remove(t.folder / "art/Elwynn.tga");
       },
       Answer::installed, Answer::installed, "2.0"},
      {"current, a file changed in place, the game running",
       [&](PackTree& t) {
         change_in_place(t);
         // Probes made by the setup install are already counted, so the game reads as running only
         // from the next probe, inside the run under test.
         t.running_from_call = t.probe_calls + 1;
       },
       Answer::game_running, Answer::game_running, std::nullopt},
  };
  const auto published = pack_testing::pack_files("2.0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Index 0 holds the run without reinstall and index 1 the run with it, chosen by the bool
    // index below.
    std::expected<Json, Error> answers[2];
    for (const auto reinstall : {pack::Reinstall::no, pack::Reinstall::yes}) {
      SCOPED_TRACE(reinstall == pack::Reinstall::yes ? "reinstall" : "no reinstall");
      PackTree t;
      c.before(t);
      const auto folder_before = contents(t.folder);
      const auto downloads_before = downloads_in(t);
      // Snapshots taken before the run, because the site and its request log are shared by every
      // case and every run.
      const std::size_t requests_before = site.requests().size();
      const int file_requests_before = file_requests();
      events.clear();

      auto result = run_in(t, reinstall);
      // Archive requests made by this run alone.
      const int downloaded = file_requests() - file_requests_before;
      switch (reinstall == pack::Reinstall::yes ? c.with : c.without) {
        case Answer::skipped:
          ASSERT_TRUE(result.has_value()) << result.error().text;
          EXPECT_EQ((*result)["skipped"], true);
          EXPECT_EQ((*result)["report"]["steps"],
                    nlohmann::json::array({"Map art 2.0 is already installed and matches the website. Nothing was downloaded."}));
          EXPECT_EQ(contents(t.folder), folder_before);
          EXPECT_EQ(downloads_in(t), downloads_before);
          EXPECT_EQ(downloaded, 0);
          EXPECT_TRUE(events.empty());
          break;
        case Answer::installed: {
          ASSERT_TRUE(result.has_value()) << result.error().text;
          EXPECT_EQ((*result)["skipped"], false);
          EXPECT_EQ((*result)["report"]["files"], 4);
          EXPECT_EQ((*result)["report"]["steps"].get<std::vector<std::string>>(), steps_for(archive.size()));
          EXPECT_EQ(contents(t.folder), published);
          auto verified = verify_in(t);
          ASSERT_TRUE(verified.has_value()) << verified.error().text;
          EXPECT_EQ((*verified)["problems"], nlohmann::json::array());
          EXPECT_TRUE(downloads_in(t).empty());
          // A download happens only when no zip was kept; a kept matching zip is reused instead.
          EXPECT_EQ(downloaded, downloads_before.empty() ? 1 : 0);
          ASSERT_FALSE(events.empty());
          EXPECT_EQ(events.back().payload["phase"], "install");
          break;
        }
        case Answer::game_running:
          ASSERT_FALSE(result.has_value());
          EXPECT_EQ(result.error().text, "World of Warcraft is running (Wow.exe). Nothing was changed.");
          EXPECT_EQ(site.requests().size(), requests_before) << "the game check comes before the website";
          EXPECT_EQ(contents(t.folder), folder_before);
          break;
      }
      if (result) {
        const auto& previous = (*result)["report"]["previous"];
        // Compared as an optional, so a null previous matches a case that expects none.
        EXPECT_EQ(previous.is_null() ? std::nullopt : std::optional<std::string>(previous.get<std::string>()), c.previous);
      }
      answers[reinstall == pack::Reinstall::yes] = std::move(result);
    }
    // When both runs expect the same kind of answer, the answers must be identical. This shows
    // that reinstall changes nothing except the skip.
    if (c.without == c.with) {
      ASSERT_EQ(answers[0].has_value(), answers[1].has_value());
      if (answers[0]) {
        EXPECT_EQ(*answers[0], *answers[1]);
      } else {
        EXPECT_EQ(answers[0].error().text, answers[1].error().text);
      }
    }
  }
}

TEST_F(PackUpdate, VerifyListsEveryDifference) {
  ASSERT_TRUE(run().has_value());
  auto clean = verify();
  ASSERT_TRUE(clean.has_value()) << clean.error().text;
  // The whole text is compared, so the key set and the empty problems array are pinned along with
  // the values.
  EXPECT_EQ(clean->dump(), R"({"files":4,"id":"maps","problems":[],"version":"2.0"})");

  // Same length, so the quick state test cannot see it.
  write_file(tree.folder / "Maps.lua", std::string(pack_testing::pack_files("2.0").at("Maps.lua").size(), '-'));
  // The problems are expected in this order: changed, then missing, then extra.
  fs::remove(tree.folder / "art/Durotar.tga");
  write_file(tree.folder / "art/Aaa.tga", "extra");
  auto damaged = verify();
  ASSERT_TRUE(damaged.has_value()) << damaged.error().text;
  // files is the count from the record, so it stays 4 despite the damage.
  EXPECT_EQ((*damaged)["files"], 4);
  EXPECT_EQ((*damaged)["problems"],
            nlohmann::json::array({"changed: Maps.lua", "missing: art/Durotar.tga", "extra file: art/Aaa.tga"}));
}

TEST_F(PackUpdate, VerifyNeedsTheRecordAndTheFolder) {
  // A hand-written 2.0 folder has no receipt, so there is nothing to check it against.
  pack_testing::write_pack_folder(tree.folder, "2.0");
  auto no_record = verify();
  ASSERT_FALSE(no_record.has_value());
  EXPECT_EQ(no_record.error().text, "this pack was not installed by the Manager, so there is nothing to verify against");

  fs::remove_all(tree.folder);
  // The install creates a receipt, and then the folder is removed to test the missing-folder
  // refusal.
  ASSERT_TRUE(run().has_value());
  fs::remove_all(tree.folder);
  auto no_folder = verify();
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().text, "VivivadEzudu_Vodi is not installed");
}

TEST(PackState, JsonShape) {
  // Only states that carry data get a detail object; Current and NotInstalled have just the state
  // name.
  EXPECT_EQ(commands::pack_state_json(pack::Current{}).dump(), R"({"state":"Current"})");
  EXPECT_EQ(commands::pack_state_json(pack::Outdated{"0.9"}).dump(), R"({"detail":{"installed":"0.9"},"state":"Outdated"})");
  EXPECT_EQ(commands::pack_state_json(pack::Damaged{"r"}).dump(), R"({"detail":{"reason":"r"},"state":"Damaged"})");
  EXPECT_EQ(commands::pack_state_json(pack::NotInstalled{}).dump(), R"({"state":"NotInstalled"})");
}

TEST(PackUpdateBody, TakesTheLockFirst) {
  // Holding the busy lock here makes the update refuse at once, even with an empty site and sink.
  auto guard = paths::busy_lock().try_take();
  ASSERT_TRUE(guard.has_value());
  auto result = commands::run_pack_update_body("maps", pack::Reinstall::no, net::ReleaseSite{}, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "an update is already running");
}

}  // namespace
