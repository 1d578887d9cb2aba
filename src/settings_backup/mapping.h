#pragma once

// The restore mapping the page sends with a settings restore and its preview: which folder on this
// PC each backup account and each backup character goes to.

#include <expected>
#include <map>
#include <string>

#include "util/error.h"
#include "util/json_reader.h"

namespace settings_backup {

struct Mapping {
  // Backup account name -> account folder name on this PC.
  std::map<std::string, std::string> accounts;
  // Backup character key "{account}/{realm}/{character}" -> a key of the same form on this PC.
  std::map<std::string, std::string> characters;
};

// Reads {"accounts": {...}, "characters": {...}} (other members ignored) or the array of those
// two objects in that order. Both are required, every member value must be a text, and a key
// given twice (of the record or of either map) is refused. The error is the reader's description.
std::expected<Mapping, Error> deserialize_mapping(const json::Value& value);

}  // namespace settings_backup
