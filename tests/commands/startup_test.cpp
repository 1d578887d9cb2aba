#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/startup.h"
#include "machine.h"
#include "paths/game.h"
#include "support/temp_dir.h"
#include "swap/journal.h"
#include "swap/swap.h"

extern char** environ;

namespace {

using commands_test::Machine;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

// A running "game": a copy of sleep in the install folder, stopped by its pid. It counts because
// any .exe below the install folder does; a name of its own keeps other test programs that run
// meanwhile from seeing a game.
class RunningGame {
 public:
  explicit RunningGame(const fs::path& install) {
    const fs::path folder = install / "Tools";
    fs::create_directories(folder);
    const fs::path exe = folder / "Tool.exe";
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all);
    const std::string path = exe.string();
    char seconds[] = "60";
    char* argv[] = {const_cast<char*>(path.c_str()), seconds, nullptr};
    started_ = posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) == 0;
    // Wait until the process list shows it under its new name.
    for (int i = 0; started_ && i < 200 && !paths::game_status(install).running; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~RunningGame() {
    if (!started_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return started_; }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
};

TEST(Startup, ReplaysOnlyWithAnAddOnsFolderAndTheGameClosed) {
  Machine m;
  const fs::path addons = m.own_addons();
  fs::create_directories(addons);
  // No installId: loading makes one, but start-up must not write it back.
  const std::string settings = "{\n  \"addonsPath\": \"" + addons.string() + "\",\n  \"autoUpdate\": true\n}";
  write_file(m.settings_file(), settings);

  std::vector<fs::path> replayed;
  auto recover = [&](const paths::InstallContext& ctx) { replayed.push_back(ctx.addons_dir); };

  commands::recover_at_start(recover);
  EXPECT_EQ(replayed, std::vector<fs::path>{addons});
  EXPECT_EQ(read_file(m.settings_file()), settings);
  EXPECT_EQ(std::distance(fs::directory_iterator(m.data_dir()), fs::directory_iterator()), 1) << "no file of its own";

  {
    RunningGame game(m.root / "games" / "wow");
    ASSERT_TRUE(game.started());
    replayed.clear();
    commands::recover_at_start(recover);
    EXPECT_TRUE(replayed.empty()) << "the journal waits while the game runs";
  }

  fs::remove_all(addons);
  replayed.clear();
  commands::recover_at_start(recover);
  EXPECT_TRUE(replayed.empty()) << "no AddOns folder, no replay";
  EXPECT_EQ(read_file(m.settings_file()), settings);
}

TEST(Startup, AnInterruptedSwapIsPutBackBeforeTheWindowOpens) {
  Machine m;
  const fs::path addons = m.own_addons();
  write_file(m.settings_file(), "{\"addonsPath\": \"" + addons.string() + "\"}");
  // The swap had moved the previous folder out and not yet moved the new one in.
  const fs::path staging = swap::staging_root(addons) / "20260101-000000000";
  write_file(staging / "old" / "DuvuredErovo" / "DuvuredErovo.toc", "## Version: 1.0.0\n");
  write_file(staging / "new" / "DuvuredErovo" / "DuvuredErovo.toc", "## Version: 2.0.0\n");
  swap::Journal journal;
  journal.stamp = "20260101-000000000";
  journal.staging = staging.string();
  journal.moved_out = {"DuvuredErovo"};
  ASSERT_TRUE(swap::write_journal(m.data_dir(), journal));

  // The real recovery; only the game check is scripted, so a game started by another test
  // program meanwhile cannot hold the replay back.
  commands::recover_at_start([](const paths::InstallContext& ctx) {
    paths::InstallContext closed = ctx;
    closed.game_probe = [] { return paths::GameStatus{}; };
    (void)swap::recover_install(closed);
  });
  EXPECT_EQ(read_file(addons / "DuvuredErovo" / "DuvuredErovo.toc"), "## Version: 1.0.0\n");
  EXPECT_FALSE(fs::exists(swap::journal_path(m.data_dir())));
  EXPECT_FALSE(fs::exists(staging));
}

// A settings restore killed midway leaves staged files beside its destinations, and a link may lie
// at such a name; the next start removes them once the game is closed, the link itself and never
// what it leads to.
TEST(Startup, StagedFilesOfAKilledRestoreAreRemovedWithTheGameClosed) {
  Machine m;
  const fs::path addons = m.own_addons();
  fs::create_directories(addons);
  write_file(m.settings_file(), "{\"addonsPath\": \"" + addons.string() + "\"}");
  const fs::path wtf = m.root / "games" / "wow" / "_forever_" / "WTF";
  write_file(m.data_dir() / "settings-restore-undo" / "20261214-101010" / "undo.json",
             R"({"created": "2026-12-14T10:10:10+00:00", "fromBackup": "b.zip", "files": [)"
             R"({"dest": "Account/ACC/SavedVariables/DuvuredErovo.lua", "existed": false, "sha256After": "00"},)"
             R"({"dest": "Account/ACC/SavedVariables/Other.lua", "existed": false, "sha256After": "00"}],)"
             R"( "undone": false})");
  const fs::path staged = wtf / "Account" / "ACC" / "SavedVariables" / "DuvuredErovo.zvt-restore-tmp";
  write_file(staged, "half");
  const fs::path linked = wtf / "Account" / "ACC" / "SavedVariables" / "Other.zvt-restore-tmp";
  const fs::path outside = m.root / "outside.txt";
  write_file(outside, "not in WTF");
  fs::create_symlink(outside, linked);
  const auto no_replay = [](const paths::InstallContext&) {};

  {
    RunningGame game(m.root / "games" / "wow");
    ASSERT_TRUE(game.started());
    commands::recover_at_start(no_replay);
    EXPECT_TRUE(fs::exists(staged)) << "WTF waits while the game runs";
    EXPECT_TRUE(fs::is_symlink(linked));
  }
  // Closed now; checked by a probe of its own, since another test program may run a "Wow.exe".
  commands::recover_at_start(no_replay, [](const paths::InstallContext&) { return paths::GameStatus{}; });
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_FALSE(fs::exists(fs::symlink_status(linked)));
  EXPECT_EQ(read_file(outside), "not in WTF");
  EXPECT_TRUE(fs::is_directory(wtf / "Account" / "ACC" / "SavedVariables"));
}

TEST(Startup, FirstStartCreatesNothing) {
  Machine m;
  commands::recover_at_start();
  EXPECT_FALSE(fs::exists(m.data_dir()));
}

TEST(Startup, ContextThreadHasAnEightMebibyteStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  const auto main_id = std::this_thread::get_id();
  auto r = commands::run_on_context_thread([&]() -> std::expected<void, std::string> {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    other_thread = std::this_thread::get_id() != main_id;
    return {};
  });
  EXPECT_TRUE(r.has_value());
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, std::size_t{8388608});
}

TEST(Startup, ContextFailuresEndTheProcessWithCode101) {
  struct Case {
    const char* name;
    commands::ContextBuild build;
    const char* line;
  };
  const Case cases[] = {
      {"error", [] { return std::expected<void, std::string>(std::unexpected("no display")); },
       "the application context failed during creation: no display"},
      {"exception", []() -> std::expected<void, std::string> { throw std::runtime_error("bad icon"); },
       "the application context failed during creation: bad icon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = commands::run_on_context_thread(c.build);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.line);
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(commands::build_context_on_thread(cases[0].build), testing::ExitedWithCode(101),
              "the application context failed during creation: no display");
  EXPECT_EXIT(commands::exit_app_failed("window refused"), testing::ExitedWithCode(101),
              "error while running Tamsel's Zozir Manager: window refused");
}

}  // namespace
