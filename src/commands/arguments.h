#pragma once

// Reading a command's arguments from its argument object. Every failure is the argument error the
// page sees: it names the key and the command and carries the reader's description of the fault.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "settings_backup/mapping.h"
#include "util/error.h"
#include "util/json_reader.h"

namespace commands {

using settings_backup::Mapping;

// Parses the argument text. A value that is not an object reads as an object without members.
std::expected<json::Value, Error> parse_arguments(std::string_view command, std::string_view text);

class Arguments {
 public:
  // Both must outlive the reader.
  Arguments(std::string_view command, const json::Value& object) : command_(command), object_(object) {}

  // Required: missing or null fails.
  std::expected<std::string, Error> text(std::string_view key) const;
  std::expected<bool, Error> yes_no(std::string_view key) const;
  std::expected<Mapping, Error> mapping(std::string_view key) const;
  // Optional: missing or null is nothing.
  std::expected<std::optional<bool>, Error> optional_yes_no(std::string_view key) const;
  // An integer 0..4294967295 written without fraction or exponent.
  std::expected<std::optional<std::uint32_t>, Error> optional_number(std::string_view key) const;

 private:
  const json::Value* find(std::string_view key) const;
  Error fault(std::string_view key, const Error& detail) const;

  std::string_view command_;
  const json::Value& object_;
};

}  // namespace commands
