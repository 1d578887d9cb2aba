/*
 * Proposes which folders of this PC each backup account and character goes to. Accounts go to the
 * same name when it exists here, or to the single local account when both sides have exactly one.
 * The local character keys are gathered by walking the tree with a cursor. Each backup character
 * then tries a chain of rules in order, and the first hit wins. Characters with no hit are left
 * out of the mapping.
 */
#include "settings_backup/suggest.h"

#include <algorithm>
#include <vector>

namespace settings_backup {

namespace {

// Everything before the first "/", or the whole key when it has none, since npos as a length takes
// the rest.
std::string_view account_part(std::string_view key) { return key.substr(0, key.find('/')); }

// Between the first and the second "/"; empty when the key has no "/".
std::string_view realm_part(std::string_view key) {
  const auto first = key.find('/');
  if (first == std::string_view::npos) return {};
  const auto rest = key.substr(first + 1);
  return rest.substr(0, rest.find('/'));
}

// After the last "/", or the whole key when it has none: "A/R/Bob" gives "Bob".
std::string_view character_part(std::string_view key) {
  const auto last = key.rfind('/');
  return last == std::string_view::npos ? key : key.substr(last + 1);
}

template <class Pred>
std::vector<const std::string*> keys_where(const std::vector<std::string>& keys, Pred pred) {
  std::vector<const std::string*> out;
  for (const auto& k : keys) {
    if (pred(k)) out.push_back(&k);
  }
  return out;
}

// Reads the account suggestions already made, so the accounts must be filled before any character
// is looked up.
std::optional<std::string> suggest_character(const CharRef& ref, const std::vector<std::string>& local,
                                             const Manifest& manifest, const std::map<std::string, std::string>& accounts) {
  // The same realm and name under any account.
  for (const auto& k : local) {
    // If several accounts hold the same realm and name, the first in tree order wins.
    if (realm_part(k) == ref.realm && character_part(k) == ref.character) return k;
  }
  // The only local character of that name.
  if (auto named = keys_where(local, [&](const std::string& k) { return key_has_character(k, ref.character); });
      named.size() == 1) {
    return *named.front();
  }
  // The only character of the account this one's account goes to, when it is the only backup
  // character going there.
  if (const auto to = accounts.find(ref.account); to != accounts.end()) {
    const std::string& local_account = to->second;
    auto owned = keys_where(local, [&](const std::string& k) { return key_has_account(k, local_account); });
    // Counts backup characters whose account is mapped to the same local account: with two going
    // there, no guess is made, even when that account holds one character.
    const auto going_there = std::count_if(manifest.characters.begin(), manifest.characters.end(), [&](const CharRef& c) {
      const auto m = accounts.find(c.account);
      return m != accounts.end() && m->second == local_account;
    });
    if (owned.size() == 1 && going_there == 1) return *owned.front();
  }
  // One character on each side.
  if (local.size() == 1 && manifest.characters.size() == 1) return local.front();
  return std::nullopt;
}

}  // namespace

std::string character_key(std::string_view account, std::string_view realm, std::string_view character) {
  std::string key;
  key.reserve(account.size() + realm.size() + character.size() + 2);
  key.append(account).append("/").append(realm).append("/").append(character);
  return key;
}

// Resumes where the cursor stopped; an empty realm or account only resets the inner indexes and
// moves on.
std::optional<std::string> next_character_key(const WtfTree& tree, CharacterCursor& cursor) {
  while (cursor.account < tree.size()) {
    const auto& [account, realms] = tree[cursor.account];
    while (cursor.realm < realms.size()) {
      const auto& [realm, characters] = realms[cursor.realm];
      if (cursor.character < characters.size()) {
        // The post-increment makes the next call return the following character.
        return character_key(account, realm, characters[cursor.character++]);
      }
      ++cursor.realm;
      cursor.character = 0;
    }
    ++cursor.account;
    cursor.realm = 0;
    cursor.character = 0;
  }
  return std::nullopt;
}

bool key_has_account(std::string_view key, std::string_view account) { return account_part(key) == account; }

bool key_has_character(std::string_view key, std::string_view character) { return character_part(key) == character; }

Mapping suggest_mapping(const Manifest& manifest, const WtfTree& here) {
  Mapping m;
  for (const auto& name : manifest.accounts) {
    const bool same_name_here =
        std::any_of(here.begin(), here.end(), [&](const Account& a) { return a.first == name; });
    if (same_name_here) {
      m.accounts[name] = name;
    } else if (here.size() == 1 && manifest.accounts.size() == 1) {
      m.accounts[name] = here.front().first;
    }
  }

  std::vector<std::string> local;
  CharacterCursor cursor;
  while (auto key = next_character_key(here, cursor)) local.push_back(std::move(*key));

  for (const auto& ref : manifest.characters) {
    // m.accounts is complete at this point, which the account-based rule relies on.
    if (auto to = suggest_character(ref, local, manifest, m.accounts)) {
      m.characters[character_key(ref.account, ref.realm, ref.character)] = std::move(*to);
    }
  }
  return m;
}

}  // namespace settings_backup
