/*
 * Tests the version comparison and the check_latest command body against the fixture's data
 * folder, AddOns folder and site. Each test publishes a release through the site, then shapes the
 * AddOns folder and the program's pack receipt, and reads the JSON the body returns. Together the
 * cases pin how the installed guide version comes from its toc, how a pack's state and managed
 * flag come from its toc and receipt, which packs the answer lists, and the error text when
 * nothing is published.
 */
#include <gtest/gtest.h>

#include "commands/check_latest.h"
#include "fsx/fsx.h"
#include "pack/pack.h"
#include "update_fixture.h"
#include "util/json_write.h"

namespace {

namespace fs = std::filesystem;
using testing_support::write_file;
using update_testing::build_entries;
using update_testing::zip_bytes;

// The fourth case tells numeric order from text order: compared as text, "1.9.0" would sort above
// "1.10.0". No installed version always counts as older, and a plain release ranks above its
// "-rc1" candidate.
TEST(IsNewer, ComparesVersionsByTheirNumbers) {
  struct Case {
    const char* name;
    std::optional<std::string> installed;
    const char* published;
    bool newer;
  };
  const Case cases[] = {
      {"nothing_installed", std::nullopt, "1.0.0", true},
      {"same", "1.2.0", "1.2.0", false},
      {"installed_higher", "1.10.0", "1.9.0", false},
      {"published_higher", "1.9.0", "1.10.0", true},
      {"release_over_candidate", "1.0.0-rc1", "1.0.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The published version comes first and the installed one second, the reverse of the Case
    // fields.
    EXPECT_EQ(commands::is_newer(c.published, c.installed), c.newer);
  }
}

// The pack archive's text is 10 bytes, which is the "size":10 in the expected answers and the
// input of the receipt's sha256 below.
struct CheckLatest : update_testing::UpdateFixture {
  std::string pack_archive = "pack bytes";

  // Publishes 2.0.0 with a usable "maps" pack and one of another id, which no check lets through.
  void publish_with_packs() {
    auto m = testing_support::manifest_json("2.0.0", zip_bytes(build_entries("2.0.0")));
    auto other = testing_support::pack_json("3", pack_archive);
    other["id"] = "sounds";
    // Both entries carry the same version and archive and differ only in id, so "sounds" is left
    // out of the answer for its id alone.
    m["packs"] = nlohmann::ordered_json::array({testing_support::pack_json("3", pack_archive), other});
    site.publish_manifest(m.dump());
  }
};

// The settings are saved with no AddOns path, so the body finds no guide and no pack folder:
// installed is null, newer is true, and "maps" is NotInstalled and not managed.
TEST_F(CheckLatest, WithoutAnAddOnsFolderEverythingIsNewAndNotInstalled) {
  auto s = settings::load_settings(data);
  s.addons_path.reset();
  ASSERT_TRUE(settings::save_settings(data, s));
  publish_with_packs();

  auto result = commands::check_latest_body(site.site());
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ((*result)["installed"], nullptr);
  EXPECT_EQ((*result)["newer"], true);
  // The compact text gives the keys in byte order (id, managed, name, notes, size, state,
  // version), and "sounds" is missing from this list.
  EXPECT_EQ(jsonw::compact((*result)["packs"]),
            R"([{"id":"maps","managed":false,"name":"Map art","notes":"","size":10,"state":{"state":"NotInstalled"},)"
            R"("version":"3"}])");
  // The manifest lists every pack it carries, usable or not.
  const Json& listed = (*result)["manifest"]["packs"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1]["id"], "sounds");
  // The first pack carries managerMin as an explicit null, not as a missing key.
  EXPECT_EQ(listed[0]["managerMin"], nullptr);
  EXPECT_TRUE(jsonw::compact(*result).starts_with(R"({"installed":null,"manifest":{"channel":"stable","date":)"));
}

TEST_F(CheckLatest, ReportsTheInstalledGuideAndAHandInstalledPack) {
  struct Case {
    const char* name;
    const char* guide_toc;
    const char* pack_toc;  // nullptr: no pack folder
    Json installed;
    bool newer;
    std::string state;
  };
  // Case 1: 1.9.0 is below 2.0.0, so newer, and no folder gives NotInstalled. Case 2: pack toc
  // version 2 against the published 3 gives Outdated with installed "2". Case 3: a toc with no
  // version gives installed null and newer true, and a pack folder with no version is Outdated
  // with a fixed text.
  const Case cases[] = {
      {"older_guide_no_pack", "## Version: 1.9.0\n", nullptr, "1.9.0", true, R"({"state":"NotInstalled"})"},
      {"same_guide_pack_with_version", "## Version: 2.0.0\n", "## Version: 2\n", "2.0.0", false,
       R"({"detail":{"installed":"2"},"state":"Outdated"})"},
      {"guide_without_version", "## Title: Guide\n", "## Title: Maps\n", nullptr, true,
       R"({"detail":{"installed":"not installed by the Manager"},"state":"Outdated"})"},
  };
  publish_with_packs();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(addons / "DuvuredErovo/DuvuredErovo.toc", c.guide_toc);
    // The folder is removed on every pass, so a pack written by one case never shows in the next.
    fs::remove_all(addons / "VivivadEzudu_Vodi");
    if (c.pack_toc) write_file(addons / "VivivadEzudu_Vodi/VivivadEzudu_Vodi.toc", c.pack_toc);

    auto result = commands::check_latest_body(site.site());
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ((*result)["installed"], c.installed);
    EXPECT_EQ((*result)["newer"], c.newer);
    EXPECT_EQ(jsonw::compact((*result)["packs"][0]["state"]), c.state);
    // No case writes a receipt, so a pack folder alone never makes the pack managed.
    EXPECT_EQ((*result)["packs"][0]["managed"], false);
  }
}

// A receipt for "maps" at version 3, holding the archive's sha256 and the toc's size, is written
// atomically beside a toc of the same version. The pack then reads as managed and Current.
TEST_F(CheckLatest, APackWithTheProgramsOwnRecordIsManaged) {
  publish_with_packs();
  const std::string toc = "## Version: 3\n";
  write_file(addons / "VivivadEzudu_Vodi/VivivadEzudu_Vodi.toc", toc);
  pack::Receipt receipt{"maps", "3", fsx::sha256_hex(pack_archive), "2026-12-01T10:00:00+00:00", 1, toc.size(), {}};
  ASSERT_TRUE(fsx::write_atomic(pack::receipt_path(data, "maps"), pack::write_receipt(receipt)));

  auto result = commands::check_latest_body(site.site());
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ((*result)["packs"][0]["managed"], true);
  EXPECT_EQ(jsonw::compact((*result)["packs"][0]["state"]), R"({"state":"Current"})");
}

// A release published with no pack list gives a manifest without a "packs" key and an empty packs
// array. Its interface number and file URL still come through.
TEST_F(CheckLatest, AnEmptyPackListLeavesOutTheManifestsPacks) {
  publish("2.0.0", zip_bytes(build_entries("2.0.0")));
  auto result = commands::check_latest_body(site.site());
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_FALSE((*result)["manifest"].contains("packs"));
  EXPECT_EQ((*result)["packs"], Json::array());
  EXPECT_EQ((*result)["manifest"]["interface"], 110005);
  EXPECT_EQ((*result)["manifest"]["file"]["url"], "/manager/files/2.0.0.zip");
}

// Nothing is published, so the manifest request gets a 404, and the error text carries that
// status.
TEST_F(CheckLatest, OnlyTheManifestFetchFails) {
  auto result = commands::check_latest_body(site.site());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "the website has no release yet (404 Not Found)");
}

}  // namespace
