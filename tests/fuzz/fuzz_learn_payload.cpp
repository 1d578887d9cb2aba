// Learning databases as a damaged disk or another add-on version may leave them, one or two files
// (split at the first NUL byte): the payload never names this PC's own names as whole words (nor
// as an objective's kind) and holds no "|", and its JSON text is at most 1,000,000 bytes and reads
// back with the strict reader.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "learn/extract.h"
#include "util/json_reader.h"
#include "util/text.h"

namespace {

const learn::OwnNames own = {.character_names = {"bob", "zed"}, .account_names = {"argent dawn", "myacct"}};

void check_text(const std::string& text) {
  fuzz::require(text.find('|') == std::string::npos, "no bar in a shared text");
  for (const auto* names : {&own.character_names, &own.account_names}) {
    for (const auto& name : *names) {
      fuzz::require(learn::contains_word(text, name).kind == learn::WordMatch::Kind::not_found,
                    "no own name in a shared text");
    }
  }
}

void check_text(const std::optional<std::string>& text) {
  if (text) check_text(*text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  std::vector<std::string> texts;
  const std::size_t split = input.find('\0');
  texts.emplace_back(input.substr(0, split));
  if (split != std::string_view::npos) texts.emplace_back(input.substr(split + 1));

  const auto p = learn::build_learn_payload(std::move(texts), own, "0123456789abcdef0123456789abcdef", "1.0", "2026-12-14");
  for (const auto& q : p.quests) {
    for (const auto* t : {&q.title, &q.description, &q.objectives_text, &q.giver, &q.turnin, &q.completion,
                          &q.progress, &q.rewards}) {
      check_text(*t);
    }
    for (const auto& o : q.objectives) {
      check_text(o.text);
      if (o.kind) {
        const std::string kind = text::ascii_lower(*o.kind);
        fuzz::require(!own.character_names.contains(kind) && !own.account_names.contains(kind),
                      "an objective kind is no own name");
      }
    }
    for (const auto& n : q.reward_names) check_text(n);
  }
  for (const auto& s : p.services) check_text(s.name);
  for (const auto& i : p.items) check_text(i.name);

  const std::string json = learn::write_learn_json(p);
  fuzz::require(json.size() <= learn::max_payload_bytes, "the document stays under the cap");
  fuzz::require(json::parse(json).has_value(), "the document reads back");
  return 0;
}
