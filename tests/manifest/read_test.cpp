/*
 * Tests manifest::read_manifest and manifest::read_envelope on JSON text. Each table case reads
 * one payload and either expects a value or checks that the error text contains a given fragment.
 * A helper builds a complete manifest from named members, so a case can replace, drop or append
 * one of them. Top-level reading is strict: it rejects trailing text, duplicate keys, null where a
 * field is not optional, wrong types and numbers out of range. It accepts an object or a
 * positional array. The "packs" list is lenient: a non-list gives no packs, and bad elements are
 * dropped while good ones keep their order.
 */
#include <gtest/gtest.h>

#include <string>

#include "manifest/manifest.h"

namespace {

// Sixty-four characters, the shape of a hex SHA-256 digest; other cases read fine with "h" as the
// digest, so reading does not check its form.
const std::string digest(64, 'a');

// A complete manifest as JSON object members, so a case can swap, add or drop one member.
std::string members(std::string_view replace_key = "", std::string_view with = "") {
  // Entry order is the member order in the output; the first of each pair is the key matched
  // against replace_key.
  const std::pair<const char*, std::string> all[] = {
      {"schema", R"("schema": 1)"},
      {"channel", R"("channel": "stable")"},
      {"version", R"("version": "2.0.0")"},
      {"date", R"("date": "2026-12-01")"},
      {"notes", R"("notes": "n")"},
      {"file", R"("file": {"name": "a.zip", "url": "/manager/files/2.0.0.zip", "size": 10, "sha256": ")" + digest +
                   R"("})"},
      {"folders", R"("folders": ["DuvuredErovo"])"},
      {"interface", R"("interface": 110005)"},
      {"managerMin", R"("managerMin": "1.0")"},
  };
  std::string out;
  for (const auto& [key, text] : all) {
    // A matching key takes `with` in place of its member, so object("file", "") drops the file
    // member entirely; the default empty replace_key matches no key, and all nine members stay.
    const std::string member = key == replace_key ? std::string(with) : text;
    if (member.empty()) continue;
    // The separator goes only between members, so the result can sit right after "{" or be
    // followed by ", " and an extra member.
    if (!out.empty()) out += ", ";
    out += member;
  }
  return out;
}

// With no arguments this is the complete manifest that every passing case starts from.
std::string object(std::string_view replace_key = "", std::string_view with = "") {
  return "{" + members(replace_key, with) + "}";
}

TEST(ManifestRead, StrictRules) {
  struct Case {
    const char* name;
    std::string payload;
    const char* error_part;  // empty: the payload reads
  };
  // interface and managerMin accept null, while notes, folders and channel reject it. schema and
  // interface must be integers that fit in 32 unsigned bits, and file size must fit in 64:
  // 18446744073709551615 is 2^64−1 and reads, one more fails. The positional form takes five to
  // ten elements: five lacks file, and eleven is too many.
  const Case cases[] = {
      {"complete", object(), ""},
      {"unknown_key_skipped", "{" + members() + R"(, "extra": {"x": [1]}})", ""},
      {"trailing_white_space", object() + " \n\t", ""},
      {"trailing_text", object() + " x", "trailing characters"},
      {"two_values", object() + object(), "trailing characters"},
      {"empty", "", "EOF while parsing a value"},
      {"notes_null", object("notes", R"("notes": null)"), "invalid type: null"},
      {"folders_null", object("folders", R"("folders": null)"), "invalid type: null"},
      {"channel_null", object("channel", R"("channel": null)"), "invalid type: null"},
      {"interface_null", object("interface", R"("interface": null)"), ""},
      {"manager_min_null", object("managerMin", R"("managerMin": null)"), ""},
      {"schema_fraction", object("schema", R"("schema": 1.0)"), "floating point `1.0`"},
      {"schema_exponent", object("schema", R"("schema": 1e3)"), "floating point `1e3`"},
      {"schema_negative", object("schema", R"("schema": -1)"), "u32"},
      {"schema_past_32_bits", object("schema", R"("schema": 4294967296)"), "u32"},
      {"schema_as_text", object("schema", R"("schema": "1")"), "invalid type: string"},
      {"interface_past_32_bits", object("interface", R"("interface": 4294967296)"), "u32"},
      {"size_largest", object("file", R"("file": ["a", "u", 18446744073709551615, "h"])"), ""},
      {"size_past_64_bits", object("file", R"("file": ["a", "u", 18446744073709551616, "h"])"), "u64"},
      {"version_twice", "{" + members() + R"(, "version": "2.0.0"})", "duplicate field `version`"},
      {"file_key_twice", object("file", R"("file": {"name": "a", "name": "a", "url": "u", "size": 1, "sha256": "h"})"),
       "duplicate field `name`"},
      {"key_case_counts", object("schema", R"("Schema": 1)"), "missing field `schema`"},
      {"file_missing", object("file", ""), "missing field `file`"},
      {"file_incomplete", object("file", R"("file": {"name": "a", "url": "u", "size": 1})"), "missing field `sha256`"},
      {"folders_not_texts", object("folders", R"("folders": [1])"), "invalid type: integer"},
      {"packs_syntax_error", "{" + members() + R"(, "packs": [{"id": }]})", "expected value"},
      {"positional", R"([1, "stable", "2.0.0", "d", "n", ["a", "u", 10, "h"]])", ""},
      {"positional_all_ten", R"([1, "s", "2", "d", "n", ["a", "u", 1, "h"], [], null, null, 5])", ""},
      {"positional_without_file", R"([1, "stable", "2.0.0", "d", "n"])", "invalid length 5"},
      {"positional_eleven", R"([1, "s", "2", "d", "n", ["a", "u", 1, "h"], [], null, null, [], 0])",
       "invalid length 11"},
      {"not_a_record", "42", "invalid type: integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = manifest::read_manifest(c.payload);
    // An empty error_part means the payload must read; only its first character is tested.
    if (*c.error_part == '\0') {
      // gtest evaluates the streamed text only when the expectation fails, so error() is reached
      // only when there is no value.
      EXPECT_TRUE(m.has_value()) << m.error().text;
    } else {
      // ASSERT leaves the test on failure, so the next line never calls error() on a value.
      ASSERT_FALSE(m.has_value());
      // Only a fragment must match, because the full text can carry more, such as a line and
      // column position.
      EXPECT_NE(m.error().text.find(c.error_part), std::string::npos) << m.error().text;
    }
  }
}

// Checks that JSON names land in the renamed fields (interface in interface_version, managerMin in
// manager_min). A manifest holding only schema, channel, version, date and file also reads, with
// the other fields left empty.
TEST(ManifestRead, FieldsAndDefaults) {
  auto full = manifest::read_manifest(object());
  ASSERT_TRUE(full) << full.error().text;
  EXPECT_EQ(full->schema, 1u);
  EXPECT_EQ(full->version, "2.0.0");
  EXPECT_EQ(full->notes, "n");
  EXPECT_EQ(full->file.url, "/manager/files/2.0.0.zip");
  EXPECT_EQ(full->file.size, 10u);
  EXPECT_EQ(full->folders, std::vector<std::string>{"DuvuredErovo"});
  EXPECT_EQ(full->interface_version, 110005u);
  EXPECT_EQ(full->manager_min, "1.0");

  const std::string bare = R"({"schema": 1, "channel": "c", "version": "2", "date": "d",
      "file": {"name": "a", "url": "u", "size": 1, "sha256": "h"}})";
  auto m = manifest::read_manifest(bare);
  ASSERT_TRUE(m) << m.error().text;
  EXPECT_EQ(m->notes, "");
  EXPECT_TRUE(m->folders.empty());
  // interface_version and manager_min test false when absent, so they are optional values rather
  // than defaulted numbers or text.
  EXPECT_FALSE(m->interface_version);
  EXPECT_FALSE(m->manager_min);
  EXPECT_TRUE(m->packs.empty());
}

// Appends a packs member after a complete manifest, so only the packs value varies.
std::string with_packs(std::string_view packs) { return "{" + members() + ", \"packs\": " + std::string(packs) + "}"; }

TEST(ManifestRead, PacksThatAreNotAListGiveNone) {
  // An object, number, null, string or boolean in place of a list still gives a readable manifest
  // with no packs, unlike the strict top-level fields.
  for (const char* packs : {"{}", R"({"id": "maps"})", "3", "null", "\"maps\"", "true"}) {
    SCOPED_TRACE(packs);
    auto m = manifest::read_manifest(with_packs(packs));
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_TRUE(m->packs.empty());
  }
}

TEST(ManifestRead, BadPackElementsAreDroppedInOrder) {
  const std::string file = R"({"name": "m.zip", "url": "/u", "size": 5, "sha256": "h"})";
  // `extra` is spliced in before the closing brace, so a case can add keys or give one again.
  const auto pack = [&](std::string_view version, std::string_view extra = "") {
    return R"({"id": "maps", "name": "Maps", "version": ")" + std::string(version) +
           R"(", "folder": "VivivadEzudu_Vodi", "file": )" + file + std::string(extra) + "}";
  };
  // In order: valid "1"; no folder; size as text; notes null; three non-objects; valid "2"; a
  // seven-element array giving "3"; an eight-element array; then an object whose version is 7 and
  // then "5".
  const std::string list = "[" + pack("1") + ",\n" +
                           R"({"id": "maps", "name": "Maps", "version": "x", "file": )" + file + "},\n" +  // no folder
                           R"({"id": "maps", "name": "Maps", "version": "x", "folder": "F", "file": )" +
                           R"({"name": "m", "url": "/u", "size": "5", "sha256": "h"}},)" + "\n" +  // size as text
                           pack("x", R"(, "notes": null)") + ",\n" +                               // notes null
                           "\"not a pack\", 7, null,\n" + pack("2") + ",\n" +
                           R"(["maps", "Maps", "3", "", "VivivadEzudu_Vodi", )" + file + ", null],\n" +
                           R"(["maps", "Maps", "x", "", "VivivadEzudu_Vodi", )" + file + ", null, 8],\n" +
                           // a key given twice keeps its last value, even after a bad first one
                           pack("4", R"(, "version": 7, "version": "5", "managerMin": "1.0")") + "]";
  auto m = manifest::read_manifest(with_packs(list));
  ASSERT_TRUE(m) << m.error().text;
  std::vector<std::string> versions;
  for (const auto& p : m->packs) versions.push_back(p.version);
  // Only four of the eleven elements survive, and they keep their order in the list.
  EXPECT_EQ(versions, (std::vector<std::string>{"1", "2", "3", "5"}));
  // packs[2] comes from the seven-element array, so its fifth element fills folder and the file
  // object in the sixth fills file.
  EXPECT_EQ(m->packs[2].folder, "VivivadEzudu_Vodi");
  EXPECT_EQ(m->packs[2].file.size, 5u);
  // The last element's managerMin is kept, alongside its later version.
  EXPECT_EQ(m->packs[3].manager_min, "1.0");
}

// An envelope is keyId, payload and signature, as an object or a three-element array. Extra object
// keys are skipped. payload and signature stay text at this stage, so empty strings read.
TEST(ManifestRead, Envelope) {
  struct Case {
    const char* name;
    const char* body;
    const char* error_part;
  };
  const Case cases[] = {
      {"object", R"({"keyId": "k", "payload": "cA==", "signature": "c2k="})", ""},
      {"extra_key", R"({"keyId": "k", "payload": "", "signature": "", "v": 2})", ""},
      {"positional", R"(["k", "cA==", "c2k="])", ""},
      {"signature_twice", R"({"keyId": "k", "payload": "", "signature": "", "signature": ""})",
       "duplicate field `signature`"},
      {"null_key_id", R"({"keyId": null, "payload": "", "signature": ""})", "invalid type: null"},
      {"payload_object", R"({"keyId": "k", "payload": {}, "signature": ""})", "invalid type: map"},
      {"signature_missing", R"({"keyId": "k", "payload": ""})", "missing field `signature`"},
      {"positional_short", R"(["k", "cA=="])", "invalid length 2"},
      {"trailing", R"({"keyId": "k", "payload": "", "signature": ""} {})", "trailing characters"},
      {"empty", "", "EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = manifest::read_envelope(c.body);
    if (*c.error_part == '\0') {
      ASSERT_TRUE(e.has_value()) << e.error().text;
      // Every passing case uses key id "k", so this also checks that the first positional element
      // is the key id.
      EXPECT_EQ(e->key_id, "k");
    } else {
      ASSERT_FALSE(e.has_value());
      EXPECT_NE(e.error().text.find(c.error_part), std::string::npos) << e.error().text;
    }
  }
}

}  // namespace
