/*
 * Tests the command dispatcher through call.h. Each test fills a Bodies table with lambdas in
 * place of real command bodies, calls commands by name with JSON argument text, and checks the
 * Outcome: resolved with the result's JSON, or rejected with a text. The cases pin exact name
 * matching and argument reading in table order before any body runs. They also pin the not-built
 * answer of an empty slot, how each result form is written, and the texts for thrown exceptions.
 * Further cases show the busy lock after a body throws under it, long bodies running side by side
 * without blocking other calls, and a Settler answering only once.
 */
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "call.h"
#include "commands/dispatch.h"
#include "commands/settle.h"
#include "paths/game.h"
#include "paths/messages.h"

namespace {

using commands::Bodies;
using commands_test::call;
using commands_test::Outcome;
using namespace std::chrono_literals;

// Every slot of a fresh table is empty. Each test sets only the bodies it needs, and any other
// command answers as not built.
std::shared_ptr<Bodies> table() { return std::make_shared<Bodies>(); }

// Valid arguments for every command, so that only the body decides the answer.
const std::pair<const char*, const char*> all_commands[] = {
    {"get_state", "{}"},
    {"set_addons_path", R"({"path":"/x"})"},
    {"set_options", "{}"},
    {"check_latest", "{}"},
    {"run_update", "{}"},
    {"run_pack_update", R"({"id":"maps"})"},
    {"verify_pack", R"({"id":"maps"})"},
    {"rollback", R"({"id":"b1"})"},
    {"lua_check", R"({"source":"return 1"})"},
    {"learn_preview", "{}"},
    {"run_harvest", R"({"afterInstall":false})"},
    {"harvest_folder", "{}"},
    {"settings_info", "{}"},
    {"settings_backup", R"({"includeUi":true,"copyOnedrive":false})"},
    {"settings_backup_contents", R"({"zip":"/z.zip"})"},
    {"settings_restore_plan", R"({"zip":"/z.zip","mapping":{"accounts":{},"characters":{}}})"},
    {"settings_restore", R"({"zip":"/z.zip","mapping":[{},{}],"confirmed":true})"},
    {"settings_undo", R"({"undoId":"u1"})"},
};

// All eighteen names must round-trip through match_command and command_name. Each stranger differs
// by case, a space, a hyphen, one letter more or less, or is empty, and none of them matches.
TEST(Dispatch, MatchesTheEighteenNamesExactly) {
  for (const auto& [name, args] : all_commands) {
    SCOPED_TRACE(name);
    auto c = commands::match_command(name);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(commands::command_name(*c), name);
  }
  const char* strangers[] = {"Get_state", "GET_STATE", "get_state ", " get_state", "get_statex", "get_stat",
                             "settings_backup_content", "settings_backup_contentss", "", "get-state"};
  for (const char* name : strangers) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(commands::match_command(name).has_value());
    // With an empty Responder and no event sink, the false return is the only sign of an unknown
    // name. call.h turns that false into the not_found_text answer.
    EXPECT_FALSE(commands::invoke_with(table(), name, "{}", {}, nullptr));
  }
  EXPECT_EQ(commands::not_found_text("Get_state"), "Command Get_state not found");
}

// Every command is called with valid arguments on an empty table, so each rejects with its own
// name in the not-built text.
TEST(Dispatch, EmptySlotsRejectAsNotBuiltAfterReadingArguments) {
  auto empty = table();
  for (const auto& [name, args] : all_commands) {
    SCOPED_TRACE(name);
    const Outcome out = call(empty, name, args);
    EXPECT_FALSE(out.resolved);
    EXPECT_EQ(out.text, std::string(name) + " is not available in this build yet.");
  }
  // Arguments are still checked first.
  const Outcome out = call(empty, "rollback", "{}");
  // Missing arguments win over the empty slot: rollback without "id" reports the missing field,
  // not the not-built text.
  EXPECT_EQ(out.text, "invalid argument \"id\" for command rollback: missing field `id`");
}

// Null and a missing key both reach the body as an empty optional. The run counter proves that a
// refused argument never lets the body run.
TEST(Dispatch, OptionalArguments) {
  struct Seen {
    std::optional<bool> auto_update, learn_share;
    std::optional<std::uint32_t> consent;
  };
  auto seen = std::make_shared<Seen>();
  auto ran = std::make_shared<std::atomic<int>>(0);
  auto b = table();
  // The body keeps the last arguments it saw and counts its runs, so each accepted case can be
  // checked after its call.
  b->set_options = [seen, ran](std::optional<bool> a, std::optional<bool> l, std::optional<std::uint32_t> c) {
    ++*ran;
    *seen = {a, l, c};
    return commands::RecordResult(OrderedJson::object());
  };
  struct Case {
    const char* name;
    const char* args;
    std::optional<bool> auto_update, learn_share;
    std::optional<std::uint32_t> consent;
  };
  // "all" uses 4294967295, the u32 maximum, and one more is refused below. Keys are matched by
  // exact case, so "AutoUpdate" is ignored like any unknown key. With a repeated key, the last
  // member wins.
  const Case accepted[] = {
      {"empty", "{}", {}, {}, {}},
      {"nulls", R"({"autoUpdate":null,"learnShare":null,"consentTextVersion":null})", {}, {}, {}},
      {"all", R"({"autoUpdate":true,"learnShare":false,"consentTextVersion":4294967295})", true, false, 4294967295u},
      {"zero", R"({"consentTextVersion":0})", {}, {}, 0u},
      {"unknown and miscased keys ignored", R"({"AutoUpdate":"x","extra":[1],"learnShare":true})", {}, true, {}},
      {"a later member replaces an earlier one", R"({"autoUpdate":true,"autoUpdate":false})", false, {}, {}},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.name);
    const Outcome out = call(b, "set_options", c.args);
    EXPECT_TRUE(out.resolved) << out.text;
    EXPECT_EQ(seen->auto_update, c.auto_update);
    EXPECT_EQ(seen->learn_share, c.learn_share);
    EXPECT_EQ(seen->consent, c.consent);
  }
  // The run count is taken here, so the refused calls below can be checked to add no run.
  const int runs = *ran;

  struct Refused {
    const char* args;
    const char* error;
  };
  // The 1.0 and 1e2 cases show that a number written in floating form is refused even when its
  // value is whole. In the last case both values are wrong, but only autoUpdate is reported, since
  // it is read first.
  const Refused refused[] = {
      {R"({"consentTextVersion":-1})",
       "invalid argument \"consentTextVersion\" for command set_options: invalid value: integer `-1`, expected u32"},
      {R"({"consentTextVersion":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"consentTextVersion":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"consentTextVersion":1e2})", "invalid type: floating point `1e2`, expected u32"},
      {R"({"consentTextVersion":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"consentTextVersion":"1"})", "invalid type: string \"1\", expected u32"},
      {R"({"autoUpdate":"yes"})", "invalid argument \"autoUpdate\" for command set_options: invalid type: string"},
      {R"({"autoUpdate":0})", "invalid argument \"autoUpdate\""},
      // Table order: autoUpdate is read before learnShare.
      {R"({"learnShare":1,"autoUpdate":1})", "invalid argument \"autoUpdate\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args);
    const Outcome out = call(b, "set_options", c.args);
    EXPECT_FALSE(out.resolved);
    EXPECT_NE(out.text.find(c.error), std::string::npos) << out.text;
    // Every refused argument's text also carries the line and column where reading stopped.
    EXPECT_NE(out.text.find(" at line 1 column "), std::string::npos) << out.text;
  }
  EXPECT_EQ(*ran, runs) << "no body may run after an argument error";
}

TEST(Dispatch, FirstMissingArgumentInTableOrder) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // Reading stops at the first bad argument in the command's table order, even when later ones are
  // also wrong. The mapping is taken either as an object, which then needs both "accounts" and
  // "characters", or as a list of exactly two items, so a list of one is refused. Key names are
  // matched by exact case. Text that is not JSON at all gives "invalid arguments" with no argument
  // name.
  const Case cases[] = {
      {"settings_restore", "{}", "invalid argument \"zip\" for command settings_restore: missing field `zip`"},
      {"settings_restore", R"({"confirmed":1,"mapping":2})", "invalid argument \"zip\""},
      {"settings_restore", R"({"zip":null})",
       "invalid argument \"zip\" for command settings_restore: invalid type: null, expected a string at line 1 "
       "column 8"},
      {"settings_restore", R"({"zip":"z"})", "invalid argument \"mapping\" for command settings_restore: missing field"},
      {"settings_restore", R"({"zip":"z","mapping":{"accounts":{}}})",
       "invalid argument \"mapping\" for command settings_restore: missing field `characters`"},
      {"settings_restore", R"({"zip":"z","mapping":[{},{}]})",
       "invalid argument \"confirmed\" for command settings_restore: missing field `confirmed`"},
      {"settings_restore_plan", R"({"zip":"z","mapping":[{}]})", "invalid argument \"mapping\" for command settings_restore_plan: invalid length 1"},
      {"run_harvest", "{}", "invalid argument \"afterInstall\" for command run_harvest: missing field `afterInstall`"},
      {"run_harvest", R"({"afterInstall":null})", "invalid type: null, expected a boolean"},
      {"run_harvest", R"({"afterinstall":true})", "missing field `afterInstall`"},
      {"settings_backup", R"({"copyOnedrive":1})", "invalid argument \"includeUi\""},
      {"settings_backup", R"({"includeUi":true,"copyOnedrive":1})", "invalid argument \"copyOnedrive\""},
      {"set_addons_path", R"({"path":5})", "invalid argument \"path\" for command set_addons_path: invalid type: integer `5`"},
      {"run_pack_update", "{}", "invalid argument \"id\" for command run_pack_update"},
      {"run_pack_update", R"({"reinstall":1})", "invalid argument \"id\" for command run_pack_update"},
      {"run_pack_update", R"({"id":"maps","reinstall":"yes"})",
       "invalid argument \"reinstall\" for command run_pack_update: invalid type: string \"yes\", expected a boolean"},
      {"run_pack_update", R"({"id":"maps","reinstall":0})", "invalid argument \"reinstall\" for command run_pack_update"},
      {"settings_undo", R"({"undo_id":"u"})", "invalid argument \"undoId\""},
      {"lua_check", R"({"source":null})", "invalid argument \"source\" for command lua_check"},
      {"get_state", "{", "invalid arguments for command get_state: "},
  };
  auto b = table();  // no body: an argument error must come before the not-built answer
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const Outcome out = call(b, c.command, c.args);
    EXPECT_FALSE(out.resolved);
    EXPECT_NE(out.text.find(c.error), std::string::npos) << out.text;
  }
}

TEST(Dispatch, ResultForms) {
  auto b = table();
  // A RecordResult keeps its keys in insertion order, so "z" stays before "a" and "y" before "b".
  b->get_state = [] {
    OrderedJson inner;
    inner["y"] = 1;
    inner["b"] = 2;
    OrderedJson r;
    r["z"] = inner;
    r["a"] = nullptr;
    return commands::RecordResult(r);
  };
  // A FreeResult is written with keys in byte order, so "World" sorts before "alpha". The 0xFF
  // byte, which is not UTF-8, comes out as U+FFFD.
  b->check_latest = [] {
    Json leaf;
    leaf["z"] = 1;
    leaf["a"] = "\xff";
    Json r;
    r["zeta"] = Json::array({leaf});
    r["World"] = true;
    r["alpha"] = Json::object({{"y", 1}, {"b", 2}});
    return commands::FreeResult(r);
  };
  // A plain string result is written as one JSON string with its newlines and quotes escaped, not
  // parsed as JSON.
  b->learn_preview = [] { return std::expected<std::string, Error>("{\n  \"a\": 1\n}"); };
  b->settings_undo = [](std::string id) { return std::expected<std::vector<std::string>, Error>({id, "b"}); };
  b->harvest_folder = [] { return std::filesystem::path("/home/p/Documents/DuvuredErovo-harvest\xff"); };
  // No message resolves with null. A message rejects the call with that message as the text.
  b->lua_check = [](std::string source) -> std::optional<std::string> {
    if (source == "ok") return std::nullopt;
    return "[string \"x\"]:1: unexpected symbol near 'x'";
  };
  // An error inside a FreeResult rejects the call with the error's text alone.
  b->verify_pack = [](std::string id) { return commands::FreeResult(std::unexpected(Error{"no pack " + id})); };

  struct Case {
    const char* command;
    const char* args;
    bool resolved;
    const char* text;
  };
  const Case cases[] = {
      {"get_state", "{}", true, R"({"z":{"y":1,"b":2},"a":null})"},
      {"check_latest", "{}", true, "{\"World\":true,\"alpha\":{\"b\":2,\"y\":1},\"zeta\":[{\"a\":\"\xEF\xBF\xBD\",\"z\":1}]}"},
      {"learn_preview", "{}", true, R"("{\n  \"a\": 1\n}")"},
      {"settings_undo", R"({"undoId":"u1"})", true, R"(["u1","b"])"},
      {"harvest_folder", "{}", true, "\"/home/p/Documents/DuvuredErovo-harvest\xEF\xBF\xBD\""},
      {"lua_check", R"({"source":"ok"})", true, "null"},
      {"lua_check", R"({"source":"x"})", false, "[string \"x\"]:1: unexpected symbol near 'x'"},
      {"verify_pack", R"({"id":"maps"})", false, "no pack maps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const Outcome out = call(b, c.command, c.args);
    EXPECT_EQ(out.resolved, c.resolved);
    EXPECT_EQ(out.text, c.text);
  }
}

// Arguments cross the dispatcher as decoded values: the JSON "C:\\b.zip" arrives with one
// backslash, and each map lookup finds its entry.
TEST(Dispatch, ArgumentsReachTheBodyUnchanged) {
  auto b = table();
  std::mutex m;
  std::vector<std::string> seen;
  auto note = [&](std::string s) {
    std::lock_guard lock(m);
    seen.push_back(std::move(s));
  };
  b->settings_restore = [&](std::string zip, commands::Mapping mapping, bool confirmed) {
    note(zip + "|" + mapping.accounts["a"] + "|" + mapping.characters["a/r/c"] + "|" + (confirmed ? "yes" : "no"));
    return commands::RecordResult(OrderedJson::object());
  };
  // The body sends one event before it records its call. That shows whether a missing or throwing
  // sink stops it.
  b->run_pack_update = [&](commands::EventSink events, std::string id, bool reinstall) {
    events("pack-progress", "{}");
    note("pack " + id + (reinstall ? " reinstall" : ""));
    return commands::FreeResult(Json::object());
  };
  EXPECT_TRUE(call(b, "settings_restore",
                   R"({"zip":"C:\\b.zip","mapping":{"accounts":{"a":"B"},"characters":{"a/r/c":"B/r/d"}},"confirmed":false})")
                  .resolved);
  std::string event;
  auto f = commands_test::start(b, "run_pack_update", R"({"id":"maps"})",
                                [&](std::string_view name, std::string payload) { event = std::string(name) + payload; });
  ASSERT_TRUE(commands_test::wait(f).value().resolved);
  EXPECT_EQ(event, "pack-progress{}");
  // Events are best effort: no sink, or a failing one, leaves the body undisturbed.
  EXPECT_TRUE(call(b, "run_pack_update", R"({"id":"maps"})").resolved);
  auto failing = commands_test::start(b, "run_pack_update", R"({"id":"maps"})",
                                      [](std::string_view, std::string) { throw std::runtime_error("page gone"); });
  EXPECT_TRUE(commands_test::wait(failing).value().resolved);
  // A reinstall is asked for only by yes; missing and null mean an ordinary update.
  for (const char* args : {R"({"id":"maps","reinstall":true})", R"({"id":"maps","reinstall":false})",
                           R"({"id":"maps","reinstall":null})"}) {
    EXPECT_TRUE(call(b, "run_pack_update", args).resolved) << args;
  }
  // There are seven entries: the restore, then the sink call, the call without a sink and the
  // throwing-sink call, each plain. Then come the three reinstall cases, where only true adds
  // "reinstall".
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\b.zip|B|B/r/d|no", "pack maps", "pack maps", "pack maps",
                                            "pack maps reinstall", "pack maps", "pack maps"}));
}

// An exception derived from std::exception gives "the <name> task failed: " plus its message.
// Anything else thrown, such as the int 42, gives the fixed text without a message.
TEST(Dispatch, AbnormalEndRejectsWithTheFailedTaskText) {
  auto b = table();
  b->rollback = [](std::string) -> commands::RecordResult { throw std::runtime_error("disk on fire"); };
  b->settings_info = []() -> commands::FreeResult { throw 42; };
  b->lua_check = [](std::string) -> std::optional<std::string> { throw std::logic_error("parser broke"); };
  EXPECT_EQ(call(b, "rollback", R"({"id":"x"})").text, "the rollback task failed: disk on fire");
  EXPECT_EQ(call(b, "settings_info", "{}").text, "the settings_info task failed without a message");
  EXPECT_EQ(call(b, "lua_check", R"({"source":""})").text, "the lua_check task failed: parser broke");
}

TEST(Dispatch, AbnormalEndUnderTheLockBreaksItAndOtherCallsGoOn) {
  // The five locking bodies take the lock first, as the real ones do; the test's own lock keeps
  // the program's lock free for other suites.
  auto lock = std::make_shared<paths::BusyLock>();
  auto b = table();
  // Each locking body goes through take. The busy text comes back when the lock is held, and the
  // id "boom" throws while the guard is held.
  auto take = [lock](const std::string& how) -> std::optional<Error> {
    auto guard = lock->try_take();
    if (!guard) return Error{paths::msg::busy};
    if (how == "boom") throw std::runtime_error("half way through");
    return std::nullopt;
  };
  b->run_update = [take](std::optional<bool>, std::optional<std::uint32_t>) -> commands::FreeResult {
    if (auto e = take("")) return std::unexpected(*e);
    return Json::object();
  };
  b->run_pack_update = [take](commands::EventSink, std::string id, bool) -> commands::FreeResult {
    if (auto e = take(id)) return std::unexpected(*e);
    return Json::object();
  };
  b->rollback = [take](std::string id) -> commands::RecordResult {
    if (auto e = take(id)) return std::unexpected(*e);
    return OrderedJson::object();
  };
  b->settings_restore = [take](std::string, commands::Mapping, bool) -> commands::RecordResult {
    if (auto e = take("")) return std::unexpected(*e);
    return OrderedJson::object();
  };
  b->settings_undo = [take](std::string) -> std::expected<std::vector<std::string>, Error> {
    if (auto e = take("")) return std::unexpected(*e);
    return std::vector<std::string>{};
  };
  // get_state waits on this promise, so it is still running while rollback throws. Its later
  // answer shows that calls without the lock carry on.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  b->get_state = [released] {
    released.wait();
    return commands::RecordResult(OrderedJson("state"));
  };

  const std::pair<const char*, const char*> locking[] = {
      {"run_update", "{}"},
      {"run_pack_update", R"({"id":"maps"})"},
      {"rollback", R"({"id":"b1"})"},
      {"settings_restore", R"({"zip":"z","mapping":[{},{}],"confirmed":true})"},
      {"settings_undo", R"({"undoId":"u"})"},
  };
  // Before any throw, each of the five locking commands succeeds in turn, so each normal end
  // leaves the lock free for the next.
  for (const auto& [name, args] : locking) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(call(b, name, args).resolved) << "a normal end frees the lock";
  }

  auto state = commands_test::start(b, "get_state", "{}");
  EXPECT_EQ(call(b, "rollback", R"({"id":"boom"})").text, "the rollback task failed: half way through");
  release->set_value();
  auto answered = commands_test::wait(state);
  ASSERT_TRUE(answered.has_value());
  EXPECT_EQ(answered->text, "\"state\"");

  // After the throw, each of the five locking commands is refused with the busy text.
  for (const auto& [name, args] : locking) {
    SCOPED_TRACE(name);
    const Outcome out = call(b, name, args);
    EXPECT_FALSE(out.resolved);
    EXPECT_EQ(out.text, "an update is already running");
  }
}

// Forty verify_pack bodies each block until released. The tests wait up to 2,000 polls of 10 ms
// for all forty to start, which holds only if no call waits for a thread.
TEST(Dispatch, LongBodiesNeverQueueOtherCalls) {
  constexpr int long_calls = 40;  // well above the number of worker threads
  auto b = table();
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto started = std::make_shared<std::atomic<int>>(0);
  b->verify_pack = [released, started](std::string id) {
    ++*started;
    released.wait();
    return commands::FreeResult(Json(id));
  };
  b->get_state = [] { return commands::RecordResult(OrderedJson("here")); };
  b->harvest_folder = [] { return std::filesystem::path("/h"); };

  std::vector<std::future<Outcome>> pending;
  for (int i = 0; i < long_calls; ++i) {
    pending.push_back(commands_test::start(b, "verify_pack", R"({"id":")" + std::to_string(i) + "\"}"));
  }
  // Every long body must be running at once, none waiting for a free thread.
  for (int tries = 0; *started < long_calls && tries < 2000; ++tries) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(*started, long_calls);
  EXPECT_EQ(call(b, "get_state", "{}").text, "\"here\"");
  EXPECT_EQ(call(b, "harvest_folder", "{}").text, "\"/h\"");
  // No long call may have answered before the release. A zero wait that comes back ready would
  // mean a body ended early.
  for (auto& f : pending) EXPECT_EQ(f.wait_for(0s), std::future_status::timeout);

  release->set_value();
  for (int i = 0; i < long_calls; ++i) {
    auto out = commands_test::wait(pending[i]);
    ASSERT_TRUE(out.has_value());
    // After the release, each call answers with its own id, so the answers were not swapped
    // between futures.
    EXPECT_EQ(out->text, "\"" + std::to_string(i) + "\"");
  }
}

// A copy of a Settler shares its state. The copy's reject after the first resolve fails, and only
// the first value reaches the Responder.
TEST(Dispatch, SettlesOnce) {
  std::atomic<int> answers{0};
  std::string first;
  commands::Settler settler(commands::Responder{[&](std::string j) { ++answers, first = j; },
                                                [&](std::string) { ++answers; }});
  commands::Settler copy = settler;
  EXPECT_TRUE(settler.resolve("1"));
  EXPECT_FALSE(copy.reject("late"));
  EXPECT_FALSE(settler.resolve("2"));
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(first, "1");

  // Racing threads: one answer.
  std::atomic<int> raced{0};
  commands::Settler shared(commands::Responder{[&](std::string) { ++raced; }, [&](std::string) { ++raced; }});
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    // Even threads reject and odd threads resolve, so both paths race for the single answer.
    threads.emplace_back([&, i] { i % 2 ? shared.resolve("r") : shared.reject("e"); });
  }
  // Clearing the vector destroys the jthreads, which joins them all before the count is checked.
  threads.clear();
  EXPECT_EQ(raced, 1);
}

}  // namespace
