// The whole guide update, end to end: run_update of a generated build of about 3,000 files and
// 40 MB from a loopback HTTPS release website into an AddOns folder that holds the previous build
// (download, checks, backup, swap, verification), against the same work done by command-line
// tools: curl, sha256sum, unzip -q, luac5.1 -p over every Lua file, cp -r for the backup, mv for
// the swap and sha256sum of the staged and the installed trees. Prints both medians, their ratio
// (at most 1 meets the goal) and the update's peak memory (goal: under 64 MB).
//
//   bench_update [rounds]
//
// The website and the build generator run in processes of their own, and each update runs in a
// fresh child, so the peak resident size measured is the update's alone.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/update.h"
#include "generated_build.h"
#include "paths/folders.h"
#include "paths/paths.h"
#include "settings/settings.h"
#include "support/release_site.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr char old_version[] = "4.1.0";
constexpr char new_version[] = "4.2.0";
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void spit(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

void run_shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

// Runs `work` in a child process; gives its exit status and peak resident size in KiB.
struct ChildRun {
  int status = -1;
  long peak_kib = 0;
};
ChildRun in_child(const std::function<int()>& work) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) std::_Exit(work());
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait failed");
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// The release website, in a process of its own: publishes the new build, writes where it is and
// whom to trust into site.json, and serves until its pipe closes.
struct SiteProcess {
  pid_t pid = -1;
  int pipe_write = -1;
  net::ReleaseSite site;

  SiteProcess(const fs::path& dir) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      ::close(fds[1]);
      {
        testing_support::LoopbackReleaseSite loopback;
        const std::string archive = slurp(dir / "new.zip");
        const auto m = testing_support::manifest_json(new_version, archive);
        loopback.publish_manifest(m.dump());
        loopback.serve_file(m["file"]["url"].get<std::string>(), archive);
        const auto s = loopback.site();
        spit(dir / "site.json.tmp", nlohmann::json{{"base", s.base_url}, {"roots", s.root_certificates},
                                                   {"key", s.public_key}, {"url", m["file"]["url"]}}
                                        .dump());
        fs::rename(dir / "site.json.tmp", dir / "site.json");
        char byte;
        while (::read(fds[0], &byte, 1) > 0) {
        }
      }
      std::_Exit(0);
    }
    ::close(fds[0]);
    pipe_write = fds[1];
    while (!fs::exists(dir / "site.json")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto j = nlohmann::json::parse(slurp(dir / "site.json"));
    site = net::ReleaseSite{j["base"], j["roots"], net::release_key_id, j["key"], net::standard_limits()};
    spit(dir / "roots.pem", j["roots"].get<std::string>());
  }
  ~SiteProcess() {
    ::close(pipe_write);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

struct Fixture {
  fs::path root;
  fs::path addons;
  fs::path data;
};

// A fresh game folder whose AddOns folder holds the previous build, and an empty data folder.
Fixture fresh_fixture(const fs::path& dir, const std::string& name) {
  Fixture f{dir / name, dir / name / "game/Interface/AddOns", dir / name / "data"};
  fs::remove_all(f.root);
  fs::create_directories(f.addons);
  fs::create_directories(f.data);
  run_shell(fmt::format("unzip -q '{}' -d '{}'", (dir / "old.zip").string(), f.addons.string()));
  settings::Settings s = settings::load_settings(f.data);
  s.addons_path = f.addons.string();
  if (!settings::save_settings(f.data, s)) throw std::runtime_error("cannot write the settings");
  run_shell("sync");
  return f;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string tools_script(const Fixture& f, const SiteProcess& site, const fs::path& roots, const std::string& url) {
  const std::string a = f.addons.string();
  const std::string staging = a + "/.staging";
  const std::string backup = f.data.string() + "/backup";
  std::string folders;
  for (const auto folder : paths::addon_folders) folders += fmt::format(" {}", folder);
  return fmt::format(
      "set -e\n"
      "mkdir -p '{d}/downloads' '{s}/new' '{s}/old' '{b}'\n"
      "curl -sSf --cacert '{r}' -o '{d}/downloads/build.zip' '{u}'\n"
      "sha256sum '{d}/downloads/build.zip' > /dev/null\n"
      "unzip -q '{d}/downloads/build.zip' -d '{s}/new'\n"
      "find '{s}/new' -name '*.lua' -print0 | xargs -0 luac5.1 -p\n"
      "cd '{a}' && cp -r{f} '{b}/'\n"
      "cd '{b}' && find . -type f -print0 | xargs -0 sha256sum > /dev/null\n"
      "cd '{s}/new' && find . -type f -print0 | xargs -0 sha256sum > /dev/null\n"
      "for x in{f}; do mv '{a}'/$x '{s}/old/'; mv '{s}/new'/$x '{a}/'; done\n"
      "cd '{a}' && find{f} -type f -print0 | xargs -0 sha256sum > /dev/null\n",
      fmt::arg("d", f.data.string()), fmt::arg("s", staging), fmt::arg("b", backup), fmt::arg("r", roots.string()),
      fmt::arg("u", site.site.base_url + url), fmt::arg("a", a), fmt::arg("f", folders));
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) try {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  testing_support::TempDir dir;
  // Generated in a child so that the archives' buffers never count towards the update's memory.
  const auto made = in_child([&] {
    bench::make_build(dir / "old.zip", old_version, 7);
    bench::make_build(dir / "new.zip", new_version, 42);
    return 0;
  });
  if (made.status != 0) throw std::runtime_error("cannot generate the builds");
  std::printf("build: %d files, %.1f MB zip\n", bench::build_files,
              static_cast<double>(fs::file_size(dir / "new.zip")) / 1e6);

  SiteProcess site(dir.path());
  const std::string url = fmt::format("/manager/files/{}.zip", new_version);

  std::vector<double> program;
  std::vector<double> tools;
  long peak_kib = 0;
  for (int round = 0; round < rounds; ++round) {
    const Fixture p = fresh_fixture(dir.path(), "program");
    const auto start = std::chrono::steady_clock::now();
    const auto run = in_child([&] {
      auto result = commands::run_update_in(commands::UpdateEnv{p.data, site.site, {}}, std::nullopt, std::nullopt);
      if (!result) std::fprintf(stderr, "update failed: %s\n", result.error().text.c_str());
      return result ? 0 : 1;
    });
    program.push_back(seconds_since(start));
    if (run.status != 0) throw std::runtime_error("the update failed");
    if (paths::installed_addon_version(p.addons) != new_version) throw std::runtime_error("not installed");
    peak_kib = std::max(peak_kib, run.peak_kib);

    const Fixture t = fresh_fixture(dir.path(), "tools");
    const std::string script = tools_script(t, site, dir / "roots.pem", url);
    spit(dir / "tools.sh", script);
    const auto tools_start = std::chrono::steady_clock::now();
    run_shell(fmt::format("sh '{}'", (dir / "tools.sh").string()));
    tools.push_back(seconds_since(tools_start));
  }
  const double p = median(program);
  const double t = median(tools);
  std::printf("run_update:               %.3f s (median of %d)\n", p, rounds);
  std::printf("command-line tools:       %.3f s (median of %d)\n", t, rounds);
  std::printf("ratio (program / tools):  %.2f\n", p / t);
  std::printf("peak memory of the update: %.1f MB\n", static_cast<double>(peak_kib) / 1024.0);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_update: %s\n", e.what());
  return 1;
}
