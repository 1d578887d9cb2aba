#include "archive/lua_check.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <lua.hpp>

#include "archive/messages.h"
#include "fsx/fsx.h"
#include "util/parallel.h"
#include "util/text.h"
#include "util/utf8.h"

namespace archive {
namespace {

// The first byte of a precompiled chunk; the loader would hand such text to the bytecode loader.
constexpr char precompiled_mark = '\x1b';

// A fixed chunk name starting with "=" is used as written, so the message never quotes the source.
constexpr char chunk_name[] = "=lua";

bool is_lua_file(std::string_view name) {
  return text::ascii_iequals(std::filesystem::path(name).extension().string(), ".lua");
}

}  // namespace

std::optional<std::string> lua_syntax_error(std::string_view source) {
  if (!source.empty() && source.front() == precompiled_mark) return msg::lua_precompiled;
  lua_State* state = luaL_newstate();
  if (state == nullptr) return msg::lua_out_of_memory;
  const int status = luaL_loadbuffer(state, source.data(), source.size(), chunk_name);
  std::optional<std::string> error;
  if (status == LUA_ERRMEM) {
    error = msg::lua_out_of_memory;
  } else if (status != 0) {
    std::size_t length = 0;
    const char* message = lua_type(state, -1) == LUA_TSTRING ? lua_tolstring(state, -1, &length) : nullptr;
    // A message can end inside a multi-byte character ("near '\xEF'").
    error = (message == nullptr || length == 0) ? std::string(msg::lua_parse_error)
                                                : utf8::lossy(std::string_view(message, length));
  }
  lua_close(state);
  return error;
}

std::expected<std::vector<LuaFailure>, fsx::FileError> check_lua_files(const std::filesystem::path& folder) {
  auto files = fsx::list_tree(folder, [](const fsx::TreeFile& file) { return is_lua_file(file.name); });
  if (!files) return std::unexpected(files.error());
  // Parsed on several cores, one file at a time per thread; the outcomes are read in path order,
  // so the failures and the reading error that ends the check are those of a check file by file.
  using Outcome = std::expected<std::optional<std::string>, fsx::FileError>;
  std::vector<std::optional<Outcome>> outcomes(files->size());
  parallel::for_each_index(files->size(), [&](std::size_t k) {
    auto bytes = fsx::read_file(folder / (*files)[k], std::numeric_limits<std::uint64_t>::max());
    if (!bytes) {
      outcomes[k].emplace(std::unexpect, std::move(bytes.error()));
      return parallel::Next::stop;
    }
    const std::string source = utf8::is_valid(*bytes) ? std::move(*bytes) : utf8::lossy(*bytes);
    outcomes[k].emplace(lua_syntax_error(source));
    return parallel::Next::more;
  });
  std::vector<LuaFailure> failures;
  for (std::size_t k = 0; k < files->size(); ++k) {
    auto& outcome = *outcomes[k];
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (!*outcome) continue;
    std::string path = std::move((*files)[k]);
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    failures.push_back({std::move(path), std::move(**outcome)});
  }
  return failures;
}

}  // namespace archive
