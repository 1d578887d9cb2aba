/*
 * Converts a swap Journal to and from its JSON text and stores it in the data folder. journal_text
 * writes the fields in a fixed order and adds "moving" only while a rename is announced.
 * read_journal parses the text, fills each field through json::read_record with repeated keys
 * refused, and maps the pending move's "to" text back to its enum. write_journal replaces the file
 * through fsx::write_atomic.
 */
#include "swap/journal.h"

#include <array>

#include "fsx/fsx.h"
#include "swap/messages.h"
#include "util/json_reader.h"
#include "util/path_parts.h"
#include "util/json_write.h"

namespace swap {
namespace {

// The only two spellings of PendingMove::To in the file; any other text makes the journal
// unreadable.
constexpr char to_old[] = "old";
constexpr char to_addons[] = "addons";

std::expected<PendingMove, Error> read_pending(const json::Value& v) {
  PendingMove move;
  std::string to;
  const std::array<json::Field, 2> fields = {{
      {"name", json::Presence::required, json::into(move.name)},
      {"to", json::Presence::required, json::into(to)},
  }};
  // The kind is checked first so that a non-object "moving" gets a type error naming PendingMove.
  if (v.kind != json::Kind::object) return std::unexpected(json::type_error(v, "struct PendingMove"));
  if (auto r = json::read_record(v, fields, json::Duplicates::refuse, "struct PendingMove"); !r) {
    return std::unexpected(r.error());
  }
  if (to == to_old) move.to = PendingMove::To::old;
  else if (to == to_addons) move.to = PendingMove::To::addons;
  else return std::unexpected(Error{"unknown move target `" + to + "`" + json::where(v.at)});
  return move;
}

}  // namespace

fs::path journal_path(const fs::path& data_dir) { return data_dir / journal_file_name; }

std::string journal_text(const Journal& journal) {
  OrderedJson out;
  out["stamp"] = journal.stamp;
  out["staging"] = journal.staging;
  out["moved_out"] = journal.moved_out;
  out["moved_in"] = journal.moved_in;
  out["done"] = journal.done;
  // Omitted when no rename is under way.
  if (journal.moving) {
    OrderedJson move;
    move["name"] = journal.moving->name;
    move["to"] = journal.moving->to == PendingMove::To::old ? to_old : to_addons;
    out["moving"] = std::move(move);
  }
  return jsonw::pretty(out);
}

std::expected<Journal, Error> read_journal(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->kind != json::Kind::object) return std::unexpected(json::type_error(*parsed, "struct Journal"));
  Journal journal;
  const std::array<json::Field, 6> fields = {{
      {"stamp", json::Presence::required, json::into(journal.stamp)},
      {"staging", json::Presence::required, json::into(journal.staging)},
      {"moved_out", json::Presence::required, json::into(journal.moved_out)},
      {"moved_in", json::Presence::required, json::into(journal.moved_in)},
      {"done", json::Presence::required, json::into(journal.done)},
      {"moving", json::Presence::optional,
       [&](const json::Value& x) -> std::expected<void, Error> {
         // An explicit null is read like a missing key: no rename under way.
         if (x.kind == json::Kind::null) {
           journal.moving.reset();
           return {};
         }
         auto move = read_pending(x);
         if (!move) return std::unexpected(move.error());
         journal.moving = std::move(*move);
         return {};
       }},
  }};
  if (auto r = json::read_record(*parsed, fields, json::Duplicates::refuse, "struct Journal"); !r) {
    return std::unexpected(r.error());
  }
  // The staging text must also pass path_parts::from_text, else the journal is refused with the
  // path_with_nul message.
  if (!path_parts::from_text(journal.staging)) return std::unexpected(Error{msg::path_with_nul});
  return journal;
}

std::expected<void, Error> write_journal(const fs::path& data_dir, const Journal& journal) {
  // A failed write is shown as a file failure, like the swap's other file steps.
  if (auto written = fsx::write_atomic(journal_path(data_dir), journal_text(journal), data_dir); !written) {
    return std::unexpected(fsx::file_failure(written.error()));
  }
  return {};
}

}  // namespace swap
