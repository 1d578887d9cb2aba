#include "settings_backup/restore.h"

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "settings_backup/config_ui.h"
#include "settings_backup/create.h"
#include "settings_backup/messages.h"
#include "settings_backup/undo.h"

namespace settings_backup {

namespace {

struct PendingWrite {
  const RestoreItem* item;
  std::string content;
  std::string sha256;
};

// Saves a copy of every file that will be replaced and lists every file that will be written; the
// items already holding their content are left out. Nothing inside WTF is touched.
std::expected<std::vector<PendingWrite>, Error> prepare(const PlannedRestore& plan, const fs::path& record,
                                                        UndoManifest& manifest) {
  std::vector<PendingWrite> pending;
  for (const auto& item : plan.items) {
    std::string content = restore_content(item.dest, item.kind, item.bytes);
    const bool existed = is_existing_file(item.dest);
    std::optional<std::string> before;
    if (existed) {
      auto old = fsx::read_file(item.dest, max_current_file);
      if (!old) return std::unexpected(Error{std::move(old.error().text)});
      if (*old == content) continue;
      if (auto saved = fsx::write_atomic(*undo_copy_path(record, item.dest_text), *old); !saved) {
        return std::unexpected(Error{std::move(saved.error().text)});
      }
      before = fsx::sha256_hex(*old);
    }
    std::string after = fsx::sha256_hex(content);
    manifest.files.push_back(UndoFile{item.dest_text, existed, std::move(before), after});
    pending.push_back(PendingWrite{&item, std::move(content), std::move(after)});
  }
  return pending;
}

// Why one write failed, or nothing when the file now holds exactly its content.
std::optional<std::string> write_and_check(const PendingWrite& w) {
  if (auto written = fsx::write_restore(w.item->dest, w.content); !written) return std::move(written.error().text);
  auto now = fsx::sha256_file(w.item->dest);
  if (!now || *now != w.sha256) return fmt::format(msg::check_failed, w.item->dest_text);
  return std::nullopt;
}

}  // namespace

fs::path undo_root(const fs::path& data_dir) { return data_dir / undo_folder_name; }

std::string choose_undo_id(const fs::path& root, const timefmt::Clock& clock) {
  std::string id = backup_stamp(clock);
  for (int n = 2;; ++n) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root / id, ec))) return id;
    id = fmt::format("{}-{}", backup_stamp(clock), n);
  }
}

std::expected<RestoreResult, Error> restore_settings(const RestorePlace& place, const std::string& zip,
                                                     const Mapping& mapping, bool confirmed) {
  if (!confirmed) return std::unexpected(Error{msg::needs_confirmation});
  if (const auto game = place.probe(); game.running) {
    return std::unexpected(Error{fmt::format(msg::game_running, paths::running_names(game))});
  }
  auto contents = read_settings_backup(zip);
  if (!contents) return std::unexpected(std::move(contents.error()));
  auto plan = plan_restore(place.wtf, *contents, mapping);
  if (!plan) return std::unexpected(std::move(plan.error()));

  RestoreResult result;
  result.undo_id = choose_undo_id(undo_root(place.data_dir), place.clock);
  const fs::path record = undo_root(place.data_dir) / result.undo_id;
  UndoManifest manifest{timefmt::rfc3339_local(place.clock()), zip, {}, false};

  auto pending = prepare(*plan, record, manifest);
  if (!pending) return std::unexpected(std::move(pending.error()));
  if (auto saved = fsx::write_atomic(undo_manifest_path(record), serialize_undo_manifest(manifest)); !saved) {
    return std::unexpected(Error{std::move(saved.error().text)});
  }

  for (const auto& w : *pending) {
    if (const auto game = place.probe(); game.running) {
      return std::unexpected(Error{
          fmt::format(msg::game_started, paths::running_names(game), result.written.size(), result.undo_id)});
    }
    if (auto reason = write_and_check(w)) {
      auto undone = undo_restore(place.wtf, record, place.probe, true);
      if (undone) return std::unexpected(Error{fmt::format(msg::rolled_back, *reason)});
      return std::unexpected(Error{fmt::format(msg::rollback_failed, *reason, undone.error().text, result.undo_id)});
    }
    result.written.push_back(w.item->dest_text);
  }
  result.unchanged = plan->items.size() - pending->size();
  result.skipped = std::move(plan->skipped);
  return result;
}

std::expected<std::vector<std::string>, Error> undo_settings(const RestorePlace& place, const std::string& undo_id) {
  if (!is_plain_name(undo_id)) return std::unexpected(Error{msg::bad_undo_id});
  return undo_restore(place.wtf, undo_root(place.data_dir) / undo_id, place.probe, false);
}

}  // namespace settings_backup
