/*
 * Turns a backup's record to and from JSON, writes checksum lines of the form "<digest>  <path>",
 * and hashes every file below a set of folders. hash_folders builds the keys that sums_text writes
 * as the path part of each line. Each key is the folder name, a slash, and the file's path inside
 * that folder with every backslash made a slash.
 */
#include "install/backup.h"

#include <algorithm>
#include <array>
#include <optional>

#include "fsx/fsx.h"
#include "util/json_reader.h"
#include "util/json_write.h"
#include "util/parallel.h"
#include "util/utf8.h"

namespace install {

std::string write_backup_info(const BackupInfo& info) {
  OrderedJson out;
  out["id"] = info.id;
  // A missing version is written as an explicit null rather than left out.
  out["version"] = info.version ? OrderedJson(*info.version) : OrderedJson(nullptr);
  out["created"] = info.created;
  out["folders"] = info.folders;
  out["files"] = info.files;
  return jsonw::pretty(out);
}

std::expected<BackupInfo, Error> read_backup_info(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  BackupInfo info;
  const std::array<json::Field, 5> fields = {{
      {"id", json::Presence::required, json::into(info.id)},
      {"version", json::Presence::optional, json::into(info.version)},
      {"created", json::Presence::required, json::into(info.created)},
      {"folders", json::Presence::required, json::into(info.folders)},
      {"files", json::Presence::required, json::into(info.files)},
  }};
  // A key given twice makes the read fail. "struct BackupInfo" names the record in the error.
  if (auto r = json::read_record(*parsed, fields, json::Duplicates::refuse, "struct BackupInfo"); !r) {
    return std::unexpected(r.error());
  }
  return info;
}

std::string sums_text(const FileHashes& hashes) {
  std::string out;
  for (const auto& [key, digest] : hashes) {
    out += digest;
    out += "  ";
    out += key;
    out += '\n';
  }
  return out;
}

std::expected<FileHashes, Error> hash_folders(const fs::path& root, const std::vector<std::string>& names) {
  FileHashes hashes;
  for (const auto& name : names) {
    const fs::path folder = root / name;
    auto files = fsx::list_tree(folder);
    if (!files) return std::unexpected(fsx::file_failure(files.error()));
    // Hashed on several cores; read in listing order, so the failure reported is the first one.
    std::vector<std::optional<std::expected<std::string, fsx::FileError>>> digests(files->size());
    parallel::for_each_index(files->size(), [&](std::size_t k) {
      digests[k].emplace(fsx::sha256_file(folder / (*files)[k]));
      return *digests[k] ? parallel::Next::more : parallel::Next::stop;
    });
    for (std::size_t k = 0; k < files->size(); ++k) {
      auto& digest = *digests[k];
      if (!digest) return std::unexpected(fsx::file_failure(digest.error()));
      std::string key = utf8::lossy((*files)[k]);
      std::replace(key.begin(), key.end(), '\\', '/');
      // For name "DuvuredErovo" and a listed file "Data\a.lua", the key becomes
      // "DuvuredErovo/Data/a.lua".
      hashes[name + "/" + key] = std::move(*digest);
    }
  }
  return hashes;
}

}  // namespace install
