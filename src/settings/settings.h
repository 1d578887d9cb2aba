#pragma once

// The user's settings, stored as settings.json in the data folder. Nothing keeps them in memory:
// every command loads them afresh, and the writers load, change and save the whole record.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "fsx/file_error.h"
#include "util/error.h"
#include "util/json_write.h"

namespace settings {

namespace fs = std::filesystem;

struct Settings {
  std::optional<std::string> addons_path;          // "addonsPath"
  std::optional<bool> learn_share;                 // "learnShare"
  std::string install_id;                          // "installId"
  bool auto_update = false;                        // "autoUpdate"
  std::uint64_t keep_backups = 5;                  // "keepBackups", held to 1..20
  std::optional<std::uint32_t> consent_text_version;  // "consentTextVersion"
};

// Never fails: anything unreadable gives the defaults (with a fresh install id).
Settings load_settings(const fs::path& data_dir);

// Writes settings.json through write_atomic, pretty-printed.
std::expected<void, fsx::FileError> save_settings(const fs::path& data_dir, const Settings& s);

// The record as a JSON object with the six keys in field order (for command results).
OrderedJson serialize_settings(const Settings& s);

// 32 lower-case hex digits from 16 random bytes.
std::string new_install_id();

// Load, change, save of settings.json under one in-process lock, so that two commands saving at
// once cannot drop each other's change. Returns the record as saved, or the save's error text.
std::expected<Settings, Error> update_settings(const fs::path& data_dir, const std::function<void(Settings&)>& change);

}  // namespace settings
