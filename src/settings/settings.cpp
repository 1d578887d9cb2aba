#include "settings/settings.h"

#include <array>
#include <mutex>

#include "fsx/fsx.h"
#include "util/json_reader.h"
#include "util/path_parts.h"
#include "util/utf8.h"

namespace settings {
namespace {

constexpr char file_name[] = "settings.json";
// The record is a few hundred bytes; a larger file is not ours and is not read whole.
constexpr std::uint64_t file_cap = 1 << 20;

bool is_install_id(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// The file whole, or nothing when it is missing, unreadable, not a regular file or over the cap.
std::optional<std::string> read_whole(const fs::path& file) {
  auto bytes = fsx::read_file(file, file_cap);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The stored record, or nothing when any part of the document is not as it must be.
std::optional<Settings> parse_settings(const std::string& bytes) {
  if (!utf8::is_valid(bytes)) return std::nullopt;
  auto doc = json::parse(bytes);
  if (!doc) return std::nullopt;
  Settings s;
  const auto store = [](auto& field, auto read) {
    return [&field, read](const json::Value& v) -> std::expected<void, Error> {
      auto r = read(v);
      if (!r) return std::unexpected(r.error());
      field = std::move(*r);
      return {};
    };
  };
  const std::array<json::Field, 6> fields = {{
      {"addonsPath", json::Presence::optional, store(s.addons_path, json::read_opt_string)},
      {"learnShare", json::Presence::optional, store(s.learn_share, json::read_opt_bool)},
      {"installId", json::Presence::optional, store(s.install_id, json::read_string)},
      {"autoUpdate", json::Presence::optional, store(s.auto_update, json::read_bool)},
      {"keepBackups", json::Presence::optional, store(s.keep_backups, json::read_u64)},
      {"consentTextVersion", json::Presence::optional, store(s.consent_text_version, json::read_opt_u32)},
  }};
  if (!json::read_record(*doc, fields, json::Duplicates::refuse, "struct Settings")) return std::nullopt;
  // A path with a NUL byte names no folder the system calls could reach.
  if (s.addons_path && !path_parts::from_text(*s.addons_path)) s.addons_path.reset();
  return s;
}

std::mutex& settings_file_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

Settings load_settings(const fs::path& data_dir) {
  Settings s;
  if (auto bytes = read_whole(data_dir / file_name)) {
    if (auto parsed = parse_settings(*bytes)) s = std::move(*parsed);
  }
  if (!is_install_id(s.install_id)) s.install_id = new_install_id();
  if (s.keep_backups < 1) s.keep_backups = 1;
  if (s.keep_backups > 20) s.keep_backups = 20;
  return s;
}

OrderedJson serialize_settings(const Settings& s) {
  OrderedJson j = OrderedJson::object();
  j["addonsPath"] = s.addons_path ? OrderedJson(*s.addons_path) : OrderedJson(nullptr);
  j["learnShare"] = s.learn_share ? OrderedJson(*s.learn_share) : OrderedJson(nullptr);
  j["installId"] = s.install_id;
  j["autoUpdate"] = s.auto_update;
  j["keepBackups"] = s.keep_backups;
  j["consentTextVersion"] = s.consent_text_version ? OrderedJson(*s.consent_text_version) : OrderedJson(nullptr);
  return j;
}

std::expected<void, fsx::FileError> save_settings(const fs::path& data_dir, const Settings& s) {
  return fsx::write_atomic(data_dir / file_name, jsonw::pretty(serialize_settings(s)), data_dir);
}

std::expected<Settings, Error> update_settings(const fs::path& data_dir, const std::function<void(Settings&)>& change) {
  std::lock_guard lock(settings_file_mutex());
  Settings s = load_settings(data_dir);
  change(s);
  if (auto saved = save_settings(data_dir, s); !saved) return std::unexpected(Error{saved.error().text});
  return s;
}

}  // namespace settings
