/*
 * Checks the shell's rules for the page: the content security policy and how script hashes are
 * merged into it, which navigations and IPC callers the page guard lets through, and which
 * built-in commands the permission list grants, along with its glob matching and catalogue order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/csp.h"
#include "shell/page_guard.h"
#include "shell/permissions.h"

namespace {

TEST(Policy, ConnectSourcesAreTheTwoIpcPlaces) {
  // connect-src lists the IPC scheme and the given HTTP origin, and nothing else.
  EXPECT_EQ(shell::content_security_policy("http://127.0.0.1:4321"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src zvt-ipc: http://127.0.0.1:4321");
}

TEST(Policy, HashesGoIntoScriptSrcOnly) {
  struct Case {
    const char* name;
    const char* policy;
    std::vector<std::string> hashes;
    const char* out;
  };
  // Hashes go into script-src alone. A missing 'self' is put first, and a missing script-src is
  // added at the end. Separators are rewritten as "; ", and empty directives are dropped even when
  // there are no hashes.
  const Case cases[] = {
      {"appended", "script-src 'self'; style-src 'self'", {"'sha256-A'", "'sha256-B'"},
       "script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self'"},
      {"self_added_first", "script-src https://x;img-src data:", {"'sha256-A'"},
       "script-src 'self' https://x 'sha256-A'; img-src data:"},
      {"directive_added", "default-src 'self'", {"'sha256-A'"}, "default-src 'self'; script-src 'self' 'sha256-A'"},
      {"no_hashes_empty_directives_dropped", "default-src 'self';; script-src 'self' ;", {},
       "default-src 'self'; script-src 'self'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::policy_with_hashes(c.policy, c.hashes), c.out);
  }
}

TEST(Policy, HashSourceOfEmptyText) {
  const std::string source = shell::sha256_source("");
  // 53 characters: 8 for the opening quote and sha256-, 44 of base64 for the 32 digest bytes, and
  // 1 for the closing quote.
  EXPECT_EQ(source, "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(source.size(), 53u);
}

TEST(PageGuard, Navigation) {
  using shell::NavigationKind;
  struct Case {
    const char* uri;
    NavigationKind kind;
    bool allowed;
  };
  const Case cases[] = {
      {"zvt://localhost/", NavigationKind::other, true},
      {"zvt://localhost/index.html?x#y", NavigationKind::reload, true},
      {"zvt://localhost", NavigationKind::back_forward, true},
      {"zvt://localhost/", NavigationKind::link, false},
      {"zvt://localhost/", NavigationKind::form, false},
      {"blob:zvt://localhost/2b4c-11", NavigationKind::link, true},
      {"blob:zvt://localhost/", NavigationKind::link, false},
      {"blob:null/2b4c-11", NavigationKind::link, false},
      {"blob:http://127.0.0.1:80/2b4c", NavigationKind::other, false},
      {"file:///home/me/dropped.html", NavigationKind::other, false},
      {"zvt://localhost.example/", NavigationKind::other, false},
      {"zvt://localhost:8080/", NavigationKind::other, false},
      {"zvt://localhost@evil/", NavigationKind::other, false},
      {"ZVT://localhost/", NavigationKind::other, false},
      {"https://example.com/", NavigationKind::other, false},
      {"about:blank", NavigationKind::other, false},
      {"data:text/html,hi", NavigationKind::other, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(shell::navigation_allowed(c.uri, c.kind), c.allowed);
  }
}

TEST(PageGuard, CommandCalls) {
  struct Case {
    const char* label;
    const char* uri;
    bool allowed;
  };
  // Calls pass only from the window labelled exactly main while it shows a page of the app's
  // origin; the label is case-sensitive, and blob, file and empty URIs are refused.
  const Case cases[] = {
      {"main", "zvt://localhost/", true},
      {"main", "zvt://localhost/index.html", true},
      {"other", "zvt://localhost/", false},
      {"Main", "zvt://localhost/", false},
      {"main", "file:///tmp/dropped.html", false},
      {"main", "blob:zvt://localhost/abc", false},
      {"main", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.uri);
    EXPECT_EQ(shell::ipc_call_allowed(c.label, c.uri), c.allowed);
  }
}

TEST(Permissions, GrantIsForMainAndLocalPagesOnly) {
  const auto allowed = shell::allowed_commands();
  ASSERT_FALSE(allowed.empty());
  // Every built-in grant must be limited to local pages and to the window pattern main.
  for (const auto& a : allowed) {
    SCOPED_TRACE(a.key);
    EXPECT_TRUE(a.grant.local_only);
    EXPECT_EQ(a.grant.window_pattern, "main");
  }
  struct Case {
    const char* key;
    const char* label;
    bool local;
    bool allowed;
  };
  // events.listen and events.unlisten pass for main on a local page. A remote page or another
  // label fails, and main2 fails too because the pattern main has no wildcard. events.emit and the
  // program's own commands are not in the list.
  const Case cases[] = {
      {"events.listen", "main", true, true},     {"events.unlisten", "main", true, true},
      {"events.listen", "main", false, false},   {"events.listen", "second", true, false},
      {"events.listen", "main2", true, false},   {"events.emit", "main", true, false},
      {"get_state", "main", true, false},  // the program's own commands are not built-ins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.label);
    EXPECT_EQ(shell::builtin_call_allowed(allowed, c.key, c.label, c.local), c.allowed);
  }
}

TEST(Permissions, Glob) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // * matches any run of characters, the empty run included, and ? matches exactly one. a*b*c
  // matches axbxbc because the last * takes xb, while a*b refuses axbxc because the text must end
  // in b.
  const Case cases[] = {
      {"main", "main", true}, {"main", "mains", false}, {"m*", "main", true},   {"*n", "main", true},
      {"m?in", "main", true}, {"*", "", true},           {"a*b*c", "axbxbc", true}, {"a*b", "axbxc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.match);
  }
}

TEST(Permissions, CatalogueOrder) {
  std::vector<std::string> plugins;
  for (const auto& p : shell::permission_catalogue()) plugins.emplace_back(p.plugin);
  // The order is compared as a whole, so adding or moving a plugin means updating this list.
  EXPECT_EQ(plugins, (std::vector<std::string>{"paths", "events", "window", "webview", "app", "image", "resources",
                                               "menu", "tray"}));
}

}  // namespace
