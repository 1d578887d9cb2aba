// Reads SavedVariables the way the harvest and the learning data do (read_text_lossy, then the
// parse) and times it against Lua 5.1 loading the same file with dofile, each run in a child
// process of its own. Files: the real 3.7 MB Details.lua, and a generated learning database of
// about 20 MB (50,000 quests with texts, objectives and spots). Prints the medians of the runs,
// their ratio, and the peak memory of each side as its growth of ru_maxrss over an empty child.
// Last, a database of 160,000 quests, which Lua 5.1 itself refuses, is parsed once.
//
//   bench_sv [runs]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <lua5.1/lauxlib.h>
#include <lua5.1/lua.h>
#include <lua5.1/lualib.h>

#include "child_sample.h"
#include "generated_learning_db.h"
#include "support/temp_dir.h"
#include "sv/sv.h"

namespace {

namespace fs = std::filesystem;

using bench::in_child;
using bench::now;
using bench::Sample;

int lua_now(lua_State* L) {
  lua_pushnumber(L, now());
  return 1;
}

double ours(const fs::path& file) {
  const double start = now();
  auto text = sv::read_saved_variables(file);
  if (!text) return -1;
  auto doc = sv::parse_saved_variables(std::move(*text));
  const double took = now() - start;
  return doc ? took : -1;
}

double lua(const fs::path& file) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushcfunction(L, lua_now);
  lua_setglobal(L, "now");
  lua_pushstring(L, file.c_str());
  lua_setglobal(L, "path");
  // Timed inside Lua; the loaded tables stay referenced until the child reports.
  const char* script = "local t = now(); dofile(path); took = now() - t";
  if (luaL_dostring(L, script) != 0) {
    std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    return -1;
  }
  lua_getglobal(L, "took");
  return lua_tonumber(L, -1);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

void compare(const char* name, const fs::path& file, int runs, long empty_kb) {
  std::vector<double> our_times, lua_times;
  long our_kb = 0, lua_kb = 0;
  for (int i = 0; i < runs; ++i) {
    const Sample a = in_child([&] { return ours(file); });
    const Sample b = in_child([&] { return lua(file); });
    if (a.seconds < 0 || b.seconds < 0) {
      std::printf("%s: a run failed\n", name);
      return;
    }
    our_times.push_back(a.seconds);
    lua_times.push_back(b.seconds);
    our_kb = std::max(our_kb, a.maxrss_kb - empty_kb);
    lua_kb = std::max(lua_kb, b.maxrss_kb - empty_kb);
  }
  const double o = median(our_times), l = median(lua_times);
  std::printf("%-20s %6.1f MB  ours %7.3f s  lua %7.3f s  %5.2fx faster   peak growth ours %7.1f MB  lua %7.1f MB  (%.2f of Lua's)\n",
              name, static_cast<double>(fs::file_size(file)) / 1e6, o, l, l / o, our_kb / 1024.0, lua_kb / 1024.0,
              static_cast<double>(our_kb) / static_cast<double>(lua_kb));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  testing_support::TempDir tmp;
  const fs::path db = tmp / "DuvuredErovo.lua";
  generated_learning_db::write(db, 50000);
  const fs::path big = tmp / "DuvuredErovo-160k.lua";
  generated_learning_db::write(big, 160000);

  const long empty_kb = in_child([] { return 0.0; }).maxrss_kb;
  std::printf("medians of %d runs, each in a child process\n", runs);
  compare("learning database", db, runs, empty_kb);
  compare("Details.lua", testing_support::fixture("savedvariables/Details.lua"), runs, empty_kb);

  const Sample large = in_child([&] { return ours(big); });
  std::printf("%-20s %6.1f MB  ours %7.3f s (Lua 5.1: %s)\n", "160,000 quests", static_cast<double>(fs::file_size(big)) / 1e6,
              large.seconds, in_child([&] { return lua(big); }).seconds < 0 ? "refuses" : "loads");
  return 0;
}
