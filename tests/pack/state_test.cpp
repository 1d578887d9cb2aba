/*
 * Tests pack bookkeeping: the receipt recorded for an installed pack (its compact text, what
 * reading accepts, where the file lives), tree_of's listing of every file with size and digest,
 * and pack_state's choice between current, outdated, damaged and not installed from the folder,
 * its .toc and the receipt. install_recorded sets up the baseline that each pack_state case
 * changes: a 1.0 folder plus a receipt built from tree_of of that same folder.
 */
#include <functional>

#include <gtest/gtest.h>

#include "fsx/fsx.h"
#include "pack/pack.h"
#include "pack_fixture.h"

namespace {

namespace fs = std::filesystem;
using pack_testing::PackTree;
using testing_support::write_file;

// A well-formed 64-character hex digest that differs from the test archive's, used to make the
// receipt name another archive.
constexpr char digest_a[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

TEST(Receipt, WrittenCompactInFieldOrderAndReadBack) {
  // The tree is given out of order; the written text lists it sorted, a.lua before b/c.tga.
  pack::Receipt r{"maps", "1.0", digest_a, "2026-12-14T10:00:00+01:00", 2, 7,
                  {{"b/c.tga", {4, "cc"}}, {"a.lua", {3, "aa"}}}};
  const std::string text = pack::write_receipt(r);
  // No white space anywhere, fields in struct order, each tree entry as an object with size and
  // sha256.
  EXPECT_EQ(text,
            R"({"id":"maps","version":"1.0","zip_sha256":")" + std::string(digest_a) +
                R"(","installed":"2026-12-14T10:00:00+01:00","files":2,"bytes":7,)"
                R"("tree":{"a.lua":{"size":3,"sha256":"aa"},"b/c.tga":{"size":4,"sha256":"cc"}}})");
  auto back = pack::parse_receipt(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->tree, r.tree);
  EXPECT_EQ(back->bytes, 7u);
  EXPECT_EQ(back->installed, r.installed);
}

TEST(Receipt, ReadingRules) {
  struct Case {
    const char* name;
    const char* text;
    bool valid;
  };
  // Reading accepts any key order, extra keys, array forms for the receipt and for tree entries,
  // and trailing white space; it refuses a trailing comma, a repeated key at either level,
  // negative or fractional counts, a missing tree, an entry without a digest, a tree given as a
  // list, text after the value, and empty text.
  const Case cases[] = {
      {"any key order, other keys ignored",
       R"({"tree":{},"bytes":0,"files":0,"extra":[1],"installed":"t","zip_sha256":"z","version":"1","id":"maps"})", true},
      {"array forms", R"(["maps","1","z","t",1,3,{"a.lua":[3,"aa"]}])", true},
      {"white space after", "{\"id\":\"maps\",\"version\":\"1\",\"zip_sha256\":\"z\",\"installed\":\"t\",\"files\":0,"
                            "\"bytes\":0,\"tree\":{}} \n",
       true},
      {"trailing comma", R"({"id":"maps","version":"1","zip_sha256":"z","installed":"t","files":0,"bytes":0,"tree":{},})",
       false},
      {"duplicate key", R"({"id":"maps","id":"maps","version":"1","zip_sha256":"z","installed":"t","files":0,"bytes":0,"tree":{}})",
       false},
      {"negative files", R"({"id":"maps","version":"1","zip_sha256":"z","installed":"t","files":-1,"bytes":0,"tree":{}})",
       false},
      {"fractional bytes", R"({"id":"maps","version":"1","zip_sha256":"z","installed":"t","files":0,"bytes":1.0,"tree":{}})",
       false},
      {"missing tree", R"({"id":"maps","version":"1","zip_sha256":"z","installed":"t","files":0,"bytes":0})", false},
      {"entry without digest", R"({"id":"maps","version":"1","zip_sha256":"z","installed":"t","files":1,"bytes":1,"tree":{"a":{"size":1}}})",
       false},
      {"entry key twice",
       R"({"id":"maps","version":"1","zip_sha256":"z","installed":"t","files":1,"bytes":1,"tree":{"a":{"size":1,"size":1,"sha256":"x"}}})",
       false},
      {"tree as a list", R"({"id":"maps","version":"1","zip_sha256":"z","installed":"t","files":0,"bytes":0,"tree":[]})", false},
      {"text after", R"({"id":"maps","version":"1","zip_sha256":"z","installed":"t","files":0,"bytes":0,"tree":{}} x)", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pack::parse_receipt(c.text).has_value(), c.valid);
  }
  // A path given twice keeps its last entry.
  auto twice = pack::parse_receipt(
      R"({"id":"maps","version":"1","zip_sha256":"z","installed":"t","files":1,"bytes":2,"tree":{"a":{"size":1,"sha256":"x"},"a":{"size":2,"sha256":"y"}}})");
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(twice->tree.at("a"), (pack::TreeEntry{2, "y"}));
}

TEST(Receipt, PathAndMissingFile) {
  PackTree tree;
  EXPECT_EQ(pack::receipt_path(tree.data, "maps"), tree.data / "packs" / "maps.json");
  EXPECT_FALSE(pack::read_receipt(tree.data, "maps").has_value());
  // A folder at the receipt path reads as no receipt.
  fs::create_directories(pack::receipt_path(tree.data, "maps"));  // a folder where the file belongs
  EXPECT_FALSE(pack::read_receipt(tree.data, "maps").has_value());
}

TEST(TreeOf, HashesEveryFileWithSlashPaths) {
  PackTree tree;
  pack_testing::write_pack_folder(tree.folder, "1.0");
  auto t = pack::tree_of(tree.folder);
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->entries.size(), 4u);
  std::uint64_t total = 0;
  for (const auto& [path, data] : pack_testing::pack_files("1.0")) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(t->entries.contains(path));
    EXPECT_EQ(t->entries.at(path), (pack::TreeEntry{data.size(), testing_support::sha256_hex(data)}));
    total += data.size();
  }
  EXPECT_EQ(t->total, total);
  // Bytewise, "M" (0x4D) sorts before "V" (0x56) and "a" (0x61), so Maps.lua comes before the .toc
  // and the art/ files.
  EXPECT_EQ(t->entries.begin()->first, "Maps.lua");  // byte order: upper case first
}

// A pack installed by the program at 1.0: its folder and its record.
void install_recorded(PackTree& tree, const manifest::PackEntry& entry) {
  pack_testing::write_pack_folder(tree.folder, "1.0");
  auto t = pack::tree_of(tree.folder);
  ASSERT_TRUE(t.has_value());
  // files and bytes are taken from the tree, so the receipt matches the folder; installed may be
  // any text.
  pack::Receipt r{"maps", "1.0", entry.file.sha256, "t", t->entries.size(), t->total, t->entries};
  ASSERT_TRUE(fsx::write_atomic(pack::receipt_path(tree.data, "maps"), pack::write_receipt(r)));
}

TEST(PackState, DecidesByFolderTocAndRecord) {
  // The archive text only sets the entry's size and digest, which install_recorded copies into the
  // receipt, so receipt and entry agree until a case changes one.
  const auto entry = pack_testing::pack_entry("1.0", "archive");
  const auto drop_record = [](PackTree& t) { fs::remove(pack::receipt_path(t.data, "maps")); };
  struct Case {
    const char* name;
    std::function<void(PackTree&)> change;
    pack::PackState expected;
  };
  // Without a readable receipt the .toc decides: its version, or "not installed by the Manager"
  // when it has none. A receipt naming another version or digest gives Outdated with the receipt's
  // version. With a matching receipt, a same-length edit stays Current while an extra file or a
  // changed size is Damaged, so this check goes by file names and sizes, not contents; the message
  // gives both counts even when they are equal.
  const Case cases[] = {
      {"installed and untouched", [](PackTree&) {}, pack::Current{}},
      {"no folder", [](PackTree& t) { fs::remove_all(t.folder); }, pack::NotInstalled{}},
      {"a file where the folder belongs",
       [](PackTree& t) {
         fs::remove_all(t.folder);
         write_file(t.folder, "x");
       },
       pack::NotInstalled{}},
      {"by hand, with a version line", drop_record, pack::Outdated{"1.0"}},
      {"by hand, without a version line",
       [&](PackTree& t) {
         drop_record(t);
         write_file(t.folder / "VivivadEzudu_Vodi.toc", "## Title: x\n");
       },
       pack::Outdated{"not installed by the Manager"}},
      {"unreadable record", [](PackTree& t) { write_file(pack::receipt_path(t.data, "maps"), "{"); },
       pack::Outdated{"1.0"}},
      {"record of an older version",
       [&](PackTree& t) {
         auto r = *pack::read_receipt(t.data, "maps");
         r.version = "0.9";
         write_file(pack::receipt_path(t.data, "maps"), pack::write_receipt(r));
       },
       pack::Outdated{"0.9"}},
      {"republished with a new digest",
       [&](PackTree& t) {
         auto r = *pack::read_receipt(t.data, "maps");
         r.zip_sha256 = digest_a;
         write_file(pack::receipt_path(t.data, "maps"), pack::write_receipt(r));
       },
       pack::Outdated{"1.0"}},
      {"version line removed", [](PackTree& t) { write_file(t.folder / "VivivadEzudu_Vodi.toc", "## Title: x\n"); },
       pack::Damaged{"VivivadEzudu_Vodi.toc says None, expected 1.0"}},
      {"edited to the same length",
       [](PackTree& t) { write_file(t.folder / "art/Elwynn.tga", std::string(pack_testing::pack_files("1.0").at("art/Elwynn.tga").size(), 'z')); },
       pack::Current{}},
      {"extra file", [](PackTree& t) { write_file(t.folder / "art/new.tga", "n"); },
       pack::Damaged{"5 files found, 4 expected"}},
      {"only the bytes differ", [](PackTree& t) { write_file(t.folder / "Maps.lua", "longer than before, much longer"); },
       pack::Damaged{"4 files found, 4 expected"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackTree tree;
    install_recorded(tree, entry);
    c.change(tree);
    EXPECT_EQ(pack::pack_state(tree.ctx(), entry), c.expected);
  }
}

}  // namespace
