#pragma once

// Settings backup zips made byte by byte for the reader's tests: a manifest that lists the given
// files with their true digests, and the zip holding both.

#include <zlib.h>

#include <string>
#include <vector>

#include "fsx/fsx.h"
#include "settings_backup/document.h"
#include "support/zip_builder.h"

namespace backup_zip {

using settings_backup::Entry;
using settings_backup::Manifest;
using settings_backup::Scope;

struct File {
  Entry entry;
  std::string content;
};

inline File account_file(std::string account, std::string file, std::string content) {
  Entry e{"wtf/Account/" + account + "/SavedVariables/" + file, Scope::account, account, std::nullopt, std::nullopt,
          "SavedVariables/" + file, "addon-account", content.size(), fsx::sha256_hex(content)};
  return {std::move(e), std::move(content)};
}

inline File character_ui_file(std::string account, std::string realm, std::string character, std::string file,
                              std::string content) {
  Entry e{"wtf/Account/" + account + "/" + realm + "/" + character + "/" + file, Scope::character, account, realm,
          character, file, "ui-character", content.size(), fsx::sha256_hex(content)};
  return {std::move(e), std::move(content)};
}

inline File config_file(std::string content) {
  Entry e{"wtf/Config.ui.wtf", Scope::config, std::nullopt, std::nullopt, std::nullopt, "Config.wtf", "config-ui",
          content.size(), fsx::sha256_hex(content)};
  return {std::move(e), std::move(content)};
}

inline Manifest manifest_of(const std::vector<File>& files) {
  Manifest m;
  m.created = "2026-12-14T09:45:12+01:00";
  m.addon_version = "3.2.1";
  m.manager_version = "1.1.0";
  for (const auto& f : files) m.files.push_back(f.entry);
  return m;
}

// "manifest.json" first, then one entry per file.
inline std::vector<testing_support::ZipEntry> entries_of(const std::string& manifest_text,
                                                         const std::vector<File>& files) {
  std::vector<testing_support::ZipEntry> out{{"manifest.json", manifest_text}};
  for (const auto& f : files) out.push_back({f.entry.path, f.content});
  return out;
}

inline std::vector<testing_support::ZipEntry> entries_of(const std::vector<File>& files) {
  return entries_of(settings_backup::serialize_backup_manifest(manifest_of(files)), files);
}

// An entry whose content is deflated for real (level 9), for large contents that compress well:
// 64 MiB of zeros take a few dozen kilobytes in the zip.
inline testing_support::ZipEntry deflated_entry(std::string name, const std::string& content) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, content.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  testing_support::ZipEntry entry{std::move(name), std::move(out)};
  entry.inflated = testing_support::ZipEntry::Inflated{static_cast<std::uint32_t>(content.size()), crc};
  return entry;
}

}  // namespace backup_zip
