#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>

#include "platform/wine.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class RealProcReader final : public ProcReader {
 public:
  // Opened once for the program's life: the files are then found from /proc itself, which spares
  // every open the walk from the root down to /proc (a check opens one to three files per process
  // and may run before every file a command writes). Without it the full paths serve.
  RealProcReader() : proc_(open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

  std::vector<std::string> pids() override {
    std::vector<std::string> out;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return out;
    while (const dirent* entry = readdir(proc)) {
      if (is_pid(entry->d_name)) out.emplace_back(entry->d_name);
    }
    closedir(proc);
    return out;
  }

  std::optional<std::string> read(const std::string& pid, std::string_view file, std::size_t cap,
                                  const Enough& enough) override {
    const int fd = openat(folder(), path_of(pid, file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (out.size() < cap) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
      if (enough && enough(out)) break;
    }
    close(fd);
    return out;
  }

  std::optional<std::string> read_link(const std::string& pid, std::string_view file) override {
    char target[4096];
    const ssize_t n = readlinkat(folder(), path_of(pid, file).c_str(), target, sizeof target);
    if (n <= 0) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(n));
  }

 private:
  static bool is_pid(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name) {
      if (*name < '0' || *name > '9') return false;
    }
    return true;
  }

  int folder() const { return proc_ >= 0 ? proc_ : AT_FDCWD; }

  // Below the /proc handle, or whole without it.
  std::string path_of(const std::string& pid, std::string_view file) const {
    std::string path = proc_ >= 0 ? "" : "/proc/";
    path += pid;
    path += '/';
    path += file;
    return path;
  }

  const int proc_;
};

std::string_view first_field(std::string_view nul_separated) {
  return nul_separated.substr(0, nul_separated.find('\0'));
}

std::string_view last_piece(std::string_view text, std::string_view separators) {
  const auto cut = text.find_last_of(separators);
  return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

constexpr std::string_view prefix_key = "WINEPREFIX=";

bool is_prefix_entry(std::string_view entry) {
  return entry.starts_with(prefix_key) && entry.size() > prefix_key.size() && entry[prefix_key.size()] == '/';
}

// Says when the first entry "WINEPREFIX=/..." has come whole while the environment is read,
// looking at each byte once however many pieces it comes in.
struct PrefixSearch {
  std::size_t start = 0;   // where the entry being read begins
  std::size_t looked = 0;  // how far its end was looked for

  bool operator()(std::string_view so_far) {
    while (true) {
      const auto end = so_far.find('\0', looked);
      if (end == std::string_view::npos) {
        looked = so_far.size();
        return false;
      }
      if (is_prefix_entry(so_far.substr(start, end - start))) return true;
      start = looked = end + 1;
    }
  }
};

// The Wine prefix the process itself runs in, when its environment says so. The reading stops at
// the first such entry; the rest of the environment could not change the answer.
std::optional<fs::path> own_prefix(ProcReader& reader, const std::string& pid) {
  const auto environ_text = reader.read(pid, "environ", 1 << 20, PrefixSearch{});
  if (!environ_text) return std::nullopt;
  std::string_view rest = *environ_text;
  while (!rest.empty()) {
    const std::string_view entry = first_field(rest);
    if (is_prefix_entry(entry)) return fs::path(entry.substr(prefix_key.size()));
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
  }
  return std::nullopt;
}

// Says when the bytes hold `byte`, each looked at once.
ProcReader::Enough holds(char byte) {
  return [byte, looked = std::size_t{0}](std::string_view so_far) mutable {
    const bool found = so_far.find(byte, looked) != std::string_view::npos;
    looked = so_far.size();
    return found;
  };
}

bool is_plain_name(const fs::path& name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

// What one walk keeps between its processes: the folders of Wine executables resolved so far.
// Resolving a path looks at each of its components, and a prefix's processes run from a few
// folders (system32 above all), so each folder is resolved once per walk, on top of its parent,
// and each executable costs one look at itself. Answers exactly as fs::weakly_canonical.
struct ListedProcess::Walk {
  ProcReader& reader;
  std::unordered_map<std::string, std::optional<fs::path>> folders;

  // fs::canonical of the folder, nothing when that fails.
  std::optional<fs::path> resolved_folder(const fs::path& folder) {
    if (const auto known = folders.find(folder.string()); known != folders.end()) return known->second;
    std::optional<fs::path> out;
    const fs::path name = folder.filename();
    bool settled = false;
    if (is_plain_name(name) && folder.has_parent_path()) {
      const auto parent = resolved_folder(folder.parent_path());
      struct stat st {};
      // A folder that is no link is its parent's resolved form and its own name; a path whose
      // parent does not resolve does not resolve either.
      if (!parent) {
        settled = true;
      } else if (lstat((*parent / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        out = *parent / name;
        settled = true;
      }
    }
    if (!settled) {
      std::error_code ec;
      fs::path resolved = fs::canonical(folder, ec);
      if (!ec) out = std::move(resolved);
    }
    folders.emplace(folder.string(), out);
    return out;
  }

  // fs::weakly_canonical of the path, nothing when that fails.
  std::optional<fs::path> resolve(const fs::path& mapped) {
    const fs::path name = mapped.filename();
    if (is_plain_name(name) && mapped.has_parent_path()) {
      if (const auto folder = resolved_folder(mapped.parent_path())) {
        // An executable that is itself no link is its folder's resolved form and its own name.
        fs::path exe = *folder / name;
        struct stat st {};
        if (lstat(exe.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return exe;
      }
    }
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(mapped, ec);
    if (ec) return std::nullopt;
    return resolved;
  }

  std::string mapped_exe(const std::string& pid, std::string_view windows_path) {
    auto prefix = own_prefix(reader, pid);
    if (!prefix) prefix = wine_prefix();
    if (!prefix) return std::string(windows_path);
    const auto mapped = windows_to_linux(windows_path, *prefix);
    if (!mapped) return std::string(windows_path);
    const auto resolved = resolve(*mapped);
    return resolved ? resolved->string() : mapped->string();
  }
};

ProcReader& proc_reader() {
  static RealProcReader reader;
  return reader;
}

ListedProcess::ListedProcess(Walk& walk, std::string pid, std::string argv0, std::string name)
    : walk_(&walk), pid_(std::move(pid)), argv0_(std::move(argv0)), name_(std::move(name)) {}

int ListedProcess::pid() const { return std::atoi(pid_.c_str()); }

const std::optional<std::string>& ListedProcess::exe() {
  if (!exe_read_) {
    exe_read_ = true;
    exe_ = looks_like_windows_path(argv0_) ? walk_->mapped_exe(pid_, argv0_) : walk_->reader.read_link(pid_, "exe");
  }
  return exe_;
}

void for_each_process(const std::function<void(ListedProcess&)>& visit, ProcReader& reader) {
  ListedProcess::Walk walk{reader, {}};
  for (auto& pid : reader.pids()) {
    // Only argv[0] is wanted, so the reading stops with it rather than taking every argument.
    const auto cmdline = reader.read(pid, "cmdline", 1 << 16, holds('\0'));
    if (!cmdline) continue;  // gone
    const std::string_view argv0 = first_field(*cmdline);
    std::string name(last_piece(argv0, looks_like_windows_path(argv0) ? "\\/" : "/"));
    if (name.empty()) {
      // A kernel thread, a zombie or a process that cleared its arguments: its comm names it.
      auto comm = reader.read(pid, "comm", 256, holds('\n'));
      if (!comm) continue;  // gone
      if (!comm->empty() && comm->back() == '\n') comm->pop_back();
      name = std::move(*comm);
    }
    ListedProcess process(walk, std::move(pid), std::string(argv0), std::move(name));
    visit(process);
  }
}

}  // namespace platform
