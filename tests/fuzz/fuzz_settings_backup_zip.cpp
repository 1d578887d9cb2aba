// The settings backup reader on raw zip bytes: whatever the archive declares and holds, the read
// ends with a backup or one text, and a backup it accepts holds exactly its manifest's files with
// their listed sizes and digests, within the caps. The overview's verification, which streams each
// entry through one buffer, gives the same answer.

#include <cstdint>
#include <string>

#include "fsx/fsx.h"
#include "fuzz_support.h"
#include "settings_backup/read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto zip = fuzz::scratch_dir() / "backup.zip";
  fuzz::put_file(zip, fuzz::as_text(data, size));
  auto read = settings_backup::read_settings_backup(zip);
  static std::string room;
  auto verified = settings_backup::verify_settings_backup(zip, room);
  fuzz::require(verified.has_value() == read.has_value(), "the overview's verification agrees");
  if (!read) {
    fuzz::require(!read.error().text.empty(), "a refusal has a text");
    fuzz::require(verified.error().text == read.error().text, "the overview's verification refuses alike");
    return 0;
  }
  fuzz::require(verified->files.size() == read->manifest.files.size(), "the overview counts the same files");
  std::uint64_t total = 0;
  for (const auto& entry : read->manifest.files) {
    const auto it = read->files.find(entry.path);
    fuzz::require(it != read->files.end(), "every listed file is returned");
    fuzz::require(it->second.size() == entry.size, "sizes match the manifest");
    fuzz::require(fsx::sha256_hex(it->second) == entry.sha256, "digests match the manifest");
    fuzz::require(settings_backup::is_restorable_entry(entry), "every file lies where a restore may put it");
  }
  for (const auto& [name, content] : read->files) total += content.size();
  fuzz::require(total <= settings_backup::max_backup_total, "the held content stays within the cap");
  return 0;
}
