/*
 * Finishes a staged pack install and clears up after it. commit_pack writes the pack journal
 * before any folder moves, swaps through it, then writes the receipt and marks the journal done. A
 * failed swap is handed straight to recover_pack_install, which reads that same journal.
 * clean_up_pack runs afterwards and ignores every failure.
 */
#include "pack/install.h"

#include <system_error>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "pack/journal.h"
#include "pack/messages.h"
#include "paths/game.h"
#include "swap/hooks.h"
#include "swap/swap.h"
#include "util/time.h"
#include "util/utf8.h"

namespace pack {

std::expected<void, Error> commit_pack(const paths::InstallContext& ctx, const manifest::PackEntry& pack,
                                       const StagedPack& staged) {
  if (auto closed = paths::ensure_game_closed(ctx.game_probe); !closed) {
    return swap::drop_staging_on_error<void>(std::move(closed), staged.staging);
  }
  // The journal keeps the staging path as text; one it cannot hold exactly could not be recovered.
  if (!utf8::is_valid(staged.staging.string())) {
    swap::discard_staging(staged.staging);
    return std::unexpected(Error{fmt::format(msg::staging_not_text, utf8::lossy(staged.staging.string()))});
  }
  // Written before any rename, so a crash mid-swap leaves a record that recover_pack_install can
  // undo; its stamp is the time named in the recovery message.
  PackJournal journal{swap::stamp_now(), staged.staging.string(), pack.folder, false, false, false,
                      PackJournal::Moving::none};
  if (auto written = write_pack_journal(ctx.data_dir, journal); !written) {
    return swap::drop_staging_on_error<void>(std::move(written), staged.staging);
  }
  swap::crash_point("journal: start");

  auto swapped = swap_pack_folder(staged.staging / swap::staging_old, ctx.addons_dir / pack.folder, pack, journal,
                                  ctx, staged.new_folder, staged.tree.entries);
  if (!swapped) {
    // The caller sees the swap's error, unless the undo itself fails.
    auto recovered = recover_pack_install(ctx);
    if (!recovered) return std::unexpected(recovered.error());
    return swapped;
  }

  const Receipt receipt{pack.id,
                        pack.version,
                        pack.file.sha256,
                        timefmt::rfc3339_local(swap::install_now()),
                        staged.tree.entries.size(),
                        staged.tree.total,
                        staged.tree.entries};
  if (auto written = fsx::write_atomic(receipt_path(ctx.data_dir, pack.id), write_receipt(receipt), ctx.data_dir); !written) {
    return std::unexpected(fsx::file_failure(written.error()));
  }
  swap::crash_point("receipt");

  // Set only once the receipt is on disk; recovery treats a done journal as finished and just
  // removes the staging folder instead of undoing the swap.
  journal.done = true;
  if (auto written = write_pack_journal(ctx.data_dir, journal); !written) return written;
  swap::crash_point("journal: done");
  return {};
}

void clean_up_pack(const paths::InstallContext& ctx, const manifest::PackEntry& pack, const fs::path& staging) {
  swap::discard_staging(staging);
  std::error_code ec;
  // Removes the root only when it is empty: another install may still have its folder there.
  fs::remove(swap::staging_root(ctx.addons_dir), ec);
  fs::remove(pack_journal_path(ctx.data_dir), ec);
  const fs::path downloads = ctx.data_dir / paths::downloads_folder;
  const std::string prefix = fmt::format("pack-{}-", pack.id);
  std::vector<fs::path> doomed;
  // Paths are gathered first and removed after the loop, so the folder does not change under the
  // iterator. A listing error ends the loop early. With id "maps" the prefix "pack-maps-" catches
  // both archives and their .part files.
  for (fs::directory_iterator it(downloads, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) doomed.push_back(it->path());
  }
  for (const auto& path : doomed) fs::remove(path, ec);
}

}  // namespace pack
