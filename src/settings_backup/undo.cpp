#include "settings_backup/undo.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "fsx/below.h"
#include "fsx/staged.h"
#include "settings_backup/hooks.h"
#include "settings_backup/messages.h"
#include "swap/hooks.h"

namespace settings_backup {

namespace {

// Every digest a restore may have left at each destination: a destination written more than once
// (two backup accounts mapped onto one) holds the bytes of whichever write came last before a
// stop, not necessarily those its own line of the record names.
using RestoredDigests = std::map<std::string, std::set<std::string>, std::less<>>;

RestoredDigests restored_digests(const std::vector<UndoFile>& files) {
  RestoredDigests out;
  for (const auto& f : files) out[f.dest].insert(f.sha256_after);
  return out;
}

// The changed-file test of the user's undo: the target holds what was there before the restore or
// what the restore wrote there. Only a regular file can have been changed by someone: anything
// else at the target (nothing, a folder) passes. A link met on the way stops the undo, and a
// regular file that cannot be read must not be overwritten unseen, so its error stops the undo.
std::expected<void, Error> check_unchanged(const fsx::Below& target, const UndoFile& f,
                                           const std::set<std::string>& restored) {
  auto now = fsx::sha256_below(target);
  if (!now) return std::unexpected(Error{failure_text(now.error(), f.dest)});
  if (!*now || restored.contains(**now) || (f.sha256_before && **now == *f.sha256_before)) return {};
  return std::unexpected(Error{fmt::format(msg::changed_after, f.dest)});
}

// Removes what the restore created. Only a regular file is removed: a folder at the target was
// never the restore's doing, and a missing target is already as it was.
std::expected<void, Error> remove_created(const fsx::Below& target, std::string_view dest_text) {
  if (!fsx::is_in_wtf(target.shown())) return std::unexpected(Error{msg::removal_outside_wtf});
  if (auto removed = fsx::remove_file_below(target); !removed) {
    return std::unexpected(Error{failure_text(removed.error(), dest_text)});
  }
  return {};
}

// The copy of a replaced file, checked against its recorded digest.
std::expected<std::string, Error> read_copy(const fs::path& record, const UndoFile& f) {
  const auto copy_path = undo_copy_path(record, f.dest);
  if (!copy_path) return std::unexpected(Error{msg::bad_undo_path});
  auto copy = fsx::read_file(*copy_path, max_current_file);
  if (!copy) return std::unexpected(Error{std::move(copy.error().text)});
  if (!f.sha256_before || fsx::sha256_hex(*copy) != *f.sha256_before) {
    return std::unexpected(Error{msg::copy_damaged});
  }
  return std::move(*copy);
}

// One file to put back: a staged copy to rename into place, a created file to remove, or a
// destination already handled by an earlier step (the same copy, or the same removal).
struct Step {
  enum Kind { rename, remove, done } kind;
  const UndoFile* file;
  fsx::Below target;
  fsx::StagedFile staged;
};

// Carries out the steps in order, stopping at the first error; the steps after it are not
// touched and their staged copies are removed.
std::expected<void, Error> carry_out(const std::vector<Step>& steps, const fs::path& wtf,
                                     std::vector<std::string>& put_back) {
  const auto discard_from = [&](std::size_t first) {
    for (std::size_t i = first; i < steps.size(); ++i) {
      if (steps[i].kind == Step::rename) fsx::discard_staged(steps[i].staged);
    }
  };
  const bool any_rename = std::any_of(steps.begin(), steps.end(), [](const Step& s) { return s.kind == Step::rename; });
  if (any_rename) {
    if (auto flushed = fsx::flush_file_system(wtf); !flushed) {
      discard_from(0);
      return std::unexpected(Error{std::move(flushed.error().text)});
    }
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    std::expected<void, Error> r;
    if (s.kind == Step::rename) {
      if (auto renamed = fsx::commit_staged(s.staged); !renamed) {
        r = std::unexpected(Error{failure_text(renamed.error(), s.file->dest)});
      }
    } else if (s.kind == Step::remove) {
      r = remove_created(s.target, s.file->dest);
    }
    if (!r) {
      discard_from(i);
      return r;
    }
    if (s.kind != Step::done) swap::crash_point("undo: put back");
    put_back.push_back(s.file->dest);
  }
  if (any_rename) {
    if (auto flushed = fsx::flush_file_system(wtf); !flushed) return std::unexpected(Error{std::move(flushed.error().text)});
  }
  return {};
}

}  // namespace

OrderedJson undo_file_json(const UndoFile& f) {
  OrderedJson o = OrderedJson::object();
  o["dest"] = f.dest;
  o["existed"] = f.existed;
  o["sha256Before"] = f.sha256_before ? OrderedJson(*f.sha256_before) : OrderedJson(nullptr);
  o["sha256After"] = f.sha256_after;
  return o;
}

OrderedJson undo_manifest_json(const UndoManifest& m) {
  OrderedJson files = OrderedJson::array();
  for (const auto& f : m.files) files.push_back(undo_file_json(f));
  OrderedJson o = OrderedJson::object();
  o["created"] = m.created;
  o["fromBackup"] = m.from_backup;
  o["files"] = std::move(files);
  o["undone"] = m.undone;
  return o;
}

std::string serialize_undo_manifest(const UndoManifest& m) { return jsonw::pretty(undo_manifest_json(m)); }

fs::path undo_manifest_path(const fs::path& record) { return record / undo_file_name; }

std::optional<fs::path> undo_copy_path(const fs::path& record, std::string_view dest_text) {
  return below_wtf(record / "files", dest_text);
}

std::expected<std::vector<std::string>, Error> undo_restore(const fs::path& wtf, const fs::path& record,
                                                            const GameProbe& probe, bool force,
                                                            const std::vector<std::string>& written) {
  const auto game = probe();
  if (game.running) {
    // A refused rollback changes nothing, but the restore before it may have written files: the
    // rollback's text, which ends up inside the restore's, must not say that nothing was.
    const std::string names = paths::running_names(game);
    return std::unexpected(Error{force ? fmt::format(msg::game_running_rollback, names)
                                       : fmt::format(msg::game_running, names)});
  }

  auto manifest = read_undo_manifest(record);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  if (!force && manifest->undone) return std::unexpected(Error{msg::already_undone});

  // Every check and every copy first, with the copies staged beside their targets; then the
  // copies are flushed together and renamed into place, in the record's reverse order. A stop
  // in the first pass still carries out the steps before it. Two targets sharing one staged
  // file name are put back in two batches.
  std::vector<std::string> put_back;
  std::vector<Step> steps;
  std::set<fs::path> siblings;    // the staged files of `steps`
  std::set<std::string> handled;  // dest texts whose earlier content an earlier step puts back
  std::expected<void, Error> stopped;
  const RestoredDigests restored = restored_digests(manifest->files);
  const std::set<std::string_view> restored_here(written.begin(), written.end());
  for (auto it = manifest->files.rbegin(); it != manifest->files.rend() && stopped; ++it) {
    const UndoFile& f = *it;
    // The rollback puts back only what the restore wrote. A destination it never reached still
    // holds what another program may have written there since the restore began; putting back
    // the copy, or removing a file the record calls new, would lose that.
    if (force && !restored_here.contains(f.dest)) continue;
    const auto target = wtf_file(wtf, f.dest);
    if (!target) {
      stopped = std::unexpected(Error{msg::bad_undo_path});
      break;
    }
    if (is_behind_link(wtf, f.dest)) {
      // A restore never writes behind a link, so a link there came later: the user's undo stops
      // as for any file changed since. The rollback only gets here for a file it wrote, which
      // still holds the restored bytes, reached through the link now: that is a failure, so the
      // record stays open for an undo once the link is gone.
      stopped = std::unexpected(Error{force ? fmt::format(msg::behind_link, f.dest)
                                            : fmt::format(msg::changed_after, f.dest)});
      break;
    }
    link_checked(f.dest);
    const bool again = handled.contains(f.dest);
    if (!force && !again) {
      if (auto same = check_unchanged(*target, f, restored.find(f.dest)->second); !same) {
        stopped = std::unexpected(std::move(same.error()));
        break;
      }
    }
    Step step{f.existed ? Step::rename : Step::remove, &f, *target, {}};
    if (f.existed) {
      auto copy = read_copy(record, f);
      if (!copy) {
        stopped = std::unexpected(std::move(copy.error()));
        break;
      }
      if (again) {
        // The same destination's copy is already staged or in place: one file, one copy.
        step.kind = Step::done;
      } else {
        if (const auto sibling = fsx::restore_sibling(*target).shown(); !siblings.insert(sibling).second) {
          if (auto done = carry_out(steps, wtf, put_back); !done) return std::unexpected(std::move(done.error()));
          steps.clear();
          siblings = {sibling};
        }
        auto staged = fsx::stage_restore(*target, *copy);
        if (!staged) {
          stopped = std::unexpected(Error{failure_text(staged.error(), f.dest)});
          break;
        }
        step.staged = std::move(*staged);
        swap::crash_point("undo: staged");
      }
    }
    handled.insert(f.dest);
    steps.push_back(std::move(step));
  }

  if (auto done = carry_out(steps, wtf, put_back); !done) return std::unexpected(std::move(done.error()));
  if (!stopped) return std::unexpected(std::move(stopped.error()));

  manifest->undone = true;
  if (auto saved = fsx::write_atomic(undo_manifest_path(record), serialize_undo_manifest(*manifest), record); !saved) {
    return std::unexpected(Error{std::move(saved.error().text)});
  }
  swap::crash_point("undo: record");
  return put_back;
}

}  // namespace settings_backup
