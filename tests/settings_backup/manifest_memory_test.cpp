// What reading a crafted manifest.json takes from the heap, measured through operator new (every
// allocation of this test program goes through the counting versions below).

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>

#include "backup_zip.h"
#include "settings_backup/document.h"
#include "settings_backup/read.h"
#include "support/temp_dir.h"

namespace {

std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

void* counted(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) return nullptr;
  const auto now = live_bytes += static_cast<std::int64_t>(malloc_usable_size(p));
  auto seen = peak_bytes.load();
  while (now > seen && !peak_bytes.compare_exchange_weak(seen, now)) {
  }
  return p;
}

void released(void* p) {
  if (p == nullptr) return;
  live_bytes -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void operator delete(void* p) noexcept { released(p); }
void operator delete[](void* p) noexcept { released(p); }
void operator delete(void* p, std::size_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t) noexcept { released(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { released(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { released(p); }

namespace {

using namespace settings_backup;

constexpr std::int64_t mib = 1 << 20;
// The most reading may take beyond the text it reads.
constexpr std::int64_t bound = 64 * mib;
// Just under the 16 MiB cap on manifest.json.
constexpr std::size_t text_size = max_manifest_size - 64;

// The most heap in use while `read` runs, above what was in use before it.
template <class Read>
std::int64_t peak_during(Read read) {
  const std::int64_t before = live_bytes.load();
  peak_bytes = before;
  read();
  return peak_bytes.load() - before;
}

// `head`, then `item` followed by `separator` as often as fits, then `last` and `tail`: a text of
// `text_size` bytes or a little less.
std::string repeated(const std::string& head, const std::string& item, const std::string& separator,
                     const std::string& last, const std::string& tail) {
  std::string out = head;
  const std::size_t room = text_size - head.size() - last.size() - tail.size();
  out.reserve(text_size);
  for (std::size_t n = room / (item.size() + separator.size()); n > 0; --n) {
    out += item;
    out += separator;
  }
  return out + last + tail;
}

// The start of a manifest whose other fields are right, up to the opening bracket of `field`.
std::string manifest_head(const std::string& field) {
  std::string head = R"({"schema": 1, "kind": "ruzader-ivezu-zuvavado", "created": "c", "managerVersion": "m",
      "includeUiLayout": false)";
  for (const char* name : {"accounts", "characters", "files", "excludedConfigKeys"}) {
    if (field != name) head += std::string(", \"") + name + "\": []";
  }
  return head + ", \"" + field + "\": [";
}

// That manifest with `field` holding `item` as often as fits.
std::string manifest_with(const std::string& field, const std::string& item) {
  return repeated(manifest_head(field), item, ",", item, "]}");
}

// Distinct names of five letters, as many as `count`, each as a JSON string, comma-separated.
std::string distinct_names(std::size_t count) {
  std::string out;
  for (std::size_t k = 0; k < count; ++k) {
    std::string name(5, 'a');
    std::size_t n = k;
    for (char& c : name) {
      c = static_cast<char>('a' + n % 26);
      n /= 26;
    }
    out += (k ? ",\"" : "\"") + name + "\"";
  }
  return out;
}

// A crafted manifest.json: each is built only by its own test, as it is 16 MiB of text and the
// shapes of many items take a while to read in a build under the sanitizers.
struct Shape {
  const char* name;
  std::string (*text)();
  const char* error;  // how the refusal starts
};

std::string full_lists_then_a_long_string() {
  // As many names as the lists may take, then one string as long as the rest of the cap allows.
  std::string names = R"({"accounts":[)";
  for (std::uint64_t k = 0; k < max_manifest_list_bytes / sizeof(std::string); ++k) names += k ? ",\"\"" : "\"\"";
  return repeated(names + R"(],"created":")", "a", "", "", "\"}");
}

const Shape crafted_shapes[] = {
    {"list_of_zeros", [] { return repeated("[", "0", ",", "0", "]"); }, "invalid length 8388"},
    {"files_of_empty_objects", [] { return repeated(R"({"files":[)", "{}", ",", "{}", "]}"); },
     "missing field `path` at line 1 column 11"},
    {"unknown_member_with_a_long_list", [] { return repeated(R"({"x":[)", "0", ",", "0", "]}"); },
     "missing field `schema` at line 1 column 1"},
    {"schema_as_a_long_list", [] { return repeated(R"({"schema":[)", "0", ",", "0", "]}"); },
     "invalid type: sequence, expected u32 at line 1 column 11"},
    {"deep_nesting", [] { return std::string(text_size / 2, '[') + std::string(text_size / 2, ']'); },
     "recursion limit exceeded"},
    {"long_string", [] { return repeated(R"({"created":")", "a", "", "", "\"}"); }, "missing field `schema`"},
    {"many_keys", [] { return repeated("{", R"("a":0)", ",", R"("a":0)", "}"); }, "missing field `schema`"},
    {"scope_object_of_many_members",
     [] { return repeated(R"({"files":[{"path":"","scope":{)", R"("a":null)", ",", R"("b":null)", "}}]}"); },
     "invalid type: map, expected enum Scope"},
    {"accounts_of_empty_names", [] { return manifest_with("accounts", R"("")"); }, "invalid length "},
    {"characters_of_empty_names", [] { return manifest_with("characters", R"(["","",""])"); }, "invalid length "},
    {"file_records_past_the_zip", [] { return manifest_with("files", R"(["","config",null,null,null,"","",0,""])"); },
     "invalid length "},
    {"full_lists_then_a_long_string", full_lists_then_a_long_string, "missing field `schema`"},
    {"distinct_setting_names",
     [] { return manifest_head("excludedConfigKeys") + distinct_names(2'000'000) + "]}"; },
     "invalid length 2000000, expected at most "},
};

// The test's name already says which shape; its list entry says it too, not the record's bytes.
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

class CraftedShape : public ::testing::TestWithParam<Shape> {};

TEST_P(CraftedShape, StaysWithinTheBound) {
  const Shape& shape = GetParam();
  const std::string text = shape.text();
  ASSERT_LE(text.size(), max_manifest_size);
  std::expected<Manifest, Error> read;
  const std::int64_t peak = peak_during([&] { read = parse_backup_manifest(text, 3); });
  std::printf("%-36s %6.1f MiB beyond its %.1f MiB text\n", shape.name, double(peak) / mib,
              double(text.size()) / mib);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().text.starts_with(shape.error)) << read.error().text;
  EXPECT_LE(peak, bound);
}

INSTANTIATE_TEST_SUITE_P(ManifestMemory, CraftedShape, ::testing::ValuesIn(crafted_shapes),
                         [](const ::testing::TestParamInfo<Shape>& param) { return std::string(param.param.name); });

// The refusals above are only of documents that cannot be a manifest: a real one as large as the
// cap allows, its records as compact as JSON can write them, reads.
TEST(ManifestMemory, LargestRealManifestReads) {
  Manifest m = backup_zip::manifest_of({});
  Entry e{"wtf/Account/ACCOUNT10/Realm Name/Character/SavedVariables/DuvuredErovo.lua", Scope::character,
          "ACCOUNT10", "Realm Name", "Character", "SavedVariables/DuvuredErovo.lua", "addon-character", 123456,
          std::string(64, 'a')};
  std::string text = serialize_backup_manifest(m);
  const std::string item = R"(["wtf/Account/ACCOUNT10/Realm Name/Character/SavedVariables/DuvuredErovo.lua",)"
                           R"("character","ACCOUNT10","Realm Name","Character","SavedVariables/DuvuredErovo.lua",)"
                           R"("addon-character",123456,")" +
                           std::string(64, 'a') + "\"]";
  const std::string head = text.substr(0, text.find("\"files\": []") + 10);
  const std::string tail = text.substr(text.find("\"files\": []") + 10);
  text = repeated(head, item, ",", item, tail);
  std::expected<Manifest, Error> read;
  const std::int64_t peak = peak_during([&] { read = parse_backup_manifest(text); });
  std::printf("%-36s %6.1f MiB beyond its %.1f MiB text\n", "largest_real_manifest", double(peak) / mib,
              double(text.size()) / mib);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_GT(read->files.size(), 60'000u);
  EXPECT_EQ(read->files.front(), e);
  EXPECT_LE(peak, bound);
}

// Account names just too long to be kept inside their string object (16 letters), as many as the
// text holds: the worst real cost per byte of text, as each name takes its own heap block.
TEST(ManifestMemory, LongListsOfShortNamesRead) {
  struct Names {
    const char* name;
    std::string item;
  };
  const Names lists[] = {
      {"accounts_of_16_letter_names", R"("abcdefghijklmnop")"},
      {"escaped_16_letter_names", R"("abcdefghijklmno\n")"},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.name);
    const std::string text = manifest_with("accounts", list.item);
    std::expected<Manifest, Error> read;
    const std::int64_t peak = peak_during([&] { read = parse_backup_manifest(text); });
    ASSERT_TRUE(read) << read.error().text;
    std::printf("%-36s %6.1f MiB beyond its %.1f MiB text (%zu names)\n", list.name, double(peak) / mib,
                double(text.size()) / mib, read->accounts.size());
    EXPECT_GT(read->accounts.size(), 800'000u);
    EXPECT_LE(peak, bound);
  }
}

// The whole reader on a zip of 16 KB whose manifest is a list of zeros just under the cap.
TEST(ManifestMemory, SmallZipWithAHugeManifest) {
  const std::string zeros = repeated("[", "0", ",", "0", "]");
  const auto zip = testing_support::build_zip({backup_zip::deflated_entry("manifest.json", zeros)});
  ASSERT_LT(zip.bytes.size(), 64u * 1024);
  testing_support::TempDir dir;
  testing_support::write_file(dir / "b.zip", zip.bytes);
  std::expected<BackupContents, Error> read;
  const std::int64_t peak = peak_during([&] { read = read_settings_backup(dir / "b.zip"); });
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().text.starts_with("manifest unreadable: invalid length 8388")) << read.error().text;
  EXPECT_LE(peak, std::int64_t(zeros.size()) + bound);
}

}  // namespace
