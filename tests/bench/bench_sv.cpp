// Reads SavedVariables the way the harvest and the learning data do (read_saved_variables, then
// the parse) and times it against Lua 5.1 loading the same file with dofile, each run in a child
// process of its own. Files: the real 3.7 MB Details.lua, a generated learning database of about
// 20 MB (50,000 quests with texts, objectives and spots), and hostile shapes: one fraction key
// written 4,500,000 times, lists of 25,000,000 and 4,000,000 items, a million empty tables. Prints
// the medians of the runs, their ratio, and the peak memory of each side as its growth of
// ru_maxrss over an empty child; for the hostile shapes, whether the reader keeps to Lua's time
// and to 1.25 times Lua's peak. Last, a database of 160,000 quests, which Lua 5.1 itself refuses,
// is parsed once, and a file of 1 GiB of 0xFF bytes, which the reader must refuse holding no more
// than 1.5 times its size. A string of 256 MiB of 0xFF bytes, each read as U+FFFD, is read beside
// Lua too, with the goal that the reader's peak is at most the file and its converted text and a
// tenth more.
//
//   bench_sv [runs]      (runs of the real files; the hostile shapes run 3 times)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "timing.h"

namespace {

namespace fs = std::filesystem;

using bench::in_child;
using bench::median;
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

struct Compared {
  double ours = -1, lua = -1;  // median seconds
  double our_mb = 0, lua_mb = 0;
};

Compared compare(const char* name, const fs::path& file, int runs, long empty_kb) {
  std::vector<double> our_times, lua_times;
  long our_kb = 0, lua_kb = 0;
  for (int i = 0; i < runs; ++i) {
    const Sample a = in_child([&] { return ours(file); });
    const Sample b = in_child([&] { return lua(file); });
    if (a.seconds < 0 || b.seconds < 0) {
      std::printf("%s: a run failed\n", name);
      return {};
    }
    our_times.push_back(a.seconds);
    lua_times.push_back(b.seconds);
    our_kb = std::max(our_kb, a.maxrss_kb - empty_kb);
    lua_kb = std::max(lua_kb, b.maxrss_kb - empty_kb);
  }
  const Compared c{median(our_times), median(lua_times), our_kb / 1024.0, lua_kb / 1024.0};
  std::printf("%-26s %6.1f MB  ours %7.3f s  lua %7.3f s  %5.2fx faster   peak growth ours %7.1f MB  lua %7.1f MB  (%.2f of Lua's)\n",
              name, static_cast<double>(fs::file_size(file)) / 1e6, c.ours, c.lua, c.lua / c.ours, c.our_mb, c.lua_mb,
              c.our_mb / c.lua_mb);
  return c;
}

// A file of `head`, `unit` written `times` times, and `tail`.
void write_repeated(const fs::path& file, std::string_view head, std::string_view unit, std::size_t times,
                    std::string_view tail) {
  std::ofstream out(file, std::ios::binary);
  std::string piece;
  for (std::size_t i = 0; i < 4096; ++i) piece += unit;
  out << head;
  for (std::size_t left = times; left > 0;) {
    const std::size_t n = std::min<std::size_t>(left, 4096);
    out.write(piece.data(), static_cast<std::streamsize>(n * unit.size()));
    left -= n;
  }
  out << tail;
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

  struct Shape {
    const char* name;
    const char* head;
    const char* unit;
    std::size_t times;
  };
  const Shape shapes[] = {
      {"[5e-324]=1, x 4,500,000", "BugSackDB = {", "[5e-324]=1,", 4500000},
      {"BugSackDB = {1,1,...}", "BugSackDB = {", "1,", 25000000},
      {"x={1,1,...}, 4M items", "x={", "1,", 4000000},
      {"1M empty tables", "x={", "{},", 1000000},
  };
  std::printf("\nhostile shapes, medians of 3 runs; goal: at most Lua's time and 1.25 times its peak\n");
  for (const Shape& shape : shapes) {
    const fs::path file = tmp / "BugSack.lua";
    write_repeated(file, shape.head, shape.unit, shape.times, "}");
    const Compared c = compare(shape.name, file, 3, empty_kb);
    std::printf("%-26s goal %s (time %.2f of Lua's, peak %.2f of Lua's)\n", "",
                c.ours >= 0 && c.ours <= c.lua && c.our_mb <= 1.25 * c.lua_mb ? "met" : "NOT met", c.ours / c.lua,
                c.our_mb / c.lua_mb);
    fs::remove(file);
  }

  // Bytes that are no UTF-8 inside one string read as U+FFFD, three bytes each: the reader holds
  // the file and its converted text, and at most a tenth more.
  {
    const std::size_t bytes = std::size_t{256} << 20;
    const fs::path file = tmp / "BugSack.lua";
    write_repeated(file, "BugSackDB = \"", "\xFF", bytes, "\"");
    const Compared c = compare("256 MiB of 0xFF in a string", file, 3, empty_kb);
    const double size_mb = static_cast<double>(fs::file_size(file)) / (1 << 20);
    const double goal_mb = 1.1 * (size_mb + 3.0 * static_cast<double>(bytes) / (1 << 20));
    std::printf("%-26s goal %s (peak %.0f MiB; the file and its converted text %.0f MiB, a tenth more %.0f MiB)\n", "",
                c.ours >= 0 && c.our_mb <= goal_mb ? "met" : "NOT met", c.our_mb, goal_mb / 1.1, goal_mb);
    fs::remove(file);
  }

  const Sample large = in_child([&] { return ours(big); });
  std::printf("\n%-26s %6.1f MB  ours %7.3f s (Lua 5.1: %s)\n", "160,000 quests", static_cast<double>(fs::file_size(big)) / 1e6,
              large.seconds, in_child([&] { return lua(big); }).seconds < 0 ? "refuses" : "loads");

  // Refused at its first byte: the reader may hold the bytes, and half as much again.
  const fs::path invalid = tmp / "BugSack.lua";
  write_repeated(invalid, "", "\xFF", std::size_t{1} << 30, "");
  const Sample refused = in_child([&] {
    const double start = now();
    auto text = sv::read_saved_variables(invalid);
    if (!text || sv::parse_saved_variables(std::move(*text)).has_value()) return -1.0;
    return now() - start;
  });
  const double growth_mb = (refused.maxrss_kb - empty_kb) / 1024.0;
  const double size_mb = static_cast<double>(fs::file_size(invalid)) / (1 << 20);
  std::printf("%-26s %6.0f MiB  ours %7.3f s, peak growth %.0f MiB (%.2f of its size; goal at most 1.5: %s)\n",
              "1 GiB of 0xFF bytes", size_mb, refused.seconds, growth_mb, growth_mb / size_mb,
              refused.seconds >= 0 && growth_mb <= 1.5 * size_mb ? "met" : "NOT met");
  return 0;
}
