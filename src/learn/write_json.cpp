/*
 * Writes the learning payload as JSON by hand, with two spaces of indent per level, and measures
 * how long that text would be for a given count of elements in each list. The put_ functions
 * append each value straight into one output string, while Object and put_array add the line
 * breaks, commas and indents around them. So each value must follow its key at once, and every
 * Object must be closed before its parent goes on. Optional fields and empty optional lists are
 * left out, but the payload's five lists are always written, empty ones as "[]". PayloadMeter
 * writes the header once, then each element on its own, and keeps running totals per list so a
 * later question only writes elements not yet measured.
 */
#include "learn/payload.h"

#include <charconv>
#include <cmath>

#include "util/utf8.h"

namespace learn {

namespace {

// Elements of the payload's lists stand two levels deep.
constexpr int element_depth = 2;

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

void put_string(std::string& out, std::string_view raw) {
  // Invalid UTF-8 is replaced by utf8::lossy's text before escaping; owned keeps that text alive
  // while raw views it.
  std::string owned;
  if (!utf8::is_valid(raw)) {
    owned = utf8::lossy(raw);
    raw = owned;
  }
  out.push_back('"');
  std::size_t plain = 0;  // start of the run of bytes written as they are
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    // These bytes are copied in runs, not one by one: bytes from 0x20 up other than quote and
    // backslash, including every byte of a multi-byte character. Only bytes that JSON needs
    // escaped end a run.
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(raw.substr(plain, i - plain));
    plain = i + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0xF]);
      }
    }
  }
  // Copies the run left after the last escaped byte, or the whole text when nothing needed
  // escaping.
  out.append(raw.substr(plain));
  out.push_back('"');
}

void put_int(std::string& out, std::int64_t v) {
  // 24 bytes hold the longest int64, -9223372036854775808 at 20 characters, so to_chars cannot run
  // out of room.
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

// The shortest text that reads back as the same double, with ".0" after a whole number so that
// it stays a floating number for the reader.
void put_float(std::string& out, double v) {
  // JSON has no NaN or infinity, so these are written as null.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  const std::string_view digits(buffer, static_cast<std::size_t>(r.ptr - buffer));
  out += digits;
  // E.g. 3.0 prints as "3" and becomes "3.0", while 0.5 and 1e+20 already read as floating and
  // stay as they are.
  if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// An object whose members each stand on their own line.
class Object {
 public:
  // Writes '{' at once; the matching '}' comes only from close(), which every caller must reach.
  Object(std::string& out, int depth) : out_(out), depth_(depth) { out_.push_back('{'); }
  // Returns the output so the value is appended right after ": "; the key is written unescaped, so
  // it must need no escaping.
  std::string& key(std::string_view name) {
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    indent(out_, depth_ + 1);
    out_.push_back('"');
    out_ += name;
    out_ += "\": ";
    return out_;
  }
  // The depth to pass to a nested object or array written as one of this object's values.
  int inner() const { return depth_ + 1; }
  // Puts '}' on its own line at the object's own indent, one level less than its members.
  void close() {
    out_.push_back('\n');
    indent(out_, depth_);
    out_.push_back('}');
  }

 private:
  std::string& out_;
  int depth_;
  bool first_ = true;
};

template <class T, class Put>
void put_array(std::string& out, int depth, const std::vector<T>& values, Put put) {
  // An empty list stays on the key's line as "[]", which PayloadMeter's base length counts on.
  if (values.empty()) {
    out += "[]";
    return;
  }
  out.push_back('[');
  // Each element gets its own line one level deeper, and put receives that depth so nested objects
  // indent from it.
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    indent(out, depth + 1);
    put(out, depth + 1, values[i]);
  }
  out.push_back('\n');
  indent(out, depth);
  out.push_back(']');
}

void put_opt_string(Object& o, std::string_view key, const std::optional<std::string>& v) {
  if (v) put_string(o.key(key), *v);
}

void put_spot(std::string& out, int depth, const LearnSpot& spot) {
  Object o(out, depth);
  put_int(o.key("map"), spot.map);
  put_float(o.key("x"), spot.x);
  put_float(o.key("y"), spot.y);
  o.close();
}

void put_objective(std::string& out, int depth, const LearnObjective& objective) {
  Object o(out, depth);
  put_string(o.key("text"), objective.text);
  put_opt_string(o, "kind", objective.kind);
  if (objective.required) put_int(o.key("required"), *objective.required);
  o.close();
}

void put_text_element(std::string& out, int, const std::string& text) { put_string(out, text); }
void put_int_element(std::string& out, int, const std::int64_t& v) { put_int(out, v); }

void put_quest(std::string& out, int depth, const LearnQuest& q) {
  Object o(out, depth);
  put_int(o.key("id"), q.id);
  put_opt_string(o, "title", q.title);
  if (q.level) put_int(o.key("level"), *q.level);
  put_opt_string(o, "description", q.description);
  put_opt_string(o, "objectivesText", q.objectives_text);
  // Empty objectives and rewardNames are left out entirely, while the roles and items lists below
  // are always written, even as "[]".
  if (!q.objectives.empty()) put_array(o.key("objectives"), o.inner(), q.objectives, put_objective);
  put_opt_string(o, "giver", q.giver);
  put_opt_string(o, "turnin", q.turnin);
  if (q.accept) put_spot(o.key("accept"), o.inner(), *q.accept);
  if (q.handin) put_spot(o.key("handin"), o.inner(), *q.handin);
  put_opt_string(o, "completion", q.completion);
  put_opt_string(o, "progress", q.progress);
  put_opt_string(o, "rewards", q.rewards);
  if (!q.reward_names.empty()) put_array(o.key("rewardNames"), o.inner(), q.reward_names, put_text_element);
  o.close();
}

void put_service(std::string& out, int depth, const LearnService& s) {
  Object o(out, depth);
  put_int(o.key("npc"), s.npc);
  put_int(o.key("map"), s.map);
  put_float(o.key("x"), s.x);
  put_float(o.key("y"), s.y);
  put_opt_string(o, "name", s.name);
  put_array(o.key("roles"), o.inner(), s.roles, put_text_element);
  o.close();
}

void put_npc_items(std::string& out, int depth, const NpcItems& n) {
  Object o(out, depth);
  put_int(o.key("npc"), n.npc);
  put_array(o.key("items"), o.inner(), n.items, put_int_element);
  o.close();
}

void put_item_name(std::string& out, int depth, const ItemName& item) {
  Object o(out, depth);
  put_int(o.key("id"), item.id);
  put_string(o.key("name"), item.name);
  o.close();
}

// The header keys come first in a fixed order, then the five lists, each present even when empty.
void put_payload(std::string& out, const LearnPayload& p) {
  Object o(out, 0);
  put_int(o.key("schema"), p.schema);
  put_string(o.key("kind"), p.kind);
  put_string(o.key("installId"), p.install_id);
  put_string(o.key("managerVersion"), p.manager_version);
  put_string(o.key("addonVersion"), p.addon_version);
  put_string(o.key("day"), p.day);
  put_array(o.key("quests"), o.inner(), p.quests, put_quest);
  put_array(o.key("services"), o.inner(), p.services, put_service);
  put_array(o.key("sells"), o.inner(), p.sells, put_npc_items);
  put_array(o.key("loot"), o.inner(), p.loot, put_npc_items);
  put_array(o.key("items"), o.inner(), p.items, put_item_name);
  o.close();
}

// What a list of n elements adds to the "[]" of an empty one: the elements, a line break and
// the comma before each but the first, and the closing bracket's own line.
std::size_t list_extra(std::size_t elements, std::size_t n) { return n == 0 ? 0 : elements + 2 * n + 2; }

}  // namespace

// Only the five lists count; a payload with header fields alone is empty.
bool is_empty(const LearnPayload& p) {
  return p.quests.empty() && p.services.empty() && p.sells.empty() && p.loot.empty() && p.items.empty();
}

std::string write_learn_json(const LearnPayload& payload) {
  std::string out;
  put_payload(out, payload);
  return out;
}

PayloadMeter::PayloadMeter(const LearnPayload& payload) : payload_(payload) {
  // base_ is the length with the header alone and all five lists as "[]"; length() adds each
  // list's extra to it.
  LearnPayload bare;
  bare.schema = payload.schema;
  bare.kind = payload.kind;
  bare.install_id = payload.install_id;
  bare.manager_version = payload.manager_version;
  bare.addon_version = payload.addon_version;
  bare.day = payload.day;
  base_ = write_learn_json(bare).size();
}

// The length a quest takes inside a list: its text plus the four spaces of indent before it,
// without the comma and line break.
std::size_t element_length(const LearnQuest& quest) {
  std::string text;
  put_quest(text, element_depth, quest);
  return text.size() + static_cast<std::size_t>(element_depth) * 2;
}

template <class T, class Put>
std::size_t PayloadMeter::list_length(Totals& totals, const std::vector<T>& values, Put put, std::size_t n,
                                      std::size_t limit) {
  std::string scratch;
  // A list may hold fewer elements than asked about when the caller knows the rest can never fit.
  n = std::min(n, values.size());
  // running[k] is the byte total of the first k elements, indents included, so it needs an entry
  // for no elements before the first call. The loop writes only elements past what earlier calls
  // measured, and it also stops once a total passes limit.
  while (totals.running.size() <= n && totals.running.back() <= limit) {
    scratch.clear();
    // Elements are written at the depth put_array gives them, after their indent.
    put(scratch, element_depth, values[totals.running.size() - 1]);
    totals.running.push_back(totals.running.back() + scratch.size() + static_cast<std::size_t>(element_depth) * 2);
  }
  // If limit stopped the loop, known is below n and running[known] already exceeds limit, so the
  // result is over the limit too. E.g. with two 10-byte elements, running is {0, 14, 28}, and 28 +
  // 2*2 + 2 = 34 bytes beyond "[]".
  const std::size_t known = std::min(n, totals.running.size() - 1);
  return list_extra(totals.running[known], known);
}

// limit only bounds the measuring: a total above limit means too long, not always the exact
// length.
std::size_t PayloadMeter::length(const ListLengths& n, std::size_t limit) {
  std::size_t total = base_;
  total += list_length(quests_, payload_.quests, put_quest, n.quests, limit);
  total += list_length(services_, payload_.services, put_service, n.services, limit);
  total += list_length(sells_, payload_.sells, put_npc_items, n.sells, limit);
  total += list_length(loot_, payload_.loot, put_npc_items, n.loot, limit);
  total += list_length(items_, payload_.items, put_item_name, n.items, limit);
  return total;
}

}  // namespace learn
