#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fsx/fsx.h"
#include "harvest/hooks.h"
#include "harvest/run.h"
#include "harvest/stamps.h"
#include "harvest_tree.h"
#include "support/child_peak.h"
#include "support/deep_chain.h"

namespace {

using namespace harvest;
using harvest_test::GameLayout;
using harvest_test::local;
using harvest_test::Zone;
using testing_support::read_file;
namespace fs = std::filesystem;

constexpr char account_file[] =
    "DuvuredErovoLearnDB = {\n"
    "\t[\"quests\"] = {\n\t\t[9] = { title = \"Nine\", level = 10 },\n\t\t[10] = { level = 1 },\n\t},\n"
    "\t[\"world\"] = { loot = { 1, 2 } },\n}\n"
    "DuvuredErovoDB = { errorLog = { entries = { { message = \"boom\" } } } }\n";

TEST(HarvestRun, FirstAndSecondHarvestSummaries) {
  Zone zone("UTC0");
  GameLayout g;
  g.put(g.account_sv() / "DuvuredErovo.lua", account_file);
  g.put(g.character_sv("Realm", "Bob") / "DuvuredErovo.lua",
        "DuvuredErovoCharDB = { level = 60, zozirDone = { [\"s1\"] = true } }\n");
  const timefmt::Clock clock = [] { return local(2025, 3, 1, 14, 5, 0); };

  const auto first = harvest_and_compare(g.addons, g.harvest, false, clock);
  ASSERT_TRUE(first.has_value()) << first.error().text;
  const std::string first_summary =
      "# Harvest compare (none) \u2192 20250301-1405\n"
      "\n"
      "## LearnDB quests\n"
      "Quests **0 \u2192 2** (added 2, removed 0, changed 0).\n"
      "- added `9` Nine\n"
      "- added `10` Quest 10\n"
      "\n"
      "## LearnDB world\n"
      "- corpses: 0 \u2192 0\n"
      "- loot: 0 \u2192 2\n"
      "- names: 0 \u2192 0\n"
      "- sells: 0 \u2192 0\n"
      "- services: 0 \u2192 0\n"
      "\n"
      "## Characters\n"
      "- Bob: level null \u2192 60, zozirDone null \u2192 1\n"
      "\n"
      "## Errors\n"
      "New error-log entries: 1. BugGrabber new: 0. Crash dumps: 0.\n"
      "- boom\n"
      "\n"
      "**Verdict:** needs a look (new errors or quest drops)\n";
  EXPECT_EQ(first->summary, first_summary);
  EXPECT_EQ(read_file(g.harvest / "20250301-1405" / "summary.md"), first_summary);

  // The quest without a title goes; the rest stays as it was.
  std::string changed = account_file;
  changed.replace(changed.find("\t\t[10] = { level = 1 },\n"), 24, "");
  g.put(g.account_sv() / "DuvuredErovo.lua", changed);
  const auto second = harvest_and_compare(g.addons, g.harvest, true, clock);
  ASSERT_TRUE(second.has_value()) << second.error().text;
  EXPECT_EQ(second->summary,
            "# Harvest compare 20250301-1405 \u2192 20250301-1405-2\n"
            "\n"
            "## LearnDB quests\n"
            "Quests **2 \u2192 1** (added 0, removed 1, changed 0).\n"
            "- REMOVED `10` Quest 10\n"
            "\n"
            "## LearnDB world\n"
            "- corpses: 0 \u2192 0\n"
            "- loot: 2 \u2192 2\n"
            "- names: 0 \u2192 0\n"
            "- sells: 0 \u2192 0\n"
            "- services: 0 \u2192 0\n"
            "\n"
            "## Characters\n"
            "- Bob: level 60 \u2192 60, zozirDone 1 \u2192 1\n"
            "\n"
            "## Errors\n"
            "New error-log entries: 0. BugGrabber new: 0. Crash dumps: 0.\n"
            "\n"
            "**Verdict:** needs a look (new errors or quest drops)\n");
}

// A harvest that failed before its summary left a stamp folder with an empty raw folder; the next
// one compares with the last harvest that was finished, so a quest removed since then shows.
TEST(HarvestRun, FailedHarvestIsNeverThePreviousOne) {
  Zone zone("UTC0");
  GameLayout g;
  g.put(g.account_sv() / "DuvuredErovo.lua", account_file);
  const timefmt::Clock clock = [] { return local(2025, 3, 1, 14, 5, 0); };
  ASSERT_TRUE(harvest_and_compare(g.addons, g.harvest, false, clock).has_value());

  fs::rename(g.account_sv() / "DuvuredErovo.lua", g.tmp / "away.lua");
  const auto failed = harvest_and_compare(g.addons, g.harvest, false, clock);
  ASSERT_FALSE(failed.has_value());
  ASSERT_TRUE(fs::is_directory(g.harvest / "20250301-1405-2" / "raw"));

  std::string changed = account_file;
  changed.replace(changed.find("\t\t[10] = { level = 1 },\n"), 24, "");
  g.put(g.account_sv() / "DuvuredErovo.lua", changed);
  const auto third = harvest_and_compare(g.addons, g.harvest, false, clock);
  ASSERT_TRUE(third.has_value()) << third.error().text;
  EXPECT_TRUE(third->summary.starts_with("# Harvest compare 20250301-1405 \u2192 20250301-1405-3\n")) << third->summary;
  EXPECT_NE(third->summary.find("Quests **2 \u2192 1** (added 0, removed 1, changed 0).\n- REMOVED `10` Quest 10\n"),
            std::string::npos)
      << third->summary;
}

// Runs a harvest in a child process that ends itself once the harvest is collected, before its
// comparison and summary. True when it ended there.
bool harvest_stopped_before_summary(const GameLayout& g, const timefmt::Clock& clock) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    set_collected_hook([](const fs::path&) { ::_exit(42); });
    (void)harvest_and_compare(g.addons, g.harvest, false, clock);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 42;
}

// A crash file between a finished harvest and one that never wrote its summary: the next harvest
// reads the logs from the same instant as the comparison's previous harvest, the finished one, so
// the crash shows instead of a "clean" verdict.
TEST(HarvestRun, HarvestWithoutSummaryMovesNothingOn) {
  struct Case {
    const char* name;
    // Makes a harvest that stops after its collection; false when that did not happen.
    std::function<bool(const GameLayout&, const timefmt::Clock&)> stop;
  };
  const Case cases[] = {
      {"stopped", harvest_stopped_before_summary},
      {"summary_not_written",
       [](const GameLayout& g, const timefmt::Clock& clock) {
         struct Reset {
           ~Reset() { set_collected_hook({}); }
         } reset;
         set_collected_hook([](const fs::path& stamp_folder) { fs::create_directories(stamp_folder / "summary.md"); });
         return !harvest_and_compare(g.addons, g.harvest, false, clock).has_value();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zone zone("UTC0");
    GameLayout g;
    g.put(g.account_sv() / "DuvuredErovo.lua", "DuvuredErovoLearnDB = { quests = { [5] = 'Five' } }\n");
    TimePoint now = local(2025, 3, 1, 14, 5, 0);
    const timefmt::Clock clock = [&now] { return now; };
    const auto first = harvest_and_compare(g.addons, g.harvest, false, clock);
    ASSERT_TRUE(first.has_value()) << first.error().text;
    const std::string state = read_file(g.harvest / "state.json");

    const fs::path crash = g.game / "Errors" / "crash-1.txt";
    g.put(crash, "x");
    harvest_test::set_mtime(crash, local(2025, 3, 1, 14, 6, 0));
    now = local(2025, 3, 1, 14, 7, 0);
    ASSERT_TRUE(c.stop(g, clock));
    EXPECT_TRUE(fs::exists(g.harvest / "20250301-1407" / "harvest-20250301-1407.zip"));
    EXPECT_EQ(read_file(g.harvest / "state.json"), state);

    now = local(2025, 3, 1, 14, 8, 0);
    const auto next = harvest_and_compare(g.addons, g.harvest, false, clock);
    ASSERT_TRUE(next.has_value()) << next.error().text;
    EXPECT_EQ(next->harvest.logs.since, "2025-03-01T14:05:00+00:00");
    EXPECT_TRUE(next->summary.starts_with("# Harvest compare 20250301-1405 \u2192 20250301-1408\n")) << next->summary;
    EXPECT_NE(next->summary.find("Crash dumps: 1.\n"), std::string::npos) << next->summary;
    EXPECT_TRUE(next->summary.ends_with("**Verdict:** needs a look (new errors or quest drops)\n")) << next->summary;
    EXPECT_NE(read_file(g.harvest / "state.json").find("\"lastStamp\": \"20250301-1408\""), std::string::npos);
  }
}

// The summary is written, but the state file is not: the command fails with the write's own text,
// so the user learns that the next harvest will read the logs from further back.
TEST(HarvestRun, StateThatCannotBeWrittenFailsTheHarvest) {
  struct Reset {
    ~Reset() { set_collected_hook({}); }
  } reset;
  Zone zone("UTC0");
  GameLayout g;
  g.put(g.account_sv() / "DuvuredErovo.lua", "DuvuredErovoLearnDB = { quests = { [5] = 'Five' } }\n");
  const fs::path state = g.harvest / "state.json";
  set_collected_hook([&state](const fs::path&) { fs::create_directories(state / "in-the-way"); });
  const auto failed = harvest_and_compare(g.addons, g.harvest, false, [] { return local(2025, 3, 1, 14, 5, 0); });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, fsx::write_atomic(state, "{}").error().text);
  EXPECT_TRUE(read_file(g.harvest / "20250301-1405" / "summary.md").starts_with("# Harvest compare (none)"));
}

// Only a folder holding summary.md as a regular file of its own was finished; the stamp folder
// itself may be a link.
TEST(HarvestRun, PreviousHarvestHoldsItsSummary) {
  testing_support::TempDir tmp;
  testing_support::write_file(tmp / "20250301-1405" / "summary.md", "# done\n");
  fs::create_directories(tmp / "20250301-1405-2" / "raw");
  testing_support::write_file(tmp / "elsewhere.md", "# not here\n");
  fs::create_directories(tmp / "20250301-1405-3");
  fs::create_symlink(tmp / "elsewhere.md", tmp / "20250301-1405-3" / "summary.md");
  fs::create_directories(tmp / "20250301-1405-4" / "summary.md");
  fs::create_directories(tmp / "20250301-1405-5");
  ASSERT_EQ(::mkfifo((tmp / "20250301-1405-5" / "summary.md").c_str(), 0600), 0);
  EXPECT_EQ(previous_stamp(tmp.path(), "20250301-1405-6")->name, "20250301-1405");

  fs::create_directory_symlink(tmp / "20250301-1405", tmp / "20250301-1405-5b");
  const auto previous = previous_stamp(tmp.path(), "20250301-1405-6");
  ASSERT_TRUE(previous);
  EXPECT_EQ(previous->name, "20250301-1405-5b");
  EXPECT_EQ(previous->folder, tmp / "20250301-1405-5b");
}

TEST(HarvestRun, PreviousStampChoice) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    const char* current;
    std::optional<std::string> previous;
  };
  const std::vector<Case> cases = {
      {"same minute", {"20250301-1405", "20250301-1405-2"}, "20250301-1405-3", "20250301-1405-2"},
      {"numbers count as numbers", {"20250301-1405", "20250301-1405-2", "20250301-1405-9"}, "20250301-1405-10",
       "20250301-1405-9"},
      {"tenth before twelfth", {"20250301-1405-9", "20250301-1405-10", "20250301-1405-11", "20250301-1405-13"},
       "20250301-1405-12", "20250301-1405-11"},
      {"next minute after the twelfth", {"20250301-1405-9", "20250301-1405-12"}, "20250301-1406", "20250301-1405-12"},
      {"short and later names", {"20250301-140", "20250302-0000"}, "20250301-1405", std::nullopt},
      {"any longer name", {"2024-old-harvest"}, "20250301-1405", "2024-old-harvest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir tmp;
    for (const std::string& f : c.folders) testing_support::write_file(tmp / f / "summary.md", "# done\n");
    testing_support::write_file(tmp / "20250101-0000-file", "a file is never a harvest");
    const auto previous = previous_stamp(tmp.path(), c.current);
    EXPECT_EQ(previous ? std::optional(previous->name) : std::nullopt, c.previous);
    if (previous) {
      EXPECT_EQ(previous->folder, tmp / *c.previous);
    }
  }
}

// Names in the order they sort in: the harvests of one minute by their number, the minute's first
// (no number) before them; any other name, a stamp with a leading zero or a tenth digit
// included, sorts by its own bytes against the others' keys.
TEST(HarvestRun, StampOrder) {
  const std::vector<std::string> ascending = {
      "",
      "2024-old-harvest",
      "20250301-1405",
      "20250301-1405-",
      "20250301-1405-02",
      "20250301-1405-1000000000",  // ten digits
      "20250301-1405-x",
      "20250301-14050",  // a prefix of the key of "-2"
      "20250301-1405-2",
      "20250301-1405000000002",  // the same key as "-2": the names' bytes decide
      "20250301-1405-9",
      "20250301-1405-10",
      "20250301-1405-12",
      "20250301-1405-999999999",
      "20250301-1405_2",
      "20250301-1406",
      "2025030a-1405-2",
      "20250310-0000-3",
      "\xff",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    SCOPED_TRACE(ascending[i]);
    EXPECT_FALSE(stamp_before(ascending[i], ascending[i]));
    for (std::size_t j = i + 1; j < ascending.size(); ++j) {
      EXPECT_TRUE(stamp_before(ascending[i], ascending[j])) << ascending[j];
      EXPECT_FALSE(stamp_before(ascending[j], ascending[i])) << ascending[j];
    }
  }
}

// Twelve harvests in one minute and one in the next: each is compared with the one made just
// before it, which holds one quest less.
TEST(HarvestRun, TwelveHarvestsInOneMinute) {
  Zone zone("UTC0");
  GameLayout g;
  TimePoint now = local(2025, 3, 1, 14, 5, 0);
  const timefmt::Clock clock = [&now] { return now; };
  std::string quests;
  std::string previous = "(none)";
  for (int k = 1; k <= 13; ++k) {
    SCOPED_TRACE(k);
    quests += fmt::format("[{}] = 'Q{}', ", k, k);
    g.put(g.account_sv() / "DuvuredErovo.lua", "DuvuredErovoLearnDB = { quests = { " + quests + "} }\n");
    if (k == 13) now = local(2025, 3, 1, 14, 6, 0);
    const std::string current = k == 1 ? "20250301-1405" : k <= 12 ? fmt::format("20250301-1405-{}", k) : "20250301-1406";
    const auto outcome = harvest_and_compare(g.addons, g.harvest, false, clock);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().text;
    EXPECT_TRUE(outcome->summary.starts_with(fmt::format("# Harvest compare {} \u2192 {}\n", previous, current)))
        << outcome->summary;
    EXPECT_NE(outcome->summary.find(fmt::format("Quests **{} \u2192 {}** (added 1, removed 0, changed 0).\n", k - 1, k)),
              std::string::npos)
        << outcome->summary;
    previous = current;
  }
}

// A home folder whose name is not UTF-8: the harvest and its report stay in the real folders,
// and the previous harvest is found under its real name too.
TEST(HarvestRun, FoldersWhoseNamesAreNotUtf8) {
  Zone zone("UTC0");
  GameLayout g;
  g.put(g.account_sv() / "DuvuredErovo.lua", account_file);
  g.put(g.character_sv("Realm", "Bob") / "DuvuredErovo.lua", "DuvuredErovoCharDB = { level = 42 }\n");
  const fs::path home = g.tmp / "home-\xe9";
  const fs::path folder = home / "Documents" / "DuvuredErovo-harvest";
  // An older harvest of another name, also not UTF-8, with one quest of its own.
  g.put(folder / "2024-old-harvest-\xe9" / "raw" / "Account-DuvuredErovo.lua",
        "DuvuredErovoLearnDB = { quests = { [9] = { title = 'Nine', level = 10 }, [5] = 'Five' } }\n");
  g.put(folder / "2024-old-harvest-\xe9" / "summary.md", "# done\n");
  const timefmt::Clock clock = [] { return local(2025, 3, 1, 14, 5, 0); };

  const auto first = harvest_and_compare(g.addons, folder, false, clock);
  ASSERT_TRUE(first.has_value()) << first.error().text;
  EXPECT_TRUE(first->summary.starts_with("# Harvest compare 2024-old-harvest-\uFFFD \u2192 20250301-1405\n"))
      << first->summary;
  EXPECT_NE(first->summary.find("Quests **2 \u2192 2** (added 1, removed 1, changed 0).\n"), std::string::npos)
      << first->summary;
  EXPECT_NE(first->summary.find("- Bob: level null \u2192 42, zozirDone null \u2192 0\n"), std::string::npos);
  EXPECT_EQ(read_file(folder / "20250301-1405" / "summary.md"), first->summary);
  EXPECT_FALSE(fs::exists(g.tmp / "home-\uFFFD"));

  const auto second = harvest_and_compare(g.addons, folder, false, clock);
  ASSERT_TRUE(second.has_value()) << second.error().text;
  EXPECT_NE(second->summary.find("Quests **2 \u2192 2** (added 0, removed 0, changed 0).\n"), std::string::npos)
      << second->summary;
  EXPECT_NE(second->summary.find("- Bob: level 42 \u2192 42, zozirDone 0 \u2192 0\n"), std::string::npos);
  EXPECT_EQ(read_file(folder / "20250301-1405-2" / "summary.md"), second->summary);
  EXPECT_FALSE(fs::exists(g.tmp / "home-\uFFFD"));
}

// Feeds a FIFO to whoever opens it for reading, so that a harvest that reads it cannot hang:
// what it reads then shows in the comparison instead.
class FifoFeeder {
 public:
  FifoFeeder(fs::path fifo, std::string bytes) : fifo_(std::move(fifo)) {
    thread_ = std::thread([this, bytes = std::move(bytes)] {
      // A reader that opened and closed again leaves the write to fail, not to end the tests.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      const int fd = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
      if (fd < 0) return;
      (void)!::write(fd, bytes.data(), bytes.size());
      ::close(fd);
    });
  }
  ~FifoFeeder() {
    // Be the reader it may still wait for, then let it finish.
    const int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    thread_.join();
    if (fd >= 0) ::close(fd);
  }

 private:
  fs::path fifo_;
  std::thread thread_;
};

// The previous harvest is read as a new one is: a FIFO or a link in its raw folder counts as a
// file the harvest lacks.
TEST(HarvestRun, PreviousHarvestReadsOnlyItsOwnRegularFiles) {
  Zone zone("UTC0");
  GameLayout g;
  g.put(g.account_sv() / "DuvuredErovo.lua", account_file);
  const fs::path raw = g.harvest / "20000101-0000" / "raw";
  fs::create_directories(raw);
  g.put(raw.parent_path() / "summary.md", "# done\n");
  const fs::path fifo = raw / "Account-DuvuredErovo.lua";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const FifoFeeder feeder(fifo, "DuvuredErovoLearnDB = { quests = { [77] = 'From a FIFO' } }\n");
  g.put(g.tmp / "elsewhere.lua", "DuvuredErovoLearnDB = { quests = { [78] = 'Through a link' } }\n");
  fs::create_symlink(g.tmp / "elsewhere.lua", raw / "Account-Linked-DuvuredErovo.lua");
  const timefmt::Clock clock = [] { return local(2025, 3, 1, 14, 5, 0); };

  const auto harvest = harvest_and_compare(g.addons, g.harvest, false, clock);
  ASSERT_TRUE(harvest.has_value()) << harvest.error().text;
  EXPECT_TRUE(harvest->summary.starts_with("# Harvest compare 20000101-0000 \u2192 20250301-1405\n"));
  EXPECT_NE(harvest->summary.find("Quests **0 \u2192 2** (added 2, removed 0, changed 0).\n"), std::string::npos)
      << harvest->summary;
}

// What a harvest run in a child process reports back.
struct ChildHarvest {
  bool ran = false;
  std::size_t files = 0;
  long growth_kb = 0;  // of the peak resident memory over the run
  char first_error[200] = {};
};

// Runs a harvest in a child process, so that its memory and its descriptor limit are its own;
// `descriptors` 0 keeps the limit as it is.
ChildHarvest harvest_in_child(const GameLayout& g, rlim_t descriptors) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (descriptors != 0) {
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = descriptors;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto outcome = harvest_and_compare(g.addons, g.harvest, false, [] { return local(2025, 3, 1, 14, 5, 0); });
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    ChildHarvest report;
    report.ran = outcome.has_value();
    report.growth_kb = after.ru_maxrss - before.ru_maxrss;
    if (outcome) report.files = outcome->harvest.files.size();
    else outcome.error().text.copy(report.first_error, sizeof report.first_error - 1);
    (void)!::write(fds[1], &report, sizeof report);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildHarvest report;
  if (::read(fds[0], &report, sizeof report) != static_cast<ssize_t>(sizeof report)) report = {};
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return report;
}

// A chain of one-letter folders below an account folder, far deeper than the path limit, with a
// SavedVariables folder at its bottom: listed in full in memory that does not grow with the square
// of the depth, with no descriptor held per level, and its file copied through folder handles.
TEST(HarvestRun, DeepFolderChainsAreHarvestedInFull) {
  struct Case {
    const char* name;
    int levels;
    rlim_t descriptors;  // 0: as it is
  };
  const Case cases[] = {
      {"twelve_thousand_levels", 12'000, 0},
      {"more_levels_than_descriptors", 1'100, 1'024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Zone zone("UTC0");
    GameLayout g;
    g.put(g.account_sv() / "DuvuredErovo.lua", account_file);
    g.put(g.account_sv() / "BugGrabber.lua", "BugGrabberDB = {}\n");
    g.put(g.character_sv("Realm", "Bob") / "BugSack.lua", "BugSackDB = {}\n");
    const fs::path chain = g.wtf / "Account" / "ACC" / "zz";
    testing_support::ChainCleanup cleanup({chain});
    ASSERT_TRUE(testing_support::make_chain(chain, c.levels, {{c.levels, {"SavedVariables/BugSack.lua", "X = 1\n"}}}));

    const ChildHarvest report = harvest_in_child(g, c.descriptors);
    EXPECT_TRUE(report.ran) << report.first_error;
    if (!report.ran) continue;
    EXPECT_EQ(report.files, 4u);
    EXPECT_LT(report.growth_kb, 64 * 1024);
    EXPECT_EQ(read_file(g.harvest / "20250301-1405" / "raw" / "d-BugSack.lua"), "X = 1\n");
  }
}

// The same chain with a small file that is no SavedVariables at every level: only the files the
// harvest copies are kept while the tree is walked, where a listing of every file held its
// quadratic sum of path lengths (3.5 GB at this depth). Resident memory under a sanitizer is not
// the program's, so this runs in the plain build only.
TEST(HarvestRun, DeepChainWithAFileAtEveryLevelNoSanitize) {
  constexpr int levels = 12'000;
  constexpr std::int64_t bound = 64 * 1024 * 1024;
  Zone zone("UTC0");
  GameLayout g;
  g.put(g.account_sv() / "DuvuredErovo.lua", account_file);
  const fs::path chain = g.wtf / "Account" / "ACC" / "zz";
  testing_support::ChainCleanup cleanup({chain});
  testing_support::ChainFiles files;
  for (int level = 0; level <= levels; ++level) files.emplace(level, std::pair{std::string("x.txt"), std::string("abc")});
  ASSERT_TRUE(testing_support::make_chain(chain, levels, files));

  const std::int64_t growth = testing_support::child_peak_growth([&] {
    const auto outcome = harvest_and_compare(g.addons, g.harvest, false, [] { return local(2025, 3, 1, 14, 5, 0); });
    if (!outcome || outcome->harvest.files != std::vector<std::string>{"raw/Account-DuvuredErovo.lua"}) _exit(1);
  });
  ASSERT_GE(growth, 0) << "the harvest failed or the memory could not be measured";
  EXPECT_LE(growth, bound) << growth / 1'000'000 << " MB";
}

TEST(HarvestRun, SummaryLines) {
  CompareResult c;
  c.baseline_count = 64;
  c.baseline_increased = true;
  for (int i = 1; i <= 25; ++i) c.new_errors.push_back(Json{{"message", "e" + std::to_string(i)}});
  c.new_errors[1] = Json::object();
  c.quests_changed = {{"5", "Five"}};
  const std::string text = summary_text("a", "b", c);
  EXPECT_NE(text.find("No character SavedVariables.\n"), std::string::npos);
  EXPECT_NE(text.find("New error-log entries: 25. BugGrabber new: 0. Crash dumps: 0.\n"
                      "Known 1.0.117 aura-taint entry count: 64 (INCREASED).\n- e1\n- \n- e3\n"),
            std::string::npos);
  EXPECT_NE(text.find("- e20\n\n**Verdict:** clean\n"), std::string::npos);
  EXPECT_EQ(text.find("Five"), std::string::npos);
}

}  // namespace
