#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "platform/wine.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Reads up to `cap` bytes of a /proc file; nothing when it cannot be opened.
std::optional<std::string> read_proc(const std::string& file, std::size_t cap) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (out.size() < cap) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return out;
}

std::string_view first_field(std::string_view nul_separated) {
  return nul_separated.substr(0, nul_separated.find('\0'));
}

std::string_view last_piece(std::string_view text, std::string_view separators) {
  const auto cut = text.find_last_of(separators);
  return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

// The Wine prefix the process itself runs in, when its environment says so.
std::optional<fs::path> own_prefix(const std::string& dir) {
  const auto environ_text = read_proc(dir + "/environ", 1 << 20);
  if (!environ_text) return std::nullopt;
  std::string_view rest = *environ_text;
  constexpr std::string_view key = "WINEPREFIX=";
  while (!rest.empty()) {
    const std::string_view entry = first_field(rest);
    if (entry.starts_with(key) && entry.size() > key.size() && entry[key.size()] == '/') {
      return fs::path(entry.substr(key.size()));
    }
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
  }
  return std::nullopt;
}

std::string mapped_exe(const std::string& dir, std::string_view windows_path) {
  auto prefix = own_prefix(dir);
  if (!prefix) prefix = wine_prefix();
  if (!prefix) return std::string(windows_path);
  const auto mapped = windows_to_linux(windows_path, *prefix);
  if (!mapped) return std::string(windows_path);
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(*mapped, ec);
  return ec ? mapped->string() : resolved.string();
}

std::optional<std::string> native_exe(const std::string& dir) {
  std::string target(4096, '\0');
  const ssize_t n = readlink((dir + "/exe").c_str(), target.data(), target.size());
  if (n <= 0) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

bool is_pid(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<Process> list_processes() {
  std::vector<Process> out;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* entry = readdir(proc)) {
    if (!is_pid(entry->d_name)) continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    const auto cmdline = read_proc(dir + "/cmdline", 1 << 16);
    auto comm = read_proc(dir + "/comm", 256);
    if (!cmdline || !comm) continue;  // gone
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();

    Process p;
    p.pid = std::atoi(entry->d_name);
    const std::string_view argv0 = first_field(*cmdline);
    if (looks_like_windows_path(argv0)) {
      p.name = last_piece(argv0, "\\/");
      p.exe = mapped_exe(dir, argv0);
    } else {
      p.name = last_piece(argv0, "/");
      p.exe = native_exe(dir);
    }
    if (p.name.empty()) p.name = *comm;
    out.push_back(std::move(p));
  }
  closedir(proc);
  return out;
}

}  // namespace platform
