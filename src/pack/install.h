#pragma once

// Installing or updating the map-art pack: download with progress events, unpack into a staging
// folder, check, swap through the pack journal, verify by hash and record the installed files.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/invoke.h"
#include "install/errors.h"
#include "manifest/manifest.h"
#include "net/release_site.h"
#include "pack/pack.h"
#include "paths/paths.h"
#include "util/error.h"
#include "util/json_write.h"

namespace pack {

namespace fs = std::filesystem;

inline constexpr char progress_event[] = "pack-progress";
inline constexpr std::size_t download_piece = 262'144;

struct PackReport {
  std::string id;
  std::string version;
  std::optional<std::string> previous;
  std::uint64_t files = 0;
  std::vector<std::string> steps;
};

// {"report": {...}, "skipped": …}, every object's keys in byte order.
Json pack_result_json(const PackReport& report, bool skipped);

// "pack-{id}-{version}.zip" in the data folder's downloads folder.
fs::path pack_archive_path(const fs::path& data_dir, const manifest::PackEntry& pack);

// Streams the pack's archive into "<archive>.part" with the pack's own client, sending a
// "pack-progress" event for the first piece and for each change of the whole percentage, then
// renames it over the archive and checks it against the manifest (a mismatch deletes it).
std::expected<void, Error> download_pack(const net::ReleaseSite& site, const manifest::PackEntry& pack,
                                         const fs::path& archive, const commands::EventSink& events);

// The one event of the install phase: done and total 0.
void send_install_progress(const commands::EventSink& events, const std::string& id);

// An unpacked and checked pack waiting in its staging folder.
struct StagedPack {
  fs::path staging;     // this install's folder in the staging root
  fs::path new_folder;  // the pack folder inside its "new"
  std::uint64_t unpacked = 0;
  FileTree tree;
};

// Claims a staging folder, unpacks the archive into its "new" and checks the .toc version and the
// Lua syntax. On failure the staging folder is gone.
std::expected<StagedPack, install::InstallError> stage_pack(const paths::InstallContext& ctx,
                                                            const manifest::PackEntry& pack,
                                                            const fs::path& archive);

// Swaps the staged folder in through the pack journal, records the receipt and finishes the
// journal. A failed swap is undone before this returns.
std::expected<void, install::InstallError> commit_pack(const paths::InstallContext& ctx,
                                                       const manifest::PackEntry& pack, const StagedPack& staged);

// Removes what a finished install leaves, ignoring every failure: the staging folder, the staging
// root when empty, the journal, and every download of this pack.
void clean_up_pack(const paths::InstallContext& ctx, const manifest::PackEntry& pack, const fs::path& staging);

// The command's work in a given context: the game check, the manifest, the state test, the
// download or reuse, and the install. Takes no lock.
std::expected<Json, Error> run_pack_update_with(const paths::InstallContext& ctx, const std::string& id,
                                                const net::ReleaseSite& site, const commands::EventSink& events);

// The body of run_pack_update: takes the operation lock, builds the context from the settings and
// runs the above.
std::expected<Json, Error> run_pack_update_body(const std::string& id, const net::ReleaseSite& site,
                                                const commands::EventSink& events);

// Re-hashes the installed pack folder against its record: {"files", "id", "problems", "version"}.
std::expected<Json, Error> verify_pack_with(const paths::InstallContext& ctx, const std::string& id,
                                            const net::ReleaseSite& site);

// The body of verify_pack: builds the context from the settings and runs the above. Takes no lock.
std::expected<Json, Error> verify_pack_body(const std::string& id, const net::ReleaseSite& site);

}  // namespace pack
