// backup.json of an add-on backup, which another program or a damaged disk may change: any bytes
// give a record or the reader's error, and a record that reads is written back to a text that
// reads the same.

#include <cstdint>

#include "fuzz_support.h"
#include "install/backup.h"
#include "util/utf8.h"

namespace {

bool same(const install::BackupInfo& a, const install::BackupInfo& b) {
  return a.id == b.id && a.version == b.version && a.created == b.created && a.folders == b.folders &&
         a.files == b.files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto info = install::read_backup_info(fuzz::as_text(data, size));
  if (!info) {
    fuzz::require(utf8::is_valid(info.error().text), "backup record errors are UTF-8");
    return 0;
  }
  auto again = install::read_backup_info(install::write_backup_info(*info));
  fuzz::require(again.has_value(), "a backup record written back reads");
  fuzz::require(same(*info, *again), "a backup record written back reads the same");
  return 0;
}
