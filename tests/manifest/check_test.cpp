/*
 * Tests the manifest rules. check_manifest applies its rules in a fixed order and reports only the
 * first failure, with manifest_error_text adding a fixed prefix. check_pack and pack_is_usable
 * must agree on each pack, and usable_packs and find_pack choose among packs. compare_versions and
 * parse_version define how version strings are split and ordered. The cases rely on the running
 * Manager's version sorting at or above 1.1.0 and below 1.1.1.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "manifest/manifest.h"

namespace {

using manifest::Manifest;
using manifest::PackEntry;

// Sixty-four lower-case hex digits, the form the sha256 rules accept; one upper-case digit or one
// character fewer fails.
const std::string digest(64, 'a');

Manifest good_manifest() {
  Manifest m;
  m.schema = 1;
  m.channel = "stable";
  m.version = "2.0.0";
  m.date = "2026-12-01";
  m.file = {"DuvuredErovo-2.0.0.zip", "/manager/files/2.0.0.zip", 1024, digest};
  return m;
}

// The url embeds the version, so a pack made with another version keeps url and version consistent
// and only the version rule is tested.
PackEntry good_pack(std::string version = "1.0") {
  PackEntry p;
  p.id = "maps";
  p.name = "Map art";
  p.version = version;
  p.folder = "VivivadEzudu_Vodi";
  p.file = {"maps.zip", "/manager/files/0-maps-" + version + ".zip", 1024, digest};
  return p;
}

// Changing the url along with the version keeps the url rule met, so only the version rule can
// fail.
void set_version(Manifest& m, const std::string& v) {
  m.version = v;
  m.file.url = "/manager/files/" + v + ".zip";
}

// Cases with two faults show the order: schema before version, version before url, sha256 before
// size. Versions may run to 32 characters, and sizes from 1 to 536,870,912 bytes pass. A
// manager_min equal to the Manager's version passes even when written shorter or with a
// pre-release suffix, and one with no digits counts as 0.
TEST(ManifestCheck, RulesInOrderFirstFailureWins) {
  struct Case {
    const char* name;
    std::function<void(Manifest&)> change;
    const char* text;  // empty: passes
  };
  const Case cases[] = {
      {"good", [](Manifest&) {}, ""},
      {"schema_2_with_everything_wrong",
       [](Manifest& m) {
         // Schema is judged first, so none of the other faults here is reported.
         m.schema = 2;
         m.version = "x..y";
         m.file = {};
         m.manager_min = "9";
       },
       "unknown schema"},
      {"version_two_dots", [](Manifest& m) { set_version(m, "1..0"); }, "version"},
      {"version_starts_with_letter", [](Manifest& m) { set_version(m, "v1.0"); }, "version"},
      {"version_33_chars", [](Manifest& m) { set_version(m, "1" + std::string(32, '0')); }, "version"},
      {"version_32_chars", [](Manifest& m) { set_version(m, "1" + std::string(31, '0')); }, ""},
      {"version_with_slash", [](Manifest& m) { set_version(m, "1/../x"); }, "version"},
      {"version_empty", [](Manifest& m) { set_version(m, ""); }, "version"},
      {"version_bad_and_url_bad", [](Manifest& m) { m.version = "v2"; }, "version"},
      {"url_other_version", [](Manifest& m) { m.file.url = "/manager/files/1.9.0.zip"; },
       "file url must be /manager/files/<version>.zip"},
      {"url_other_folder", [](Manifest& m) { m.file.url = "/files/2.0.0.zip"; },
       "file url must be /manager/files/<version>.zip"},
      {"sha_upper_case", [](Manifest& m) { m.file.sha256[10] = 'A'; }, "sha256"},
      {"sha_63_chars", [](Manifest& m) { m.file.sha256.pop_back(); }, "sha256"},
      {"sha_bad_and_size_bad",
       [](Manifest& m) {
         m.file.sha256 = "x";
         m.file.size = 0;
       },
       "sha256"},
      {"size_0", [](Manifest& m) { m.file.size = 0; }, "size"},
      {"size_1", [](Manifest& m) { m.file.size = 1; }, ""},
      {"size_512_mib", [](Manifest& m) { m.file.size = 536'870'912; }, ""},
      {"size_past_512_mib", [](Manifest& m) { m.file.size = 536'870'913; }, "size"},
      {"needs_equal", [](Manifest& m) { m.manager_min = "1.1.0"; }, ""},
      {"needs_shorter_equal", [](Manifest& m) { m.manager_min = "1.1"; }, ""},
      {"needs_equal_with_suffix", [](Manifest& m) { m.manager_min = "1.1.0-rc1"; }, ""},
      {"needs_no_digits", [](Manifest& m) { m.manager_min = "abc"; }, ""},
      {"needs_newer_patch", [](Manifest& m) { m.manager_min = "1.1.1"; }, "this release needs Manager 1.1.1 or newer"},
      {"needs_2", [](Manifest& m) { m.manager_min = "2"; }, "this release needs Manager 2 or newer"},
      {"packs_not_judged", [](Manifest& m) { m.packs.push_back(PackEntry{}); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m = good_manifest();
    c.change(m);
    auto r = manifest::check_manifest(m);
    // An empty expected text marks a case that must pass; the error is read only for the failure
    // message.
    if (*c.text == '\0') {
      EXPECT_TRUE(r.has_value()) << manifest::manifest_error_text(r.error());
    } else {
      ASSERT_FALSE(r.has_value());
      // Every failing rule here reports the NotValid alternative.
      ASSERT_TRUE(std::holds_alternative<manifest::NotValid>(r.error()));
      EXPECT_EQ(manifest::manifest_error_text(r.error()), std::string("the manifest is not valid: ") + c.text);
    }
  }
}

// The id is judged before the url, and pack errors are compared without the manifest prefix. A
// pack version may start with a letter and run to 16 characters, but may not start with a dot or
// hold two dots in a row.
TEST(ManifestCheck, PackRulesInOrder) {
  struct Case {
    const char* name;
    std::function<void(PackEntry&)> change;
    const char* text;
  };
  const Case cases[] = {
      {"good", [](PackEntry&) {}, ""},
      {"other_id_and_bad_url",
       [](PackEntry& p) {
         p.id = "music";
         p.file.url = "/x";
       },
       "unknown pack \"music\""},
      {"id_case_counts", [](PackEntry& p) { p.id = "Maps"; }, "unknown pack \"Maps\""},
      {"folder", [](PackEntry& p) { p.folder = "Other"; }, "pack folder"},
      {"version_letter_first_16", [](PackEntry& p) { p = good_pack("abcdefghij123456"); }, ""},
      {"version_17", [](PackEntry& p) { p = good_pack("abcdefghij1234567"); }, "pack version"},
      {"version_dot_first", [](PackEntry& p) { p = good_pack(".1"); }, "pack version"},
      {"version_two_dots", [](PackEntry& p) { p = good_pack("1..2"); }, "pack version"},
      {"url_without_0", [](PackEntry& p) { p.file.url = "/manager/files/maps-1.0.zip"; }, "pack url"},
      {"sha_upper_case", [](PackEntry& p) { p.file.sha256[0] = 'F'; }, "pack sha256"},
      {"size_0", [](PackEntry& p) { p.file.size = 0; }, "pack size"},
      {"size_past_512_mib", [](PackEntry& p) { p.file.size = 536'870'913; }, "pack size"},
      {"needs_shorter_equal", [](PackEntry& p) { p.manager_min = "1.1"; }, ""},
      {"needs_newer", [](PackEntry& p) { p.manager_min = "1.1.1"; }, "needs Manager 1.1.1 or newer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackEntry p = good_pack();
    c.change(p);
    auto r = manifest::check_pack(p);
    // pack_is_usable must be true exactly for the cases check_pack lets through.
    EXPECT_EQ(manifest::pack_is_usable(p), *c.text == '\0');
    if (*c.text != '\0') {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text, c.text);
    }
  }
}

// usable_packs keeps the input order and drops both the zero-size pack and the one with an unknown
// id. find_pack returns the first usable pack with the id, here 1.0 rather than 2.0, along with
// its manager_min. An unknown id and a list with no usable match give the same error.
TEST(ManifestCheck, UsableAndFoundPacks) {
  PackEntry unusable = good_pack("0.9");
  unusable.file.size = 0;
  PackEntry other = good_pack("7");
  other.id = "music";
  PackEntry first = good_pack("1.0");
  first.manager_min = "1.0";
  const std::vector<PackEntry> packs{unusable, first, other, good_pack("2.0")};

  std::vector<std::string> usable;
  for (const PackEntry& p : manifest::usable_packs(packs)) usable.push_back(p.version);
  EXPECT_EQ(usable, (std::vector<std::string>{"1.0", "2.0"}));

  auto found = manifest::find_pack(packs, "maps");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, "1.0");
  EXPECT_EQ(found->manager_min, "1.0");

  auto missing = manifest::find_pack(packs, "music");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "the website has no usable \"music\" pack for this Manager");
  auto none = manifest::find_pack({unusable}, "maps");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "the website has no usable \"maps\" pack for this Manager");
}

// Parts compare as numbers, with missing parts as 0. A part holding anything but digits beyond one
// leading plus counts as 0, so 1.0.1+b7 equals 1.0, and so does a part past the 64-bit range. A
// dash starts a suffix that sorts below no suffix. Suffixes compare byte by byte, so B is below a
// and the first byte of é is above z.
TEST(ManifestVersion, Order) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering order;
  };
  using std::strong_ordering;
  const Case cases[] = {
      {"1.10", "1.9", strong_ordering::greater},
      {"1", "1.0", strong_ordering::equal},
      {"1.0", "1.0.0", strong_ordering::equal},
      {"abc", "0", strong_ordering::equal},
      {"", "0.0", strong_ordering::equal},
      {"1.0.0", "1.0.0-rc1", strong_ordering::greater},
      {"1.0.0-rc1", "1.0.0", strong_ordering::less},
      {"1.0.0-beta.10", "1.0.0-beta.9", strong_ordering::less},
      {"1.0-B", "1.0-a", strong_ordering::less},
      {"1.0-", "1.0-a", strong_ordering::less},
      {"1.0-", "1.0", strong_ordering::less},
      {"1.0-\xC3\xA9", "1.0-z", strong_ordering::greater},
      {"1.0.1+b7", "1.0", strong_ordering::equal},
      {"+1.+2", "1.2", strong_ordering::equal},
      {"1.++2", "1.0", strong_ordering::equal},
      {"1.-2", "1", strong_ordering::less},
      {"01.002", "1.2", strong_ordering::equal},
      {"1. 2", "1.0", strong_ordering::equal},
      {"18446744073709551615", "18446744073709551614", strong_ordering::greater},
      {"18446744073709551616", "0", strong_ordering::equal},
      {"2", "10", strong_ordering::less},
      {"1.1.0", "1.1.1", strong_ordering::less},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_TRUE(manifest::compare_versions(c.a, c.b) == c.order);
  }
}

// The suffix is everything after the first dash, later dashes included. An empty part between dots
// reads as 0, a version with no dash has no suffix, and an empty string gives the single number 0.
TEST(ManifestVersion, Parse) {
  const auto v = manifest::parse_version("1.2-rc-1");
  EXPECT_EQ(v.numbers, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(v.suffix, "rc-1");
  const auto plain = manifest::parse_version("3..4");
  EXPECT_EQ(plain.numbers, (std::vector<std::uint64_t>{3, 0, 4}));
  EXPECT_FALSE(plain.suffix);
  EXPECT_EQ(manifest::parse_version("").numbers, std::vector<std::uint64_t>{0});
}

}  // namespace
