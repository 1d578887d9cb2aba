/*
 * The shared steps of a journalled rename: disk checks that do not follow links, a wrapper turning
 * file errors into Error, and a journal write paired with a crash point, combined in
 * journalled_move.
 */
#include "swap/engine.h"

#include <system_error>

#include "fsx/fsx.h"
#include "swap/durable.h"
#include "swap/hooks.h"

namespace swap {

bool something_at(const fs::path& p) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts; an error such as a permission
  // failure counts as nothing there.
  const auto status = fs::symlink_status(p, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

bool is_real_folder(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

std::expected<void, Error> file_step(std::expected<void, fsx::FileError> r) {
  if (!r) return std::unexpected(fsx::file_failure(r.error()));
  return {};
}

std::expected<void, Error> record(const WriteJournal& write, std::string_view point) {
  auto written = write();
  // The crash point is passed only after a successful write.
  if (written) crash_point(point);
  return written;
}

std::expected<void, Error> journalled_move(const fs::path& from, const fs::path& to, const fs::path& addons,
                                           const WriteJournal& announce,
                                           const WriteJournal& settle, const MovePoints& points) {
  if (auto r = record(announce, points.moving); !r) return r;
  if (auto r = file_step(fsx::move_path(from, to, fsx::addons_rule_folder(addons))); !r) return r;
  crash_point(points.rename);
  // Both parents are flushed before `settle`, so the journal never records a rename the disk could
  // still lose.
  if (auto r = file_step(sync_folder(from.parent_path())); !r) return r;
  if (auto r = file_step(sync_folder(to.parent_path())); !r) return r;
  return record(settle, points.moved);
}

}  // namespace swap
