/*
 * Parses a command's argument text and reads typed values from the resulting object, turning every
 * failure into an argument error that names the key and the command. Each reader looks up its key
 * with find, hands the value to a json reader, and passes any failure through fault. Required
 * readers go through `required`, which reports an absent key as a missing field before any
 * reading. Optional readers answer an empty optional for an absent key and otherwise leave the
 * value, null included, to the json reader.
 */
#include "commands/arguments.h"

#include <fmt/format.h>

#include "commands/messages.h"

namespace commands {

// The parser's own fault text is put, together with the command name, into the
// arguments_unreadable message.
std::expected<json::Value, Error> parse_arguments(std::string_view command, std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(Error{fmt::format(msg::arguments_unreadable, command, parsed.error().text)});
  return std::move(*parsed);
}

const json::Value* Arguments::find(std::string_view key) const {
  // A value that is not an object has no keys, so every lookup is absent: required readers fail
  // with a missing field and optional ones read as nothing.
  if (object_.kind != json::Kind::object) return nullptr;
  // Like any JSON object read into a map: a later member of the same key replaces an earlier one.
  const json::Value* found = nullptr;
  for (const auto& m : object_.members) {
    if (m.key == key) found = &m.value;
  }
  return found;
}

// The detail error's text is wrapped in argument_error along with the key and this reader's
// command.
Error Arguments::fault(std::string_view key, const Error& detail) const {
  return Error{fmt::format(msg::argument_error, key, command_, detail.text)};
}

namespace {

template <class T, class Reader>
std::expected<T, Error> required(const json::Value* v, std::string_view key, Reader reader) {
  // Only an absent key is decided here; a present value, whatever its kind, is judged by the
  // reader.
  if (!v) return std::unexpected(Error{fmt::format(msg::missing_field, key)});
  return reader(*v);
}

}  // namespace

std::expected<std::string, Error> Arguments::text(std::string_view key) const {
  auto r = required<std::string>(find(key), key, json::read_string);
  if (!r) return std::unexpected(fault(key, r.error()));
  return r;
}

std::expected<bool, Error> Arguments::yes_no(std::string_view key) const {
  auto r = required<bool>(find(key), key, json::read_bool);
  if (!r) return std::unexpected(fault(key, r.error()));
  return r;
}

std::expected<Mapping, Error> Arguments::mapping(std::string_view key) const {
  auto r = required<Mapping>(find(key), key, settings_backup::deserialize_mapping);
  if (!r) return std::unexpected(fault(key, r.error()));
  return r;
}

std::expected<std::optional<bool>, Error> Arguments::optional_yes_no(std::string_view key) const {
  const auto* v = find(key);
  // The reader is not called for an absent key, so only a present value can fail.
  if (!v) return std::optional<bool>{};
  auto r = json::read_opt_bool(*v);
  if (!r) return std::unexpected(fault(key, r.error()));
  return r;
}

std::expected<std::optional<std::uint32_t>, Error> Arguments::optional_number(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return std::optional<std::uint32_t>{};
  auto r = json::read_opt_u32(*v);
  if (!r) return std::unexpected(fault(key, r.error()));
  return r;
}

}  // namespace commands
