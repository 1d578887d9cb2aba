#pragma once

// Chains of nested folders deeper than the system's path limit, made and removed through folder
// handles (a path naming their bottom is too long for any call). Header-only, POSIX calls alone,
// so that the suites checking the program's own tree walks never rely on them.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// Files to put into a chain: level (0 is the top folder) → file name and bytes.
using ChainFiles = std::multimap<int, std::pair<std::string, std::string>>;

// "d/d/…/d": `levels` times `name`.
inline std::string chain_path(int levels, const std::string& name = "d") {
  std::string out;
  for (int i = 0; i < levels; ++i) {
    if (i > 0) out += '/';
    out += name;
  }
  return out;
}

namespace chain_detail {

// Writes a file below an open folder; "a/b.lua" makes the folder "a" first.
inline bool put(int folder, const std::string& name, const std::string& bytes) {
  for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    if (::mkdirat(folder, name.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && written;
}

// Removes every entry of an open folder but the subfolder `keep` (the chain's next level); the
// folders put in with the files hold a few levels at most.
inline void empty_but(int folder, const std::string& keep) {
  const int copy = ::dup(folder);
  DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && name != keep) names.push_back(name);
  }
  ::closedir(dir);
  for (const auto& name : names) {
    if (::unlinkat(folder, name.c_str(), 0) == 0) continue;
    const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    empty_but(sub, "");
    ::close(sub);
    (void)::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace chain_detail

// Makes `top` (and its parents) and `levels` nested folders named `name` below it, writing the
// files on the way. False when a step failed.
inline bool make_chain(const fs::path& top, int levels, const ChainFiles& files = {}, const std::string& name = "d") {
  std::error_code ec;
  fs::create_directories(top, ec);
  int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = folder >= 0;
  for (int level = 0; ok && level <= levels; ++level) {
    const auto [first, last] = files.equal_range(level);
    for (auto it = first; ok && it != last; ++it) ok = chain_detail::put(folder, it->second.first, it->second.second);
    if (!ok || level == levels) break;
    if (::mkdirat(folder, name.c_str(), 0755) != 0) ok = false;
    const int child = ok ? ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    ::close(folder);
    folder = child;
    ok = folder >= 0;
  }
  if (folder >= 0) ::close(folder);
  return ok;
}

// Removes a chain made by `make_chain` with everything in it, and then `top` itself.
inline void remove_chain(const fs::path& top, const std::string& name = "d") {
  int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  int depth = 0;
  for (;;) {
    const int child = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) break;
    ::close(folder);
    folder = child;
    ++depth;
  }
  for (; depth > 0; --depth) {
    chain_detail::empty_but(folder, "");
    const int up = ::openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    if (up < 0) return;
    folder = up;
    (void)::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
  ::close(folder);
  std::error_code ec;
  fs::remove_all(top, ec);
}

// Removes the chain when the scope ends, a failed assertion included.
class ChainCleanup {
 public:
  explicit ChainCleanup(std::vector<fs::path> tops, std::string name = "d")
      : tops_(std::move(tops)), name_(std::move(name)) {}
  ~ChainCleanup() {
    for (const auto& top : tops_) remove_chain(top, name_);
  }
  ChainCleanup(const ChainCleanup&) = delete;
  ChainCleanup& operator=(const ChainCleanup&) = delete;

 private:
  std::vector<fs::path> tops_;
  std::string name_;
};

// Lowers the process's descriptor limit for the scope.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    rlimit low = before_;
    low.rlim_cur = limit;
    ::setrlimit(RLIMIT_NOFILE, &low);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit before_{};
};

}  // namespace testing_support
