#pragma once

// The Lua 5.1 syntax check: the parser compiles the text and nothing is ever run.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsx/file_error.h"

namespace archive {

// Nothing when the text parses as one Lua 5.1 chunk, else the parser's first error (valid UTF-8).
// Precompiled chunks are refused without reaching the loader; running out of memory gives its
// own text, never a syntax error.
std::optional<std::string> lua_syntax_error(std::string_view source);

struct LuaFailure {
  std::string path;   // relative to the examined folder, "/" between parts
  std::string error;  // the parser's text
};

// Parses every file below the folder whose extension is "lua" in any letter case, in path order,
// and lists those that fail. A listing or reading error ends the check.
std::expected<std::vector<LuaFailure>, fsx::FileError> check_lua_files(const std::filesystem::path& folder);

}  // namespace archive
