/*
 * Checks the joiner that turns a tree of ES modules into one script sharing a single scope. It
 * follows each module's imports depth first and emits each module once, after the modules it
 * imports. It drops the import statements and heads each part with its file name. It refuses any
 * form whose meaning would change once every module shares one scope.
 */
#include "join_modules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Files = std::map<std::string, std::string>;

// Looks paths up in the given map, and a missing path gives nullopt. The lambda captures files by
// reference, so the map must outlive the returned reader.
page_join::ReadFile reader(const Files& files) {
  return [&files](const std::string& path) -> std::optional<std::string> {
    const auto at = files.find(path);
    if (at == files.end()) return std::nullopt;
    return at->second;
  };
}

TEST(JoinModules, EachModuleFollowsItsImportsOnceAndTheEntryComesLast) {
  const Files files{
      {"ui/main.js", "// entry\nimport { a } from \"./a.js\";\nimport {\n  b,\n  shared,\n} from \"./b.js\";\nexport function main() {}\n"},
      {"ui/a.js", "import { shared } from \"./shared.js\";\nexport const a = shared;\n"},
      {"ui/b.js", "import { shared } from \"./shared.js\";\nexport function b() {}\nexport let shared2 = 3;\n"},
      {"ui/shared.js", "export let shared = 1;\nconst hidden = 2;"},
  };
  auto joined = page_join::join_modules("ui/main.js", reader(files));
  // The first tree fails on names, not on syntax: b.js exports b and shared2, but main asks it for
  // shared, which only shared.js exports.
  ASSERT_FALSE(joined.has_value()) << "main imports shared from b, which does not export it";
  EXPECT_EQ(joined.error(), "ui/main.js: ui/b.js does not export shared");

  Files fixed = files;
  fixed["ui/main.js"] = "// entry\nimport { a } from \"./a.js\";\nimport {\n  b,\n  shared2,\n} from \"./b.js\";\nexport function main() {}\n";
  joined = page_join::join_modules("ui/main.js", reader(fixed));
  ASSERT_TRUE(joined.has_value()) << joined.error();
  // shared.js comes first and only once, although both a.js and b.js import it; the entry module
  // comes last.
  EXPECT_EQ(joined->files, (std::vector<std::string>{"ui/shared.js", "ui/a.js", "ui/b.js", "ui/main.js"}));
  // Each part is headed by its base name. The import that spans several lines in main.js
  // disappears whole, while the comment above it stays.
  EXPECT_EQ(joined->script,
            "// shared.js\nexport let shared = 1;\nconst hidden = 2;\n"
            "// a.js\nexport const a = shared;\n"
            "// b.js\nexport function b() {}\nexport let shared2 = 3;\n"
            "// main.js\n// entry\nexport function main() {}\n");
}

TEST(JoinModules, RefusesWhatWouldChangeMeaningInOneScope) {
  struct Case {
    const char* name;
    Files files;
    std::string error;
  };
  // Each case trips one rule: a renamed import, a namespace import, an import from outside the
  // folder, a default export, a top-level name declared in two modules (async or not), a cycle, an
  // unreadable module and an import without its semicolon. The message starts with the path of the
  // module concerned.
  const Case cases[] = {
      {"renamed import",
       {{"m/e.js", "import { a as b } from \"./a.js\";\n"}, {"m/a.js", "export const a = 1;\n"}},
       "m/e.js: imports are joined by their own names only: a as b"},
      {"namespace import",
       {{"m/e.js", "import * as a from \"./a.js\";\n"}},
       "m/e.js: only `import { a, b } from \"./name.js\";` can be joined: import * as a from \"./a.js\";"},
      {"module outside the folder",
       {{"m/e.js", "import { a } from \"../a.js\";\n"}},
       "m/e.js: only `import { a, b } from \"./name.js\";` can be joined: import { a } from \"../a.js\";"},
      {"default export",
       {{"m/e.js", "export default 1;\n"}},
       "m/e.js: only declarations can be exported: export default 1;"},
      {"name declared twice",
       {{"m/e.js", "import { a } from \"./a.js\";\nasync function start() {}\n"},
        {"m/a.js", "export const a = 1;\nfunction start() {}\n"}},
       "m/e.js: start is declared in m/a.js too"},
      {"cycle",
       {{"m/e.js", "import { a } from \"./a.js\";\nexport const e = 1;\n"},
        {"m/a.js", "import { e } from \"./e.js\";\nexport const a = 1;\n"}},
       "m/e.js: an import cycle runs through this module"},
      {"missing module", {{"m/e.js", "import { a } from \"./a.js\";\n"}}, "m/a.js: cannot be read"},
      {"unfinished import", {{"m/e.js", "import { a } from \"./a.js\"\n"}}, "m/e.js: an import without its semicolon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto joined = page_join::join_modules("m/e.js", reader(c.files));
    ASSERT_FALSE(joined.has_value());
    EXPECT_EQ(joined.error(), c.error);
  }
}

}  // namespace
