/*
 * Reads the undo record of a settings restore. The file is read under max_undo_size and parsed as
 * JSON, then mapped field by field into UndoManifest, and each element of "files" is mapped into
 * UndoFile by deserialize_undo_file. next_undo_record walks a folder listing with a cursor the
 * caller keeps, so records can be listed one call at a time.
 */
#include "settings_backup/undo_record.h"

#include <utility>

#include "fsx/fsx.h"
#include "settings_backup/json_list.h"

namespace settings_backup {
std::expected<UndoFile, Error> deserialize_undo_file(const json::Value& v) {
  UndoFile f;
  // Each field writes straight into f, so f is returned only after read_record succeeds, and a key
  // given twice is refused.
  const json::Field fields[] = {
      {"dest", json::Presence::required, json::into(f.dest)},
      {"existed", json::Presence::required, json::into(f.existed)},
      {"sha256Before", json::Presence::optional, json::into(f.sha256_before)},
      {"sha256After", json::Presence::required, json::into(f.sha256_after)},
  };
  auto r = json::read_record(v, fields, json::Duplicates::refuse, "struct UndoFile");
  if (!r) return std::unexpected(r.error());
  return f;
}

std::expected<UndoManifest, Error> parse_undo_manifest(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  UndoManifest m;
  const json::Field fields[] = {
      {"created", json::Presence::required, json::into(m.created)},
      {"fromBackup", json::Presence::required, json::into(m.from_backup)},
      {"files", json::Presence::required, into_list(m.files, deserialize_undo_file)},
      {"undone", json::Presence::required, json::into(m.undone)},
  };
  auto r = json::read_record(*value, fields, json::Duplicates::refuse, "struct UndoManifest");
  if (!r) return std::unexpected(r.error());
  return m;
}

std::expected<UndoManifest, Error> read_undo_manifest(const std::filesystem::path& record) {
  auto bytes = fsx::read_file(record / undo_file_name, max_undo_size);
  // Only the file error's text is carried over into a plain Error.
  if (!bytes) return std::unexpected(Error{std::move(bytes.error().text)});
  return parse_undo_manifest(*bytes);
}

std::optional<UndoListEntry> next_undo_record(const Listing& folders, std::size_t& cursor) {
  while (cursor < folders.size()) {
    const Listed& folder = folders[cursor++];
    auto record = read_undo_manifest(folder.path);
    // A record that cannot be read or parsed is skipped without a report; the cursor has already
    // moved past it, so the next call resumes after it.
    if (!record) continue;
    return UndoListEntry{folder.name, std::move(record->created), record->files.size(), record->undone};
  }
  return std::nullopt;
}

}  // namespace settings_backup
