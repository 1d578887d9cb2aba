/*
 * Turns the pack journal into pretty JSON and back, and replaces its file atomically. The writer
 * and reader share one spelling for each announced rename, so a written journal always reads back
 * to the same record. Parsing fails as a whole on any bad field, leaving the caller no partly
 * filled journal.
 */
#include "pack/journal.h"

#include <array>

#include "fsx/fsx.h"
#include "swap/messages.h"
#include "util/json_reader.h"
#include "util/path_parts.h"
#include "util/json_write.h"

namespace pack {
namespace {

// The only two spellings of a move; any other text in "moving" makes the journal unreadable.
constexpr char moving_old[] = "old";
constexpr char moving_new[] = "new";

}  // namespace

fs::path pack_journal_path(const fs::path& data_dir) { return data_dir / pack_journal_name; }

std::string pack_journal_text(const PackJournal& journal) {
  OrderedJson out;
  out["stamp"] = journal.stamp;
  out["staging"] = journal.staging;
  out["folder"] = journal.folder;
  out["moved_old"] = journal.moved_old;
  out["moved_new"] = journal.moved_new;
  out["done"] = journal.done;
  // Omitted for none, so a journal at rest carries exactly the six keys.
  if (journal.moving != PackJournal::Moving::none) {
    out["moving"] = journal.moving == PackJournal::Moving::old_folder ? moving_old : moving_new;
  }
  return jsonw::pretty(out);
}

std::expected<PackJournal, Error> read_pack_journal(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  PackJournal journal;
  const std::array<json::Field, 7> fields = {{
      {"stamp", json::Presence::required, json::into(journal.stamp)},
      {"staging", json::Presence::required, json::into(journal.staging)},
      {"folder", json::Presence::required, json::into(journal.folder)},
      {"moved_old", json::Presence::required, json::into(journal.moved_old)},
      {"moved_new", json::Presence::required, json::into(journal.moved_new)},
      {"done", json::Presence::required, json::into(journal.done)},
      {"moving", json::Presence::optional,
       [&](const json::Value& v) -> std::expected<void, Error> {
         // An explicit null counts as no rename, the same as a missing key.
         if (v.kind == json::Kind::null) {
           journal.moving = PackJournal::Moving::none;
           return {};
         }
         auto s = json::read_string(v);
         if (!s) return std::unexpected(s.error());
         if (*s == moving_old) journal.moving = PackJournal::Moving::old_folder;
         else if (*s == moving_new) journal.moving = PackJournal::Moving::new_folder;
         else return std::unexpected(Error{"unknown move `" + *s + "`" + json::where(v.at)});
         return {};
       }},
  }};
  if (auto r = json::read_record(*parsed, fields, json::Duplicates::refuse, "struct PackJournal"); !r) {
    return std::unexpected(r.error());
  }
  // Checked after the record, so a staging text that cannot become a path fails here, before
  // recovery could move or remove anything by it.
  if (!path_parts::from_text(journal.staging)) return std::unexpected(Error{swap::msg::path_with_nul});
  return journal;
}

std::expected<void, Error> write_pack_journal(const fs::path& data_dir, const PackJournal& journal) {
  if (auto written = fsx::write_atomic(pack_journal_path(data_dir), pack_journal_text(journal), data_dir); !written) {
    return std::unexpected(fsx::file_failure(written.error()));
  }
  return {};
}

}  // namespace pack
