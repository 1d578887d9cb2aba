#include <stdio.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "fsx/fsx.h"
#include "fsx/io.h"

namespace fsx {

namespace {

// Two writers of one temporary sibling would truncate each other's half-written file and one of
// them would rename a mix into place. Writers of the same sibling (the same target, or targets
// that differ only in their extension) therefore take turns within the process.
class SiblingLock {
 public:
  explicit SiblingLock(const fs::path& sibling) : key_(key_of(sibling)) {
    {
      std::lock_guard table_guard(table_mutex());
      auto& slot = table()[key_];
      mutex_ = slot.lock();
      if (!mutex_) {
        mutex_ = std::make_shared<std::mutex>();
        slot = mutex_;
      }
    }
    mutex_->lock();
  }

  ~SiblingLock() {
    mutex_->unlock();
    mutex_.reset();
    std::lock_guard table_guard(table_mutex());
    const auto it = table().find(key_);
    if (it != table().end() && it->second.expired()) table().erase(it);
  }

  SiblingLock(const SiblingLock&) = delete;
  SiblingLock& operator=(const SiblingLock&) = delete;

 private:
  static std::string key_of(const fs::path& sibling) {
    std::error_code ec;
    fs::path absolute = fs::absolute(sibling, ec);
    return (ec ? sibling : absolute).lexically_normal().native();
  }
  static std::mutex& table_mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::map<std::string, std::weak_ptr<std::mutex>>& table() {
    static std::map<std::string, std::weak_ptr<std::mutex>> locks;
    return locks;
  }

  std::string key_;
  std::shared_ptr<std::mutex> mutex_;
};

// Writes the sibling, flushes it, renames it over the target and flushes the folder. A failure
// leaves the sibling where it is and the target untouched.
std::expected<void, FileError> replace_through(const fs::path& target, const fs::path& sibling,
                                               std::string_view bytes) {
  SiblingLock turn(sibling);
  auto fd = io::open_regular_for_write(sibling);
  if (!fd) return std::unexpected(fd.error());
  if (auto written = io::write_all(*fd, bytes, sibling); !written) return written;
  if (auto synced = io::sync(*fd, sibling); !synced) return synced;
  if (auto closed = fd->close_checked(sibling); !closed) return closed;
  if (::rename(sibling.c_str(), target.c_str()) != 0) return std::unexpected(path_error(errno, target));
  // Without this a crash can undo the rename.
  return io::sync_folder(target.parent_path());
}

}  // namespace

std::expected<void, FileError> write_atomic(const fs::path& target, std::string_view bytes,
                                            const fs::path& own_folder) {
  if (auto refused = refuse_wtf(target, own_folder); !refused) return refused;
  if (target.has_parent_path()) {
    if (auto made = make_dirs(target.parent_path(), own_folder); !made) return made;
  }
  return replace_through(target, temp_sibling(target, "zvt-tmp"), bytes);
}

}  // namespace fsx
