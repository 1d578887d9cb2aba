#include "archive/lua_check.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/utf8.h"

namespace {

TEST(LuaCheck, SyntaxErrors) {
  struct Case {
    const char* label;
    std::string source;
    const char* fragment;  // nullptr: the text parses
  };
  const std::vector<Case> cases = {
      {"empty chunk", "", nullptr},
      {"statements", "local t = { a = 1, [2] = 'x' }\nfunction t.f(...) return select('#', ...) end\n", nullptr},
      // Parsed, never run: either would end or fail the test process if it ran.
      {"code that would run", "os.exit(3)\nerror('ran')\n", nullptr},
      {"invalid bytes inside a string", "x = '\xff\xfe'", nullptr},
      {"unexpected symbol", "x = = 1", "unexpected symbol near '='"},
      {"position of the error", "x = 1\ny = = 2", ":2:"},
      {"missing end", "if x then\n", "'end' expected"},
      {"unfinished string", "x = 'abc", "unfinished string"},
      {"lua 5.2 goto label", "::top::", "unexpected symbol"},
      {"nesting beyond the parser's limit", "x = " + std::string(300, '(') + "1" + std::string(300, ')'),
       "syntax levels"},
      {"precompiled chunk", "\x1bLuaQ\x00\x01\x04", "precompiled"},
      // The lexer quotes one byte of a multi-byte character; the text must stay valid UTF-8.
      {"lone byte in the message", "x = \xef\xbb\xbf", "near '\xef\xbf\xbd'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto error = archive::lua_syntax_error(c.source);
    if (c.fragment == nullptr) {
      EXPECT_FALSE(error.has_value()) << *error;
      continue;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(c.fragment), std::string::npos) << *error;
    EXPECT_TRUE(utf8::is_valid(*error)) << *error;
  }
}

TEST(LuaCheck, FilesBelowAFolder) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "a/ok.lua", "return 1");
  testing_support::write_file(dir / "b/bad.LUA", "return return");
  testing_support::write_file(dir / "b/not-lua.txt", "return return");
  testing_support::write_file(dir / "c/bad.lua", "end");
  testing_support::write_file(dir / "c/latin1.lua", "x = '\xe9t\xe9'");
  testing_support::write_file(dir / "d/.lua", "return return");  // no extension

  const auto failures = archive::check_lua_files(dir.path());
  ASSERT_TRUE(failures.has_value()) << failures.error().text;
  ASSERT_EQ(failures->size(), 2u);
  EXPECT_EQ((*failures)[0].path, "b/bad.LUA");
  EXPECT_EQ((*failures)[1].path, "c/bad.lua");
  EXPECT_NE((*failures)[1].error.find("'<eof>' expected near 'end'"), std::string::npos) << (*failures)[1].error;
}

// Checked on several cores, yet the failures are those of a check file by file: all of them, in
// path order. The first failing file is large and slow to parse, the later ones are small, so the
// later ones usually finish first.
TEST(LuaCheck, ManyFailuresInPathOrder) {
  testing_support::TempDir dir;
  std::string slow = "local t = {\n";
  for (int i = 0; i < 40000; ++i) slow += "  { id = " + std::to_string(i) + ", text = 'step' },\n";
  slow += "return return\n";
  testing_support::write_file(dir / "a/aa_slow.lua", slow);
  std::vector<std::string> expected = {"a/aa_slow.lua"};
  for (int i = 0; i < 60; ++i) {
    const std::string name = fmt::format("b/{:02}.lua", i);
    const bool bad = i % 7 == 3;
    testing_support::write_file(dir / name, bad ? "x = = 1" : "return 1");
    if (bad) expected.push_back(name);
  }

  const auto failures = archive::check_lua_files(dir.path());
  ASSERT_TRUE(failures.has_value()) << failures.error().text;
  std::vector<std::string> paths;
  for (const auto& f : *failures) paths.push_back(f.path);
  EXPECT_EQ(paths, expected);
  EXPECT_NE(failures->front().error.find(":40002:"), std::string::npos) << failures->front().error;
}

}  // namespace
