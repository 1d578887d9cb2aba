// The whole guide update, end to end: run_update of a generated build of 3,004 files from a
// loopback HTTPS release website into an AddOns folder that holds the previous build (download,
// checks, backup, swap, verification, removal of the old tree), at three sizes (10, 40 and 150 MB),
// against two anchors run in the same rounds, alternating:
//   plain:   the same work by command-line tools: curl, sha256sum, unzip -q, luac5.1 -p over every
//            Lua file, cp -r for the backup, mv for the swap, sha256sum of the trees;
//   durable: the plain pipeline plus the flushes a crash-safe install needs (sync -f after the
//            backup and before the swap, a journal fsynced around every mv, both parents fsynced
//            per rename) and rm -rf of the old tree, which the program also removes.
// Prints, per size, the medians by phase (the program's phases come from a run that calls the
// update's steps one by one, in its order), the medians of the whole runs, the ratios to both
// anchors (goals: at most 0.8 of the durable anchor at 40 MB, 1.0 at 10 and 150 MB) and the
// update's peak memory (goal: at most 32 MB). Also prints the mount options of the file system.
//
//   bench_update [rounds] [size in MB]...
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
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/build_check.h"
#include "archive/unzip.h"
#include "commands/update.h"
#include "fsx/fsx.h"
#include "generated_build.h"
#include "install/backup.h"
#include "install/download.h"
#include "net/check_file.h"
#include "net/fetch_manifest.h"
#include "paths/folders.h"
#include "paths/paths.h"
#include "settings/settings.h"
#include "swap/swap.h"
#include "support/release_site.h"
#include "support/temp_dir.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
using bench::median;
using bench::seconds_since;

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
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      ::close(fds[1]);
      {
        testing_support::LoopbackReleaseSite loopback;
        const std::string archive = slurp(dir / "new.zip");
        const auto m = testing_support::manifest_json(new_version, archive);
        loopback.publish_manifest(m.dump());
        loopback.serve_file(m["file"]["url"].get<std::string>(), archive);
        const auto s = loopback.site();
        spit(dir / "site.json.tmp",
             nlohmann::json{
                 {"base", s.base_url}, {"roots", s.root_certificates}, {"key", s.public_key}, {"url", m["file"]["url"]}}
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

using Phases = std::map<std::string, double>;  // phase → seconds

const std::vector<std::string> phase_names = {"download",    "archive digest", "unpack",         "lua checks", "backup",
                                              "hash staged", "swap",           "hash installed", "remove old"};

// The update's steps one by one, in the order run_update takes them, each timed.
Phases program_phases(const Fixture& f, const net::ReleaseSite& site, const fs::path& times_file) {
  const auto run = in_child([&] {
    Phases phases;
    auto lap = std::chrono::steady_clock::now();
    const auto step = [&](const char* name, bool ok) {
      if (!ok) {
        std::fprintf(stderr, "phase failed: %s\n", name);
        std::_Exit(1);
      }
      const auto now = std::chrono::steady_clock::now();
      phases[name] += std::chrono::duration<double>(now - lap).count();
      lap = now;
    };
    auto loaded = settings::load_settings(f.data);
    auto ctx = paths::install_context(loaded);
    step("download", ctx.has_value());
    ctx->data_dir = f.data;
    auto release = net::fetch_manifest(site);
    step("download", release.has_value());
    const fs::path archive = install::download_target(f.data, release->file);
    auto written = fsx::make_dirs(archive.parent_path()) ? install::download_hashed(site, release->file, archive)
                                                         : std::unexpected(Error{"no downloads folder"});
    step("download", written && net::check_digest(*written, release->file));
    step("archive digest", net::check_file(archive, release->file).has_value());
    auto staging = swap::staging_dir(ctx->addons_dir);
    const fs::path fresh = *staging / swap::staging_new;
    step("unpack", staging && archive::unzip_build(archive, fresh, paths::addon_folders,
                                                   fsx::addons_rule_folder(ctx->addons_dir)));
    auto folders = archive::check_build(fresh, release->version);
    step("lua checks", folders.has_value());
    step("backup", install::make_backup(*ctx).has_value());
    step("hash staged", install::hash_folders(fresh, *folders).has_value());
    step("swap", swap::swap_folders(*ctx, *staging, *folders).has_value());
    step("hash installed", install::hash_folders(ctx->addons_dir, *folders).has_value());
    step("remove old", fsx::remove_tree(*staging).has_value());
    nlohmann::json out = phases;
    spit(times_file, out.dump());
    return 0;
  });
  if (run.status != 0) throw std::runtime_error("the phase run failed");
  return nlohmann::json::parse(slurp(times_file)).get<Phases>();
}

// One phase of the tool pipeline: the plain anchor's commands and the durable anchor's.
struct ToolPhase {
  std::string plain;
  std::string durable;
};

std::string tools_script(const Fixture& f, const std::string& url, const fs::path& roots, bool durable,
                         const fs::path& times_file) {
  const std::string a = f.addons.string();
  const std::string s = a + "/.staging";
  const std::string b = f.data.string() + "/backup";
  const std::string d = f.data.string();
  std::string folders;
  for (const auto folder : paths::addon_folders) folders += fmt::format(" {}", folder);
  // Each rename announced and recorded in a flushed journal, both parents flushed.
  const std::string journalled_mv = fmt::format(
      "jmv() {{ echo \"moving $1\" >> '{j}'; sync '{j}'; mv \"$1\" "
      "\"$2/\"; sync \"$(dirname \"$1\")\" \"$2\"; "
      "echo moved >> '{j}'; sync '{j}'; }}\n",
      fmt::arg("j", d + "/journal"));
  const auto same = [](std::string commands) { return ToolPhase{commands, commands}; };
  const std::string copy = fmt::format("cd '{}' && cp -r{} '{}/'\n", a, folders, b);
  const std::string hash_copy = fmt::format("cd '{}' && find . -type f -print0 | xargs -0 sha256sum > /dev/null\n", b);
  const std::string swap_plain = fmt::format("for x in{f}; do mv '{a}'/$x '{s}/old/'; mv '{s}/new'/$x '{a}/'; done\n",
                                             fmt::arg("a", a), fmt::arg("s", s), fmt::arg("f", folders));
  const std::string swap_durable = fmt::format(
      "sync -f '{s}/new'\nfor x in{f}; do jmv '{a}'/$x '{s}/old'; "
      "jmv '{s}/new'/$x '{a}'; done\n",
      fmt::arg("a", a), fmt::arg("s", s), fmt::arg("f", folders));
  // In the order of phase_names.
  const std::vector<ToolPhase> phases = {
      same(fmt::format("mkdir -p '{d}/downloads' '{s}/new' '{s}/old' '{b}'\n"
                       "curl -sSf --cacert '{r}' -o '{d}/downloads/build.zip' '{u}'\n",
                       fmt::arg("d", d), fmt::arg("s", s), fmt::arg("b", b), fmt::arg("r", roots.string()),
                       fmt::arg("u", url))),
      same(fmt::format("sha256sum '{}/downloads/build.zip' > /dev/null\n", d)),
      same(fmt::format("unzip -q '{}/downloads/build.zip' -d '{}/new'\n", d, s)),
      same(fmt::format("find '{}/new' -name '*.lua' -print0 | xargs -0 luac5.1 -p\n", s)),
      {copy + hash_copy, copy + fmt::format("sync -f '{}'\n", b) + hash_copy},
      same(fmt::format("cd '{}/new' && find . -type f -print0 | xargs -0 "
                       "sha256sum > /dev/null\n",
                       s)),
      {swap_plain, swap_durable},
      same(fmt::format("cd '{}' && find{} -type f -print0 | xargs -0 sha256sum "
                       "> /dev/null\n",
                       a, folders)),
      {"", fmt::format("rm -rf '{}'\n", s)},
  };
  std::string script = "set -e\n" + journalled_mv;
  const std::string stamp = fmt::format("date +%s%N >> '{}'\n", times_file.string());
  script += stamp;
  for (const auto& phase : phases) script += (durable ? phase.durable : phase.plain) + stamp;
  return script;
}

// Runs a tool pipeline; gives the seconds of each phase (from the stamps it wrote).
Phases run_tools(const Fixture& f, const std::string& url, const fs::path& roots, bool durable, const fs::path& dir) {
  const fs::path times = dir / "times.txt";
  fs::remove(times);
  spit(dir / "tools.sh", tools_script(f, url, roots, durable, times));
  run_shell(fmt::format("sh '{}'", (dir / "tools.sh").string()));
  std::ifstream in(times);
  std::vector<double> stamps;
  for (long long ns = 0; in >> ns;) stamps.push_back(static_cast<double>(ns) / 1e9);
  if (stamps.size() != phase_names.size() + 1) throw std::runtime_error("the tool pipeline's stamps are missing");
  Phases out;
  for (std::size_t k = 0; k < phase_names.size(); ++k) out[phase_names[k]] = stamps[k + 1] - stamps[k];
  return out;
}

std::string mount_options(const fs::path& path) {
  std::ifstream mounts("/proc/mounts");
  std::string line;
  std::string best_target;
  std::string best;
  const std::string where = fs::canonical(path).string();
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string source, target, type, options;
    fields >> source >> target >> type >> options;
    const bool below = where == target || where.starts_with(target == "/" ? target : target + "/");
    if (below && target.size() >= best_target.size()) {
      best_target = target;
      best = fmt::format("{} on {} ({}): {}", source, target, type, options);
    }
  }
  return best;
}

struct Runs {
  std::vector<double> whole;
  std::map<std::string, std::vector<double>> phases;
  void add(const Phases& p) {
    for (const auto& [name, seconds] : p) phases[name].push_back(seconds);
  }
  double phase(const std::string& name) const {
    const auto it = phases.find(name);
    return it == phases.end() ? 0.0 : median(it->second);
  }
};

void bench_size(const fs::path& top, int megabytes, int rounds) {
  const fs::path dir = top / fmt::format("{}mb", megabytes);
  fs::create_directories(dir);
  const std::size_t file_bytes = static_cast<std::size_t>(megabytes) * 1'000'000 / 3000;
  // Generated in a child so that the archives' buffers never count towards the update's memory.
  std::uint64_t content = 0;
  const auto made = in_child([&] {
    bench::make_build(dir / "old.zip", old_version, 7, file_bytes);
    spit(dir / "content.txt", std::to_string(bench::make_build(dir / "new.zip", new_version, 42, file_bytes)));
    return 0;
  });
  if (made.status != 0) throw std::runtime_error("cannot generate the builds");
  content = std::stoull(slurp(dir / "content.txt"));
  std::printf("\n== build of %d MB: %d files, %.1f MB of content, %.1f MB zip\n", megabytes, bench::build_files,
              static_cast<double>(content) / 1e6, static_cast<double>(fs::file_size(dir / "new.zip")) / 1e6);

  SiteProcess site(dir);
  const std::string url = site.site.base_url + fmt::format("/manager/files/{}.zip", new_version);

  Runs program;
  Runs plain;
  Runs durable;
  long peak_kib = 0;
  const auto run_program = [&] {
    const Fixture p = fresh_fixture(dir, "program");
    const auto start = std::chrono::steady_clock::now();
    const auto run = in_child([&] {
      auto result = commands::run_update_in(commands::UpdateEnv{p.data, site.site, {}}, std::nullopt, std::nullopt);
      if (!result) std::fprintf(stderr, "update failed: %s\n", result.error().text.c_str());
      return result ? 0 : 1;
    });
    program.whole.push_back(seconds_since(start));
    if (run.status != 0) throw std::runtime_error("the update failed");
    if (paths::installed_addon_version(p.addons) != new_version) throw std::runtime_error("not installed");
    peak_kib = std::max(peak_kib, run.peak_kib);
  };
  const auto run_anchor = [&](Runs& runs, bool flushes) {
    const Fixture t = fresh_fixture(dir, flushes ? "durable" : "plain");
    const auto start = std::chrono::steady_clock::now();
    runs.add(run_tools(t, url, dir / "roots.pem", flushes, dir));
    runs.whole.push_back(seconds_since(start));
  };
  const std::vector<std::function<void()>> order = {run_program, [&] { run_anchor(plain, false); },
                                                    [&] { run_anchor(durable, true); }};
  for (int round = 0; round < rounds; ++round) {
    // Each round starts with another of the three, so none always runs on a cooler cache.
    for (std::size_t k = 0; k < order.size(); ++k) order[(k + static_cast<std::size_t>(round)) % order.size()]();
    program.add(program_phases(fresh_fixture(dir, "phases"), site.site, dir / "phases.json"));
  }
  fs::remove_all(dir / "program");
  fs::remove_all(dir / "plain");
  fs::remove_all(dir / "durable");
  fs::remove_all(dir / "phases");

  std::printf("%-16s %9s %9s %9s   (ms, medians of %d)\n", "phase", "program", "plain", "durable", rounds);
  for (const auto& name : phase_names) {
    std::printf("%-16s %9.0f %9.0f %9.0f\n", name.c_str(), program.phase(name) * 1e3, plain.phase(name) * 1e3,
                durable.phase(name) * 1e3);
  }
  const double p = median(program.whole);
  const double t = median(plain.whole);
  const double d = median(durable.whole);
  std::printf("%-16s %9.0f %9.0f %9.0f   (whole runs)\n", "total", p * 1e3, t * 1e3, d * 1e3);
  std::printf("ratio to plain:   %.2f\n", p / t);
  std::printf("ratio to durable: %.2f   (goal: at most %.1f)\n", p / d, megabytes == 40 ? 0.8 : 1.0);
  // The removal of the old tree waits on the file system's journal, which every other user of a
  // shared disk mounted with `discard` also waits on: the phases without it show the rest apart.
  double program_rest = 0;
  double durable_rest = 0;
  for (const auto& name : phase_names) {
    if (name == "remove old") continue;
    program_rest += program.phase(name);
    durable_rest += durable.phase(name);
  }
  std::printf("without the removal (sums of phase medians): %.0f / %.0f ms, ratio %.2f\n", program_rest * 1e3,
              durable_rest * 1e3, program_rest / durable_rest);
  std::printf("peak memory of the update: %.1f MB   (goal: at most 32)\n", static_cast<double>(peak_kib) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) try {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<int> sizes;
  for (int k = 2; k < argc; ++k) sizes.push_back(std::max(1, std::atoi(argv[k])));
  if (sizes.empty()) sizes = {10, 40, 150};
  testing_support::TempDir dir;
  std::printf("file system: %s\n", mount_options(dir.path()).c_str());
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  for (const int megabytes : sizes) bench_size(dir.path(), megabytes, rounds);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_update: %s\n", e.what());
  return 1;
}
