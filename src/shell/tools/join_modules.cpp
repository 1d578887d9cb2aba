/*
 * Joins ES modules into one script by a depth-first walk from the entry. Each module is read line
 * by line into its body, its imports and its top-level declarations; its imports are joined first,
 * then its body is appended. Joiner keeps the walk's state: the modules in progress for cycle
 * checks, the finished ones with their exports, and which module declared each top-level name. The
 * first refusal stops the walk and becomes the returned error.
 */
#include "join_modules.h"

#include <map>
#include <regex>
#include <set>

namespace page_join {
namespace {

struct Import {
  std::string module;  // the imported module's path
  std::vector<std::string> names;
};

struct Module {
  std::string path;
  std::string body;  // the text without its import statements
  std::vector<Import> imports;
  std::vector<std::string> declared;  // top-level names
  std::set<std::string> exported;
};

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The statement's imported names and module, or a sentence saying why the form is refused.
std::expected<Import, std::string> read_import(const std::string& statement, const std::string& path) {
  static const std::regex form(R"re(^import\s*\{([^}]*)\}\s*from\s*"\./([A-Za-z0-9_-]+\.js)"\s*;\s*$)re");
  std::smatch m;
  if (!std::regex_match(statement, m, form)) {
    return std::unexpected(path + ": only `import { a, b } from \"./name.js\";` can be joined: " + trimmed(statement));
  }
  // The module path is relative to the importing file's folder: "ui/main.js" importing "./a.js"
  // gives "ui/a.js", and a path with no slash gives "./a.js".
  Import out{folder_of(path) + "/" + m[2].str(), {}};
  const std::string names = m[1].str();
  std::size_t start = 0;
  // Empty pieces are skipped, so "a, b," reads as a and b. The <= test lets the last piece, which
  // has no comma after it, be read.
  while (start <= names.size()) {
    auto comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    const std::string name = trimmed(names.substr(start, comma - start));
    if (!name.empty()) {
      if (!std::regex_match(name, std::regex(R"([A-Za-z_$][\w$]*)"))) {
        return std::unexpected(path + ": imports are joined by their own names only: " + name);
      }
      out.names.push_back(name);
    }
    start = comma + 1;
  }
  return out;
}

std::expected<Module, std::string> read_module(const std::string& path, const std::string& text) {
  // The regex is applied to a single line, so ^ holds only at the line's start and indented
  // declarations are not counted as top-level.
  static const std::regex declaration(R"(^(export\s+)?(async\s+)?(function\*?|class|const|let|var)\s+([A-Za-z_$][\w$]*))");
  Module mod{path, {}, {}, {}, {}};
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(pos, end - pos);
    if (line.starts_with("import ") || line.starts_with("import{")) {
      // The statement runs to the first semicolon (import lists never hold one).
      const auto semicolon = text.find(';', pos);
      if (semicolon == std::string::npos) return std::unexpected(path + ": an import without its semicolon");
      end = text.find('\n', semicolon);
      end = end == std::string::npos ? text.size() : end + 1;
      auto import = read_import(text.substr(pos, semicolon + 1 - pos), path);
      if (!import) return std::unexpected(import.error());
      mod.imports.push_back(std::move(*import));
      pos = end;
      continue;
    }
    if (line.starts_with("export {") || line.starts_with("export *") || line.starts_with("export default")) {
      return std::unexpected(path + ": only declarations can be exported: " + trimmed(line));
    }
    std::smatch m;
    if (std::regex_search(line, m, declaration)) {
      mod.declared.push_back(m[4].str());
      if (m[1].matched) mod.exported.insert(m[4].str());
    }
    mod.body += line;
    pos = end;
  }
  return mod;
}

class Joiner {
 public:
  explicit Joiner(const ReadFile& read) : read_(read) {}

  std::expected<void, std::string> visit(const std::string& path) {
    if (done_.contains(path)) return {};
    // A module still in open_ is on the current import chain, so meeting it again means a cycle.
    if (!open_.insert(path).second) return std::unexpected(path + ": an import cycle runs through this module");
    const auto text = read_(path);
    if (!text) return std::unexpected(path + ": cannot be read");
    auto mod = read_module(path, *text);
    if (!mod) return std::unexpected(mod.error());
    for (const auto& import : mod->imports) {
      // After a successful visit the imported module is in done_, which is why at() can be used.
      if (auto visited = visit(import.module); !visited) return visited;
      const auto& exported = done_.at(import.module);
      for (const auto& name : import.names) {
        if (!exported.contains(name)) return std::unexpected(path + ": " + import.module + " does not export " + name);
      }
    }
    for (const auto& name : mod->declared) {
      // Names are claimed only after the imports are joined, so a clash is reported against the
      // later module. A name declared twice in one module also fails here.
      const auto [at, fresh] = owner_.emplace(name, path);
      if (!fresh) return std::unexpected(path + ": " + name + " is declared in " + at->second + " too");
    }
    const auto slash = path.rfind('/');
    out_.script += "// " + path.substr(slash == std::string::npos ? 0 : slash + 1) + "\n" + mod->body;
    // Keeps the next module's file-name header on its own line when a body lacks a final newline.
    if (!out_.script.ends_with('\n')) out_.script += '\n';
    out_.files.push_back(path);
    open_.erase(path);
    done_.emplace(path, std::move(mod->exported));
    return {};
  }

  Joined result() && { return std::move(out_); }

 private:
  const ReadFile& read_;
  std::set<std::string> open_;
  std::map<std::string, std::set<std::string>> done_;  // module → its exported names
  std::map<std::string, std::string> owner_;           // top-level name → module
  Joined out_;
};

}  // namespace

std::expected<Joined, std::string> join_modules(const std::string& entry, const ReadFile& read) {
  Joiner joiner(read);
  if (auto visited = joiner.visit(entry); !visited) return std::unexpected(visited.error());
  return std::move(joiner).result();
}

}  // namespace page_join
