// What reading a SavedVariables file takes from memory: the peak resident memory of a child
// process that reads and parses one file, above what it held before, against what the file's
// live data needs.

#include <unistd.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sv/sv.h"
#include "support/child_peak.h"
#include "support/temp_dir.h"

namespace {

constexpr std::int64_t mib = 1 << 20;

std::string repeated(std::string_view head, std::string_view unit, std::size_t times, std::string_view tail) {
  std::string out;
  out.reserve(head.size() + unit.size() * times + tail.size());
  out += head;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  out += tail;
  return out;
}

// The peak memory growth of a child that reads `text` from a file and parses it; a child whose
// `check` of the parse fails exits with 1, which the growth's measure reports as a failure.
std::int64_t parse_peak_growth(const std::string& text,
                               const std::function<bool(const std::expected<sv::SvDocument, sv::SvError>&)>& check) {
  testing_support::TempDir tmp;
  const auto file = tmp / "BugSack.lua";
  testing_support::write_file(file, text);
  return testing_support::child_peak_growth([&] {
    auto bytes = sv::read_saved_variables(file);
    if (!bytes || !check(sv::parse_saved_variables(std::move(*bytes)))) _exit(1);
  });
}

TEST(SvMemory, FollowsTheLiveDataNotTheText) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer, resident memory is mostly its shadow and the freed blocks it holds back";
#endif
  struct Case {
    const char* name;
    std::string text;
    bool parses;
    std::int64_t live;  // bytes the result may hold beyond the file's text
  };
  const std::vector<Case> cases = {
      // Refused at its first byte: nothing beyond the bytes themselves.
      {"invalid bytes", std::string(16 * mib, '\xFF'), false, 0},
      // One live entry; each write of the key replaces it.
      {"one fraction key written again and again", repeated("x = {", "[5e-324]=1,", 200000, "}"), true, 0},
      {"one key whose table is replaced again and again", repeated("x = {", "a={1,2,3,4,5,6,7,8,9},", 100000, "}"),
       true, 0},
      // Two million live items, each a value of 16 bytes.
      {"a long list", repeated("x = {", "1,", 2000000, "}"), true, 2000000 * 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto size = static_cast<std::int64_t>(c.text.size());
    const std::int64_t growth = parse_peak_growth(c.text, [&](const auto& doc) { return doc.has_value() == c.parses; });
    ASSERT_GE(growth, 0);
    // The file's bytes are held while they are parsed; beyond them, the live data, half as much
    // again of both, and the child's first use of the reader's code.
    const std::int64_t bound = (size + c.live) * 3 / 2 + 4 * mib;
    EXPECT_LE(growth, bound) << growth / 1024 << " KiB for a file of " << size / 1024 << " KiB";
  }
}

// Bytes that are no UTF-8 inside a string read as U+FFFD, three bytes each here: the reader holds
// the file's bytes and the converted text once, and nothing as large beside them.
TEST(SvMemory, InvalidBytesInAStringAreConvertedOnceNoSanitize) {
  const std::string invalid(16 * mib, '\xFF');
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a quoted string", "x = \"" + invalid + "\""},
      {"a long string", "x = [==[" + invalid + "]==]"},
      {"a quoted string with escapes", "x = '\\65" + invalid + "\\255'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto size = static_cast<std::int64_t>(c.text.size());
    const auto converted = static_cast<std::int64_t>(invalid.size()) * 3;
    const std::int64_t growth = parse_peak_growth(c.text, [&](const auto& doc) {
      const sv::SvValue* x = doc ? doc->get("x") : nullptr;
      return x && x->is_string() && x->as_string().size() >= static_cast<std::size_t>(converted);
    });
    ASSERT_GE(growth, 0);
    // The file's bytes and the converted text, a tenth more, and the child's first use of the
    // reader's code.
    const std::int64_t bound = (size + converted) * 11 / 10 + 4 * mib;
    EXPECT_LE(growth, bound) << growth / 1024 << " KiB for a file of " << size / 1024 << " KiB";
  }
}

}  // namespace
