/*
 * Tests learn_preview, which returns the scrubbed learning document as one JSON string without
 * sending it. PreviewHome points HOME, XDG_DATA_HOME and WINEPREFIX into a temporary folder, so
 * only the settings the test writes decide where the AddOns folder is. The first test walks
 * through a missing AddOns folder, a folder with no WTF above it, and real learning data. The
 * second feeds names hidden by codes, control bytes, folding, reversed text and combining strokes,
 * and checks that none of them reach the document.
 */
#include <gtest/gtest.h>

#include "call.h"
#include "paths/paths.h"
#include "support/temp_dir.h"
#include "util/json_write.h"

namespace {

using commands_test::call;
using testing_support::EnvGuard;
using testing_support::write_file;
namespace fs = std::filesystem;

// A home with a game folder whose WTF folder holds account ALPHA with the character Bob; the
// tests write the guide's SavedVariables and the settings.
struct PreviewHome {
  testing_support::TempDir tmp;
  EnvGuard data_home{"XDG_DATA_HOME", tmp.path().c_str()};
  EnvGuard home{"HOME", tmp.path().c_str()};
  // The prefix folder is never created, so no fixed install location under it can be found.
  EnvGuard prefix{"WINEPREFIX", (tmp / "no-wine").c_str()};
  fs::path game = tmp / "World of Warcraft/_retail_";
  fs::path addons = game / "Interface/AddOns";

  PreviewHome() {
    fs::create_directories(addons);
    // This character folder is what makes Bob an own name, which the first test expects replaced
    // by $N in a description.
    fs::create_directories(game / "WTF/Account/ALPHA/Argent Dawn/Bob");
  }
};

TEST(LearnPreview, ShowsTheScrubbedDocumentWithoutSendingIt) {
  PreviewHome h;
  const fs::path& game = h.game;
  const fs::path& addons = h.addons;
  write_file(game / "WTF/Account/ALPHA/SavedVariables/DuvuredErovo.lua",
             "DuvuredErovoLearnDB = { quests = { [1] = { title = 'Welcome', description = 'Hello Bob.' } } }");

  struct Case {
    const char* name;
    std::optional<std::string> addons_path;
    bool resolved;
    std::string text;
  };
  // The cases run in order against the same home. Each one rewrites the whole settings file, so an
  // addonsPath left by an earlier case does not carry over.
  const Case cases[] = {
      {"no_addons_folder", std::nullopt, false, "AddOns folder not found. Choose it on the Install tab."},
      {"no_wtf_above", "/tmp", false, "cannot find WTF"},
      {"learning_data", addons.string(), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The installId is fixed so that the document's installId can be compared exactly.
    OrderedJson stored{{"installId", "0123456789abcdef0123456789abcdef"}};
    // Without addonsPath, the command has only the fixed locations to try, and none exist here.
    if (c.addons_path) stored["addonsPath"] = *c.addons_path;
    write_file(paths::data_dir() / "settings.json", stored.dump());
    const auto out = call("learn_preview", "{}");
    EXPECT_EQ(out.resolved, c.resolved);
    if (!c.resolved) {
      EXPECT_EQ(out.text, c.text);
      continue;
    }
    // The answer is the document's pretty text as one JSON string.
    const std::string text = Json::parse(out.text).get<std::string>();
    // Pretty printing with a two-space indent, and schema as the first key, are both pinned by
    // this prefix.
    EXPECT_TRUE(text.starts_with("{\n  \"schema\": 1,\n")) << text;
    const Json doc = Json::parse(text);
    EXPECT_EQ(doc["installId"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(doc["quests"][0]["title"], "Welcome");
    // The own name in the description is rewritten to $N rather than removed.
    EXPECT_EQ(doc["quests"][0]["description"], "Hello $N.");
  }
}

// Codes, control characters, folded letters, text shown in reverse order (U+202E ... U+202C,
// U+2067 ... U+2069) and combining strokes (U+0336) over every letter hide nothing from the
// preview, and an objective's kind is no way out for an own name.
TEST(LearnPreview, ShowsNothingThatCodesOrFoldingHid) {
  PreviewHome h;
  const fs::path& game = h.game;
  const fs::path& addons = h.addons;
  // Of all the world names, only entry 7 is expected to come through, as the single item.
  write_file(game / "WTF/Account/ALPHA/SavedVariables/DuvuredErovo.lua",
             R"lua(DuvuredErovoLearnDB = {
  quests = { [1] = { title = "Welcome", description = "Hello B\204\182o\204\182b\204\182",
                     objectives = { { text = "Slay", kind = "Bob" } } } },
  world = { names = {
    [1] = "john\1@example.com", [2] = "ht|rtp://evil.com", [3] = "Name#|r1234",
    [4] = "|Hpl|rayer:Other-Realm|h[Other]|h", [5] = "Bo\226\128\139b", [6] = "jöhn@exämple.com",
    [7] = "Sword",
    [8] = "Mail \226\128\174moc.elpmaxe@nhoj\226\128\172", [9] = "See \226\128\174moc.elpmaxe.www\226\128\172",
    [10] = "\226\128\174AHPLA\226\128\172", [11] = "\226\129\167nwaD tnegrA\226\129\169",
    [12] = "A\204\182L\204\182P\204\182H\204\182A\204\182", [13] = "B\204\182o\204\182b\204\182",
  } },
})lua");
  // Both keys are written in one ordered object so that the settings have an install id and the
  // real AddOns folder.
  write_file(paths::data_dir() / "settings.json",
             OrderedJson{{"installId", "0123456789abcdef0123456789abcdef"}, {"addonsPath", addons.string()}}.dump());

  const auto out = call("learn_preview", "{}");
  ASSERT_TRUE(out.resolved) << out.text;
  const Json doc = Json::parse(Json::parse(out.text).get<std::string>());
  EXPECT_EQ(doc["items"], Json::parse(R"([{"id": 7, "name": "Sword"}])"));
  // The objective's kind held the own name, so that key is dropped while its text stays.
  EXPECT_EQ(doc["quests"][0]["objectives"], Json::parse(R"([{"text": "Slay"}])"));
  EXPECT_EQ(doc["quests"][0]["title"], "Welcome");
  // The description whose own name carries combining strokes is dropped whole, not rewritten to
  // $N.
  EXPECT_FALSE(doc["quests"][0].contains("description"));
}

}  // namespace
