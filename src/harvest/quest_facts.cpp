#include "harvest/quest_facts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fsx/sha256.h"
#include "harvest/compare.h"

namespace harvest {
namespace {

void put_count(std::string& out, std::uint64_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); }

void put_text(std::string& out, std::string_view s) {
  put_count(out, s.size());
  out += s;
}

// A form in which every value has one spelling: a kind tag, lengths before contents, integers
// by their value whatever their signedness, floats by their bits, members in key order.
void canonical(const Json& v, std::string& out) {
  switch (v.type()) {
    case Json::value_t::null:
      out += 'n';
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? 't' : 'f';
      return;
    case Json::value_t::number_integer:
      out += 'i';
      out += std::to_string(v.get<std::int64_t>());
      out += ';';
      return;
    case Json::value_t::number_unsigned:
      out += 'i';
      out += std::to_string(v.get<std::uint64_t>());
      out += ';';
      return;
    case Json::value_t::number_float: {
      double d = v.get<double>();
      if (d == 0) d = 0;  // -0.0 equals 0.0
      out += 'd';
      out.append(reinterpret_cast<const char*>(&d), sizeof d);
      return;
    }
    case Json::value_t::string:
      out += 's';
      put_text(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::array:
      out += '[';
      put_count(out, v.size());
      for (const Json& e : v) canonical(e, out);
      return;
    case Json::value_t::object:
      // nlohmann::json keeps its members in key order.
      out += '{';
      put_count(out, v.size());
      for (auto it = v.begin(); it != v.end(); ++it) {
        put_text(out, it.key());
        canonical(*it, out);
      }
      return;
    default:
      out += '?';
      return;
  }
}

}  // namespace

QuestFacts quest_facts(const Json& quest) {
  thread_local std::string form;
  form.clear();
  canonical(quest, form);
  thread_local fsx::Sha256 sha;
  sha.update(form);
  const std::string hex = sha.finish_hex();
  QuestFacts facts;
  facts.title = json_member_text(quest, "title");
  const auto nibble = [](char c) { return static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10); };
  // 128 bits: two different quests meet on one digest with a chance far below any disk error.
  for (std::size_t i = 0; i < facts.digest.size(); ++i)
    facts.digest[i] = static_cast<unsigned char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return facts;
}

void QuestTable::put(std::string_view key, const QuestFacts& facts) {
  Slot slot;
  slot.key_at = texts_.size();
  slot.key_size = static_cast<std::uint32_t>(key.size());
  texts_ += key;
  slot.title_at = texts_.size();
  slot.title_size = static_cast<std::uint32_t>(facts.title.size());
  texts_ += facts.title;
  slot.digest = facts.digest;
  slots_.push_back(slot);
}

void QuestTable::finish() {
  // Stable, so that of equal keys the one put last stays last and is kept.
  std::stable_sort(slots_.begin(), slots_.end(), [&](const Slot& a, const Slot& b) {
    return text(a.key_at, a.key_size) < text(b.key_at, b.key_size);
  });
  std::vector<Slot> kept;
  kept.reserve(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const bool replaced = i + 1 < slots_.size() && text(slots_[i].key_at, slots_[i].key_size) ==
                                                        text(slots_[i + 1].key_at, slots_[i + 1].key_size);
    if (!replaced) kept.push_back(slots_[i]);
  }
  slots_ = std::move(kept);
}

std::optional<std::size_t> QuestTable::find(std::string_view key) const {
  const auto it = std::lower_bound(slots_.begin(), slots_.end(), key,
                                   [&](const Slot& s, std::string_view k) { return text(s.key_at, s.key_size) < k; });
  if (it == slots_.end() || text(it->key_at, it->key_size) != key) return std::nullopt;
  return static_cast<std::size_t>(it - slots_.begin());
}

std::optional<QuestFacts> QuestTable::get(std::string_view key) const {
  const auto at = find(key);
  if (!at) return std::nullopt;
  return QuestFacts{std::string(title(*at)), digest(*at)};
}

}  // namespace harvest
