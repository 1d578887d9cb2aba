#pragma once

// The table of command bodies the handlers run. Production fills it with the real bodies; tests
// and the test server can hand the dispatcher a table of their own. A slot left empty answers that
// the command is not available in this build.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/invoke.h"
#include "settings_backup/mapping.h"
#include "util/error.h"
#include "util/json_write.h"

namespace commands {

using settings_backup::Mapping;

// A record the handler writes in its own field order (Settings, ManagerState, UpdateReport,
// BackupResult, RestorePlan, RestoreResult).
using RecordResult = std::expected<OrderedJson, Error>;
// A free-form value: written with every object's keys in byte order, at every depth.
using FreeResult = std::expected<Json, Error>;
// A result already written as compact JSON text, for an answer too large to build as a value
// first; the handler answers it unchanged.
struct JsonText {
  std::string text;
};
using TextResult = std::expected<JsonText, Error>;

struct Bodies {
  std::function<RecordResult()> get_state;
  std::function<RecordResult(std::string path)> set_addons_path;
  std::function<RecordResult(std::optional<bool> auto_update, std::optional<bool> learn_share,
                             std::optional<std::uint32_t> consent_text_version)>
      set_options;
  std::function<FreeResult()> check_latest;
  std::function<FreeResult(std::optional<bool> share, std::optional<std::uint32_t> consent_text_version)> run_update;
  std::function<FreeResult(EventSink events, std::string id, bool reinstall)> run_pack_update;
  std::function<FreeResult(std::string id)> verify_pack;
  std::function<RecordResult(std::string backup_id)> rollback;
  // Runs on the handler's own task: the parser's first error text, or nothing when the text parses.
  std::function<std::optional<std::string>(std::string source)> lua_check;
  // The learning data as pretty-printed JSON text; answered as a JSON string.
  std::function<std::expected<std::string, Error>()> learn_preview;
  std::function<FreeResult(bool after_install)> run_harvest;
  // Runs on the handler's own task and cannot fail; the path is answered as a JSON string.
  std::function<std::filesystem::path()> harvest_folder;
  std::function<FreeResult()> settings_info;
  std::function<RecordResult(bool include_ui, bool copy_onedrive)> settings_backup;
  std::function<TextResult(std::string zip)> settings_backup_contents;
  std::function<RecordResult(std::string zip, Mapping mapping)> settings_restore_plan;
  std::function<RecordResult(std::string zip, Mapping mapping, bool confirmed)> settings_restore;
  // The paths put back; answered as a JSON array of texts.
  std::function<std::expected<std::vector<std::string>, Error>(std::string undo_id)> settings_undo;
};

}  // namespace commands
