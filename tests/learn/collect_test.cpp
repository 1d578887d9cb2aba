/*
 * Tests collect_own_names and collect_learn, which read the learning files saved under each
 * account folder found by going up from the add-ons folder. It also bounds the peak memory of
 * learn_preview_text and share_learning_data when a file holds one huge invalid string. Game
 * builds a temporary tree with an add-ons folder and an account folder. Its database member copies
 * a fixture into an account's SavedVariables, and folder makes bare folders that stand for realms
 * and characters. The fixed time point evening makes the payload's day known in advance.
 */
#include "learn/collect.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <variant>

#include <gtest/gtest.h>

#include "learn/preview.h"
#include "learn/share.h"
#include "support/child_peak.h"
#include "support/release_site.h"
#include "support/temp_dir.h"

namespace learn {
namespace {

namespace ts = testing_support;
using namespace std::chrono_literals;

// addons and account are derived from tmp, so tmp must stay the first member to be initialised.
struct Game {
  ts::TempDir tmp;
  fs::path addons = tmp / "World of Warcraft/_retail_/Interface/AddOns";
  fs::path account = tmp / "World of Warcraft/_retail_/WTF/Account";

  Game() { fs::create_directories(addons); }
  void database(const std::string& account_name, const char* fixture) {
    fs::create_directories(account / account_name / "SavedVariables");
    fs::copy_file(ts::fixture(std::string("learn/") + fixture),
                  account / account_name / "SavedVariables/DuvuredErovo.lua");
  }
  void folder(const std::string& relative) { fs::create_directories(account / relative); }
};

// 2026-12-14T23:30:00Z
const timefmt::TimePoint evening = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 23h + 30min;

// The tree holds things that must not count: a SavedVariables folder under a realm, a name with
// blanks around it, a folder standing where the database file belongs, a plain file, and a symlink
// to another account.
TEST(Collect, ReadsEveryAccountInNameOrderWithItsOwnNames) {
  Game g;
  g.database("BETA", "beta.lua");
  g.database("ALPHA", "alpha.lua");
  g.folder("ALPHA/Argent Dawn/Bob");
  g.folder("ALPHA/Argent Dawn/SavedVariables");
  g.folder("ALPHA/Argent Dawn/ x ");
  g.folder("BETA/Stormrage/BOB");
  g.folder("BETA/Stormrage/Éowyn");
  g.folder("GAMMA/SavedVariables/DuvuredErovo.lua");  // a folder where the file belongs
  ts::write_file(g.account / "notes.txt", "not an account");
  fs::create_directory_symlink(g.account / "BETA", g.account / "LINKED");
  ts::write_file(g.addons / "DuvuredErovo/DuvuredErovo.toc", "## Interface: 110000\n## Version: 2.0.0\n");

  // Character names are lower-cased into a set, so "Bob" and "BOB" give one entry. Realm folders
  // count as account names, and so do GAMMA and the LINKED symlink. The file and the name " x "
  // add nothing.
  EXPECT_EQ(collect_own_names(g.account).character_names, (std::set<std::string>{"bob", "éowyn"}));
  EXPECT_EQ(collect_own_names(g.account).account_names,
            (std::set<std::string>{"alpha", "argent dawn", "beta", "gamma", "linked", "stormrage"}));

  // Accounts are read in name order, so ALPHA's quest comes first and BETA's second. The add-on
  // version comes from the Version line of the .toc written above.
  const auto p = collect_learn(g.addons, "0123456789abcdef0123456789abcdef", evening);
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_EQ(p->day, "2026-12-14");
  EXPECT_EQ(p->addon_version, "2.0.0");
  ASSERT_EQ(p->quests.size(), 2u);
  EXPECT_EQ(p->quests[0].title, "Welcome");
  // $N is the placeholder that stands in the text where an own character name was.
  EXPECT_EQ(p->quests[0].description, "Hello $N, the camp is east.");
  ASSERT_EQ(p->quests[0].objectives.size(), 1u);
  EXPECT_EQ(p->quests[0].objectives[0].text, "Kobolds slain");
  EXPECT_EQ(p->quests[1].title, "From the second account");
  EXPECT_EQ(p->quests[1].giver, std::nullopt);
  ASSERT_EQ(p->services.size(), 1u);
  ASSERT_EQ(p->loot.size(), 1u);
  ASSERT_EQ(p->items.size(), 1u);
}

// A missing account folder, and then a WTF folder with nothing in it, both count as a success with
// an empty payload and no add-on version, not as a failure.
TEST(Collect, MissingFoldersGiveAnEmptyPayload) {
  Game g;
  auto p = collect_learn(g.addons, "id", evening);
  ASSERT_TRUE(p);
  EXPECT_TRUE(is_empty(*p));
  EXPECT_EQ(p->addon_version, "");
  fs::create_directories(g.account.parent_path());
  p = collect_learn(g.addons, "id", evening);
  ASSERT_TRUE(p);
  EXPECT_TRUE(is_empty(*p));
}

TEST(Collect, ShortAddOnsPathHasNoWtf) {
  // A bare "AddOns" path has no parents from which to reach WTF, so this call fails with this
  // exact text. In the test above, a missing WTF under a full tree only gives an empty payload.
  const auto p = collect_learn("AddOns", "id", evening);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().text, "cannot find WTF");
}

// A learning file holding one long string of bytes that are no UTF-8, each read as U+FFFD (three
// bytes): the preview and the share hold the file's bytes and the converted text once, and no copy
// of either beside them, wherever the string stands. A small quest beside it is shared as usual.
// Resident memory under a sanitizer is not the program's, so this runs in the plain build only.
TEST(Collect, ALongStringIsHeldOnceNoSanitize) {
  constexpr std::int64_t mib = 1 << 20;
  // Each of the 32 MiB of 0xFF bytes is invalid UTF-8 and becomes a three-byte U+FFFD, so the
  // converted text is 96 MiB.
  const std::string invalid(32 * mib, '\xFF');
  const std::string quest = "[7]={title=\"Welcome\",accept={map=1,x=1,y=1}}";
  struct Case {
    const char* name;
    std::string text;
  };
  // The huge string sits in each place a text can be read from. Every case also holds quest 7,
  // which must still reach the preview and the share.
  const std::vector<Case> cases = {
      {"another variable", "Other = \"" + invalid + "\"\nDuvuredErovoLearnDB = {quests={" + quest + "}}"},
      {"a quest title", "DuvuredErovoLearnDB = {quests={" + quest + ",[8]={title=\"" + invalid + "\"}}}"},
      {"a quest description",
       "DuvuredErovoLearnDB = {quests={" + quest + ",[8]={accept={map=1,x=1,y=1},description=\"" + invalid + "\"}}}"},
      {"an objective",
       "DuvuredErovoLearnDB = {quests={" + quest + ",[8]={accept={map=1,x=1,y=1},objectives={{text=\"" + invalid +
           "\"}}}}}"},
      {"an item name", "DuvuredErovoLearnDB = {quests={" + quest + "},world={names={[1]=\"" + invalid + "\"}}}"},
  };
  testing_support::LoopbackReleaseSite site;
  // The site answers the share with 200, so the share runs to the end and returns Sent.
  site.set_route("/manager/learn", {.status = 200});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game g;
    const fs::path file = g.account / "ACC/SavedVariables/DuvuredErovo.lua";
    fs::create_directories(file.parent_path());
    testing_support::write_file(file, c.text);
    settings::Settings s;
    s.addons_path = g.addons.string();
    s.install_id = "0123456789abcdef0123456789abcdef";
    s.learn_share = true;
    s.consent_text_version = 1;
    const auto size = static_cast<std::int64_t>(c.text.size());
    const auto converted = static_cast<std::int64_t>(invalid.size()) * 3;
    // The file's bytes and the converted text, a tenth more, and the child's first use of the
    // code and of a connection.
    const std::int64_t bound = (size + converted) * 11 / 10 + 4 * mib;

    // The work runs in a child whose peak growth is measured. The child leaves with _exit(1),
    // which skips exit handlers and static destructors, when the preview fails or lacks "Welcome".
    // A negative result stands for that failure or for a measurement that could not be taken.
    const std::int64_t preview = testing_support::child_peak_growth([&] {
      const auto text = learn_preview_text(s);
      if (!text || text->find("\"Welcome\"") == std::string::npos) _exit(1);
    });
    ASSERT_GE(preview, 0) << "the preview failed or the memory could not be measured";
    EXPECT_LE(preview, bound) << "preview: " << preview / mib << " MiB for a file of " << size / mib << " MiB";

    const std::int64_t share = testing_support::child_peak_growth([&] {
      const auto outcome = share_learning_data(s, g.addons, site.site());
      if (!std::holds_alternative<Sent>(outcome) || std::get<Sent>(outcome).status != 200) _exit(1);
    });
    ASSERT_GE(share, 0) << "the share failed or the memory could not be measured";
    EXPECT_LE(share, bound) << "share: " << share / mib << " MiB for a file of " << size / mib << " MiB";
  }
}

}  // namespace
}  // namespace learn
