#pragma once

// A game folder, a data folder, the loopback release website and a scripted game probe for the
// update and update-check suites.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/update.h"
#include "paths/game.h"
#include "settings/settings.h"
#include "support/release_site.h"
#include "support/serving.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace update_testing {

namespace fs = std::filesystem;
using testing_support::ZipEntry;

// A guide build of two folders whose files name their version, so an install shows which build
// it came from. `lua` replaces the main folder's Lua text (a syntax error, say).
inline std::vector<ZipEntry> build_entries(const std::string& version, const std::string& lua = "") {
  return {
      {"DuvuredErovo/DuvuredErovo.toc", fmt::format("## Title: Guide\n## Version: {}\n", version)},
      {"DuvuredErovo/Core.lua", lua.empty() ? fmt::format("local version = \"{}\"\nreturn version\n", version) : lua},
      {fmt::format("DuvuredErovo/Steps/v{}.lua", version), "return {}\n"},
      {"DuvuredErovo_Nav/DuvuredErovo_Nav.toc", fmt::format("## Version: {}\n", version)},
      {"DuvuredErovo_Nav/Nav.lua", "local t = {1, 2, 3}\n"},
  };
}

using testing_support::wait_until_serving;

inline std::string zip_bytes(const std::vector<ZipEntry>& entries) { return testing_support::build_zip(entries).bytes; }

struct UpdateFixture : ::testing::Test {
  testing_support::TempDir tmp;
  testing_support::EnvGuard xdg{"XDG_DATA_HOME", (tmp / "xdg").c_str()};
  // No Wine prefix holds a game, so only the configured AddOns folder can be found.
  testing_support::EnvGuard wine{"WINEPREFIX", (tmp / "wine").c_str()};
  testing_support::LoopbackReleaseSite site;
  fs::path data = tmp / "xdg" / "RevodizUriveZizivar";
  fs::path addons = tmp / "Games/World of Warcraft/_retail_/Interface/AddOns";

  int probe_calls = 0;
  int running_from_call = 0;  // 0: the game never runs
  std::function<void(int call)> on_probe;

  void SetUp() override {
    wait_until_serving(site);
    fs::create_directories(addons);
    settings::Settings s = settings::load_settings(data);
    s.addons_path = addons.string();
    ASSERT_TRUE(settings::save_settings(data, s));
  }

  paths::GameStatus probe() {
    ++probe_calls;
    if (on_probe) on_probe(probe_calls);
    paths::GameStatus status;
    if (running_from_call != 0 && probe_calls >= running_from_call) status = {true, {"Wow.exe"}};
    return status;
  }

  // Publishes a signed manifest for this archive and serves the archive at its address; gives the
  // manifest's file name.
  std::string publish(const std::string& version, const std::string& archive, bool serve = true) {
    auto m = testing_support::manifest_json(version, archive);
    site.publish_manifest(m.dump());
    if (serve) site.serve_file(m["file"]["url"].get<std::string>(), archive);
    return m["file"]["name"].get<std::string>();
  }

  std::expected<Json, Error> update(std::optional<bool> share = std::nullopt,
                                          std::optional<std::uint32_t> consent = std::nullopt) {
    probe_calls = 0;
    return commands::run_update_in(commands::UpdateEnv{data, site.site(), [this] { return probe(); }}, share, consent);
  }

  // Installs a version through the update itself.
  void install_version(const std::string& version) {
    publish(version, zip_bytes(build_entries(version)));
    auto done = update();
    ASSERT_TRUE(done) << done.error().text;
  }

  std::optional<std::string> installed_version() const {
    return paths::toc_version(addons / "DuvuredErovo");
  }

  // Every guide file under the AddOns folder, "<folder>/<relative path>" → content.
  std::map<std::string, std::string> guide_files() const {
    std::map<std::string, std::string> out;
    for (const char* folder : {"DuvuredErovo", "DuvuredErovo_Nav", "DuvuredErovo_Nav_EK", "DuvuredErovo_Nav_Kalimdor"}) {
      if (!fs::exists(addons / folder)) continue;
      for (const auto& e : fs::recursive_directory_iterator(addons / folder)) {
        if (e.is_regular_file()) {
          out[fs::relative(e.path(), addons).generic_string()] = testing_support::read_file(e.path());
        }
      }
    }
    return out;
  }

  // The staging folders left inside the staging root.
  std::vector<std::string> staging_left() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(addons / ".RevodizUriveZizivar-staging", ec)) {
      out.push_back(e.path().filename().string());
    }
    return out;
  }
};

}  // namespace update_testing
