#include "harvest/quest_facts.h"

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
  for (std::size_t i = 0; i < facts.digest.size(); ++i)
    facts.digest[i] = static_cast<unsigned char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return facts;
}

}  // namespace harvest
