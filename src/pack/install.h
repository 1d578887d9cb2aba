#pragma once

// Installing or updating the map-art pack: download with progress, unpack into a staging
// folder, check, swap through the pack journal, verify by hash and record the installed files.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/manifest.h"
#include "net/release_site.h"
#include "pack/pack.h"
#include "paths/paths.h"
#include "util/error.h"

namespace pack {

namespace fs = std::filesystem;

inline constexpr std::size_t download_piece = 262'144;

// How far an install has come: the download's bytes, or the install phase (done and total 0).
struct Progress {
  std::string id;
  std::string_view phase;  // "download" or "install"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
// Told of each step of progress; may be empty.
using ProgressSink = std::function<void(const Progress&)>;

struct PackReport {
  std::string id;
  std::string version;
  std::optional<std::string> previous;
  std::uint64_t files = 0;
  std::vector<std::string> steps;
};

// Whether a pack that looks current is installed all the same. The state test counts files and
// sizes only, so a file rewritten in place with bytes of the same length is repaired this way.
enum class Reinstall { no, yes };

// What an update gives: the report, and whether the pack was current already (nothing done).
struct PackUpdate {
  PackReport report;
  bool skipped = false;
};

// What re-hashing the installed pack found.
struct VerifyReport {
  std::string id;
  std::string version;  // the record's
  std::uint64_t files = 0;
  std::vector<std::string> problems;  // "missing: …", "changed: …", "extra file: …"
};

// "pack-{id}-{version}.zip" in the data folder's downloads folder.
fs::path pack_archive_path(const fs::path& data_dir, const manifest::PackEntry& pack);

// Streams the pack's archive into "<archive>.part" with the pack's own client, telling the
// progress for the first piece and for each change of the whole percentage, then
// renames it over the archive and checks it against the manifest (a mismatch deletes it).
std::expected<void, Error> download_pack(const net::ReleaseSite& site, const manifest::PackEntry& pack,
                                         const fs::path& archive, const ProgressSink& progress);

// The one progress of the install phase: done and total 0.
void send_install_progress(const ProgressSink& progress, const std::string& id);

// An unpacked and checked pack waiting in its staging folder.
struct StagedPack {
  fs::path staging;     // this install's folder in the staging root
  fs::path new_folder;  // the pack folder inside its "new"
  std::uint64_t unpacked = 0;
  FileTree tree;
};

// Claims a staging folder, unpacks the archive into its "new" and checks the .toc version and the
// Lua syntax. On failure the staging folder is gone.
std::expected<StagedPack, Error> stage_pack(const paths::InstallContext& ctx, const manifest::PackEntry& pack,
                                            const fs::path& archive);

// Swaps the staged folder in through the pack journal, records the receipt and finishes the
// journal. A failed swap is undone before this returns.
std::expected<void, Error> commit_pack(const paths::InstallContext& ctx, const manifest::PackEntry& pack,
                                       const StagedPack& staged);

// Removes what a finished install leaves, ignoring every failure: the staging folder, the staging
// root when empty, the journal, and every download of this pack.
void clean_up_pack(const paths::InstallContext& ctx, const manifest::PackEntry& pack, const fs::path& staging);

// The update in a given context: the game check, the manifest, the state test (passed over for a
// reinstall), the download or reuse, and the install. Takes no lock and loads no settings.
std::expected<PackUpdate, Error> update_pack(const paths::InstallContext& ctx, const std::string& id,
                                             Reinstall reinstall, const net::ReleaseSite& site,
                                             const ProgressSink& progress);

// Re-hashes the installed pack folder against its record.
std::expected<VerifyReport, Error> verify_pack(const paths::InstallContext& ctx, const std::string& id,
                                               const net::ReleaseSite& site);

}  // namespace pack
