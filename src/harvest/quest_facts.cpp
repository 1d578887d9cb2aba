/*
 * Gives each quest object a compact identity and stores one snapshot's quests in a packed, sorted
 * table. quest_facts writes the object into a canonical byte form, hashes it with SHA-256 and
 * keeps the first 16 bytes with the title. QuestTable::put appends the key and title to a shared
 * text part and records their offsets in a Slot; finish sorts slots by key and drops replaced
 * ones, after which find and get use binary search.
 */
#include "harvest/quest_facts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fsx/sha256.h"
#include "harvest/compare.h"

namespace harvest {
namespace {

// Eight raw bytes in the machine's own byte order, fixed width so a length can never run into the
// data after it.
void put_count(std::string& out, std::uint64_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); }

// The length prefix keeps concatenations apart: "ab" then "c" gives a different form from "a" then
// "bc".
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
    // Both integer kinds share the 'i' tag and decimal text, so 5 stored signed or unsigned gives
    // "i5;"; the ';' ends the digits so a following value cannot extend them.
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
    // Floats have their own tag, so 1.0 and the integer 1 never share a form.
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
      // The count before the elements keeps [[],[1]] apart from [[[]],1]-like nestings of the same
      // bytes.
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
    // Any other kind gets a bare tag.
    default:
      out += '?';
      return;
  }
}

}  // namespace

QuestFacts quest_facts(const Json& quest) {
  // The buffer is reused per thread to avoid reallocating for each quest, so it must be cleared
  // first.
  thread_local std::string form;
  form.clear();
  canonical(quest, form);
  thread_local fsx::Sha256 sha;
  sha.update(form);
  const auto digest = sha.finish();
  QuestFacts facts;
  facts.title = json_member_text(quest, "title");
  // 128 bits: two different quests meet on one digest with a chance far below any disk error.
  std::copy_n(digest.begin(), facts.digest.size(), facts.digest.begin());
  return facts;
}

void QuestTable::put(std::string_view key, const QuestFacts& facts) {
  // Key and title go together into one part, since title_of reads the title right after the key.
  const std::size_t size = key.size() + facts.title.size();
  constexpr std::size_t part_limit = std::size_t(1) << 32;
  // A new part starts when the entry would bring the current one to 2^32 bytes, keeping every
  // offset within 32 bits.
  if (texts_.empty() || texts_.back().size() + size >= part_limit) texts_.emplace_back();
  std::string& part = texts_.back();
  Slot slot;
  slot.part = static_cast<std::uint32_t>(texts_.size() - 1);
  slot.key_at = static_cast<std::uint32_t>(part.size());
  slot.key_size = static_cast<std::uint32_t>(key.size());
  slot.title_size = static_cast<std::uint32_t>(facts.title.size());
  slot.digest = facts.digest;
  part += key;
  part += facts.title;
  slots_.push_back(slot);
}

void QuestTable::finish() {
  // Stable, so that of equal keys the one put last stays last and is kept.
  std::stable_sort(slots_.begin(), slots_.end(),
                   [&](const Slot& a, const Slot& b) { return key_of(a) < key_of(b); });
  std::vector<Slot> kept;
  kept.reserve(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    // Of a run of equal keys only the last survives: puts of q1 (A), q2, q1 (B) sort to q1 A, q1
    // B, q2 and keep q1 B and q2; the dropped text stays in its part.
    const bool replaced = i + 1 < slots_.size() && key_of(slots_[i]) == key_of(slots_[i + 1]);
    if (!replaced) kept.push_back(slots_[i]);
  }
  slots_ = std::move(kept);
}

std::optional<std::size_t> QuestTable::find(std::string_view key) const {
  // Binary search on the sorted keys, valid only after finish.
  const auto it = std::lower_bound(slots_.begin(), slots_.end(), key,
                                   [&](const Slot& s, std::string_view k) { return key_of(s) < k; });
  if (it == slots_.end() || key_of(*it) != key) return std::nullopt;
  return static_cast<std::size_t>(it - slots_.begin());
}

std::optional<QuestFacts> QuestTable::get(std::string_view key) const {
  const auto at = find(key);
  if (!at) return std::nullopt;
  // The title is copied out of the shared buffer, so the result outlives the table.
  return QuestFacts{std::string(title(*at)), digest(*at)};
}

}  // namespace harvest
