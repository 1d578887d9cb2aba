#pragma once

// The mapping proposed when a backup is opened: which account and character folders of this PC
// each backup account and character most likely belongs to. Names compare as exact bytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "settings_backup/document.h"
#include "settings_backup/mapping.h"
#include "settings_backup/wtf.h"

namespace settings_backup {

// "{account}/{realm}/{character}".
std::string character_key(std::string_view account, std::string_view realm, std::string_view character);

// A walk over a WtfTree's character folders; starts at the first.
struct CharacterCursor {
  std::size_t account = 0;
  std::size_t realm = 0;
  std::size_t character = 0;
};

// The next character key in tree order (accounts, their realms, their characters), or nothing at
// the end. Accounts and realms without characters give nothing.
std::optional<std::string> next_character_key(const WtfTree& tree, CharacterCursor& cursor);

// The key's account part (before the first "/") equals `account`.
bool key_has_account(std::string_view key, std::string_view account);
// The key's character part (after the last "/") equals `character`.
bool key_has_character(std::string_view key, std::string_view character);

Mapping suggest_mapping(const Manifest& manifest, const WtfTree& here);

}  // namespace settings_backup
