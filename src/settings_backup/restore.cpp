#include "settings_backup/restore.h"

#include <set>
#include <span>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "fsx/below.h"
#include "fsx/staged.h"
#include "settings_backup/config_ui.h"
#include "settings_backup/create.h"
#include "settings_backup/hooks.h"
#include "settings_backup/leftovers.h"
#include "settings_backup/messages.h"
#include "settings_backup/undo.h"
#include "swap/hooks.h"

namespace settings_backup {

namespace {

struct PendingWrite {
  const RestoreItem* item;
  fsx::Below file;
  std::string content;
  std::string sha256;
};

// Saves a copy of every file that will be replaced and lists every file that will be written; the
// items already holding their content, and those behind a link (never written, their dest texts
// noted once each), are left out. Nothing inside WTF is touched. The copies are flushed together
// before the caller writes "undo.json".
std::expected<std::vector<PendingWrite>, Error> prepare(const fs::path& wtf, const PlannedRestore& plan,
                                                        const fs::path& record, UndoManifest& manifest,
                                                        std::uint64_t& behind_links,
                                                        std::vector<std::string>& links) {
  std::vector<PendingWrite> pending;
  std::set<std::string_view> linked;
  bool copied = false;
  for (const auto& item : plan.items) {
    // The file is read once: a Config.wtf is merged with exactly the bytes that are saved.
    auto now = current_at(wtf, item.dest_text);
    if (!now) return std::unexpected(Error{std::move(now.error().text)});
    if (now->kind == Current::link) {
      ++behind_links;
      if (linked.insert(item.dest_text).second) links.push_back(item.dest_text);
      continue;
    }
    const bool existed = now->kind == Current::file;
    std::string content = restore_content(item.dest, item.kind, item.bytes, now->bytes);
    std::optional<std::string> before;
    if (existed) {
      if (now->bytes == content) continue;
      if (auto saved = fsx::write_unflushed(*undo_copy_path(record, item.dest_text), now->bytes); !saved) {
        return std::unexpected(Error{std::move(saved.error().text)});
      }
      swap::crash_point("undo copy");
      copied = true;
      before = fsx::sha256_hex(now->bytes);
    }
    std::string after = fsx::sha256_hex(content);
    manifest.files.push_back(UndoFile{item.dest_text, existed, std::move(before), after});
    pending.push_back(PendingWrite{&item, *wtf_file(wtf, item.dest_text), std::move(content), std::move(after)});
  }
  if (copied) {
    if (auto flushed = fsx::flush_file_system(record); !flushed) return std::unexpected(Error{flushed.error().text});
  }
  return pending;
}

// How the write loop ended.
struct Stop {
  enum Kind { none, game_started, failed } kind = none;
  std::string text;  // the running names, or the reason of the failure
};

Stop failed(const fsx::FileError& e, const PendingWrite& w) {
  return {Stop::failed, failure_text(e, w.item->dest_text)};
}

// The checks before anything is written at a destination, staged file or rename alike: the game
// is closed, and no link has appeared on the way since the plan was made. The writes themselves
// never follow a link below WTF, so one that appears after these checks fails the write.
Stop check_before_write(const PendingWrite& w, const fs::path& wtf, const GameProbe& probe) {
  if (const auto game = probe(); game.running) return {Stop::game_started, paths::running_names(game)};
  if (is_behind_link(wtf, w.item->dest_text)) {
    return {Stop::failed, fmt::format(msg::behind_link, w.item->dest_text)};
  }
  link_checked(w.item->dest_text);
  return {};
}

// Writes a run of pending writes with distinct staged files: all staged, one flush, then each
// renamed into place and read back, every staged file and every rename after its own checks. A
// file written twice in one restore (or one whose staged file another shares) starts a new run,
// so that the earlier content is in place and checked before the later one is staged.
Stop write_run(std::span<const PendingWrite> run, const fs::path& wtf, const GameProbe& probe,
               std::vector<std::string>& written) {
  std::vector<fsx::StagedFile> staged;
  staged.reserve(run.size());
  const auto discard_from = [&](std::size_t first) {
    for (std::size_t i = first; i < staged.size(); ++i) fsx::discard_staged(staged[i]);
  };
  for (const auto& w : run) {
    if (Stop stop = check_before_write(w, wtf, probe); stop.kind != Stop::none) {
      discard_from(0);
      return stop;
    }
    auto s = fsx::stage_restore(w.file, w.content);
    if (!s) {
      discard_from(0);
      return failed(s.error(), w);
    }
    staged.push_back(std::move(*s));
    swap::crash_point("staged");
  }
  if (auto flushed = fsx::flush_file_system(wtf); !flushed) {
    discard_from(0);
    return {Stop::failed, std::move(flushed.error().text)};
  }
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (Stop stop = check_before_write(run[i], wtf, probe); stop.kind != Stop::none) {
      discard_from(i);
      if (stop.kind == Stop::game_started) (void)fsx::flush_file_system(wtf);
      return stop;
    }
    if (auto renamed = fsx::commit_staged(staged[i]); !renamed) {
      discard_from(i);
      return failed(renamed.error(), run[i]);
    }
    // Written from here on, whatever the read-back finds: a rollback puts back exactly the files
    // on this list, so this one too, and a link that appears before the read-back must make it
    // fail instead of pass over it.
    written.push_back(run[i].item->dest_text);
    swap::crash_point("renamed");
    auto now = fsx::sha256_below(run[i].file);
    if (!now && fsx::met_link(now.error())) {
      discard_from(i + 1);
      return failed(now.error(), run[i]);
    }
    if (!now || !*now || **now != run[i].sha256) {
      discard_from(i + 1);
      return {Stop::failed, fmt::format(msg::check_failed, run[i].item->dest_text)};
    }
  }
  if (auto flushed = fsx::flush_file_system(wtf); !flushed) return {Stop::failed, std::move(flushed.error().text)};
  return {};
}

Stop write_all(const std::vector<PendingWrite>& pending, const fs::path& wtf, const GameProbe& probe,
               std::vector<std::string>& written) {
  std::size_t start = 0;
  while (start < pending.size()) {
    std::set<fs::path> siblings;
    std::size_t end = start;
    while (end < pending.size() && siblings.insert(fsx::restore_sibling(pending[end].file).shown()).second) ++end;
    if (Stop stop = write_run(std::span(pending).subspan(start, end - start), wtf, probe, written);
        stop.kind != Stop::none) {
      return stop;
    }
    start = end;
  }
  return {};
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
  remove_staged_leftovers(place.wtf, place.data_dir);
  auto contents = read_settings_backup(zip);
  if (!contents) return std::unexpected(std::move(contents.error()));
  auto plan = plan_restore(place.wtf, *contents, mapping);
  if (!plan) return std::unexpected(std::move(plan.error()));

  RestoreResult result;
  result.undo_id = choose_undo_id(undo_root(place.data_dir), place.clock);
  const fs::path record = undo_root(place.data_dir) / result.undo_id;
  UndoManifest manifest{timefmt::rfc3339_local(place.clock()), zip, {}, false};

  std::uint64_t behind_links = 0;
  auto pending = prepare(place.wtf, *plan, record, manifest, behind_links, result.links);
  if (!pending) return std::unexpected(std::move(pending.error()));
  // A record its own undo could not read would leave the restore without a way back.
  const std::string record_text = serialize_undo_manifest(manifest);
  if (record_text.size() > max_undo_size) {
    return std::unexpected(Error{fmt::format(msg::undo_too_large, record_text.size(), max_undo_size)});
  }
  if (auto saved = fsx::write_atomic(undo_manifest_path(record), record_text, record); !saved) {
    return std::unexpected(Error{std::move(saved.error().text)});
  }
  swap::crash_point("undo record");

  switch (Stop stop = write_all(*pending, place.wtf, place.probe, result.written); stop.kind) {
    case Stop::none:
      break;
    case Stop::game_started:
      return std::unexpected(
          Error{fmt::format(msg::game_started, stop.text, result.written.size(), result.undo_id)});
    case Stop::failed: {
      auto undone = undo_restore(place.wtf, record, place.probe, true, result.written);
      if (undone) return std::unexpected(Error{fmt::format(msg::rolled_back, stop.text)});
      return std::unexpected(Error{fmt::format(msg::rollback_failed, stop.text, undone.error().text, result.undo_id)});
    }
  }
  result.unchanged = plan->items.size() - behind_links - pending->size();
  result.skipped = std::move(plan->skipped);
  return result;
}

std::expected<std::vector<std::string>, Error> undo_settings(const RestorePlace& place, const std::string& undo_id) {
  if (!is_plain_name(undo_id)) return std::unexpected(Error{msg::bad_undo_id});
  if (const auto game = place.probe(); game.running) {
    return std::unexpected(Error{fmt::format(msg::game_running, paths::running_names(game))});
  }
  remove_staged_leftovers(place.wtf, place.data_dir);
  return undo_restore(place.wtf, undo_root(place.data_dir) / undo_id, place.probe, false);
}

}  // namespace settings_backup
