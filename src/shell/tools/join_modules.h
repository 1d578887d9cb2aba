#pragma once
// Joins the page's ES modules into the one script the program serves: each module after the
// modules it imports, the entry last, with the `import` statements dropped. The modules then
// share one scope, so the join refuses what would change their meaning there: an import of any
// other form than `import { a, b } from "./name.js";`, an imported name the module does not
// export, a top-level name declared by two modules, and an import cycle.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace page_join {

struct Joined {
  std::string script;
  std::vector<std::string> files;  // every module read, in join order
};

// Reads a module's text by path; nothing when it cannot be read.
using ReadFile = std::function<std::optional<std::string>(const std::string& path)>;

// The failure is one sentence naming the module at fault.
std::expected<Joined, std::string> join_modules(const std::string& entry, const ReadFile& read);

}  // namespace page_join
