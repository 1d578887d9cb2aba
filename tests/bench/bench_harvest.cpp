// A harvest as run_harvest makes it: a generated learning database of 50,000 quests (about 19 MB)
// and a character file copied, hashed, zipped, both harvests' snapshots read and compared with
// the previous harvest of the same files, summary.md written and the command's answer written as
// JSON text. Against it, the same work done by the tools in one pipeline: `lua5.1` loading the
// file, `sha256sum` and `zip -6`. Each harvest runs in a child process of its own; the rounds
// alternate. Prints the medians and their ratio (goal: at most 0.8), and the harvest's peak
// memory as its growth of ru_maxrss over an empty child, against the same growth of Lua 5.1
// loading the file with dofile in a child (goal: at most Lua's), and the peak of the lua5.1
// program of the pipeline itself.
//
//   bench_harvest [rounds] [quests]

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

#include <lua5.1/lauxlib.h>
#include <lua5.1/lua.h>
#include <lua5.1/lualib.h>

#include "commands/harvest_results.h"
#include "child_sample.h"
#include "generated_learning_db.h"
#include "harvest/run.h"
#include "support/temp_dir.h"
#include "timing.h"
#include "util/json_write.h"

namespace {

namespace fs = std::filesystem;

using bench::in_child;
using bench::median;
using bench::now;
using bench::Sample;

// Runs a program with its output discarded; true when it exits with 0. `maxrss_kb`, when given,
// receives the program's own peak memory.
bool run(const std::vector<std::string>& argv, long* maxrss_kb = nullptr) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (maxrss_kb) *maxrss_kb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Game {
  fs::path addons, learning_db, harvest_folder;
};

double harvest_once(const Game& g) {
  const double start = now();
  auto outcome = harvest::harvest_and_compare(g.addons, g.harvest_folder, false, timefmt::system_clock());
  if (!outcome) {
    std::fprintf(stderr, "harvest: %s\n", outcome.error().text.c_str());
    return -1;
  }
  const std::string answer = jsonw::compact(commands::harvest_result_json(*outcome));
  const double took = now() - start;
  return answer.empty() ? -1 : took;
}

double tools_once(const Game& g, const fs::path& zip, long& lua_maxrss_kb) {
  const double start = now();
  fs::remove(zip);
  const bool ok = run({"lua5.1", "-e", "dofile(os.getenv('DB'))"}, &lua_maxrss_kb) &&
                  run({"sha256sum", g.learning_db.string()}) &&
                  run({"zip", "-q", "-6", "-j", zip.string(), g.learning_db.string()});
  const double took = now() - start;
  return ok ? took : -1;
}

double lua_load(const fs::path& file) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // The loaded tables stay referenced until the child reports.
  if (luaL_dofile(L, file.c_str()) != 0) {
    std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    return -1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int quests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50000;
  testing_support::TempDir tmp;
  const fs::path game = tmp / "World of Warcraft" / "_forever_";
  Game g{game / "Interface" / "AddOns", game / "WTF" / "Account" / "ACC" / "SavedVariables" / "DuvuredErovo.lua",
         tmp / "Documents" / "DuvuredErovo-harvest"};
  fs::create_directories(g.addons);
  fs::create_directories(g.learning_db.parent_path());
  generated_learning_db::write(g.learning_db, quests);
  testing_support::write_file(game / "WTF" / "Account" / "ACC" / "Realm" / "Bob" / "SavedVariables" / "DuvuredErovo.lua",
                              "DuvuredErovoCharDB = { level = 60, zozirDone = { s1 = true, s2 = true } }\n");
  setenv("DB", g.learning_db.c_str(), 1);
  const fs::path tools_zip = tmp / "tools.zip";

  // The first harvest has no previous one to read; every timed one has.
  if (in_child([&] { return harvest_once(g); }).seconds < 0) return 1;

  const long empty_kb = in_child([] { return 0.0; }).maxrss_kb;
  std::vector<double> ours, tools;
  long our_kb = 0, lua_kb = 0, lua_tool_kb = 0;
  for (int i = 0; i < rounds; ++i) {
    const Sample a = in_child([&] { return harvest_once(g); });
    long tool_kb = 0;
    const double b = tools_once(g, tools_zip, tool_kb);
    lua_tool_kb = std::max(lua_tool_kb, tool_kb);
    const Sample l = in_child([&] { return lua_load(g.learning_db); });
    if (a.seconds < 0 || b < 0 || l.seconds < 0) {
      std::printf("a run failed\n");
      return 1;
    }
    ours.push_back(a.seconds);
    tools.push_back(b);
    our_kb = std::max(our_kb, a.maxrss_kb - empty_kb);
    lua_kb = std::max(lua_kb, l.maxrss_kb - empty_kb);
  }
  const double o = median(ours), t = median(tools);
  std::printf("learning database %.1f MB, %d quests; medians of %d rounds\n",
              static_cast<double>(fs::file_size(g.learning_db)) / 1e6, quests, rounds);
  std::printf("harvest %.3f s  tools %.3f s  ratio %.2f (goal 0.8)\n", o, t, o / t);
  std::printf("peak growth: harvest %.1f MB  Lua loading the file %.1f MB  (%.2f of Lua's, goal 1)\n", our_kb / 1024.0,
              lua_kb / 1024.0, static_cast<double>(our_kb) / static_cast<double>(lua_kb));
  std::printf("peak of the lua5.1 program itself: %.1f MB  (harvest growth %.2f of it)\n", lua_tool_kb / 1024.0,
              static_cast<double>(our_kb) / static_cast<double>(lua_tool_kb));
  return 0;
}
