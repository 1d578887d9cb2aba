// Shared texts as the guide's learning database may hold them, with own names of any shape:
// whatever the scrub lets through holds no "|", and no own name remains in it as a whole word,
// neither in its lower-cased form nor in its folded form (with or without the marks drawn over
// letters) nor in what a reader sees of it (with or without those marks, the Hangul fillers
// folded away or each a blank); no text holding a control that reorders what a reader sees gets
// through.
// The input is "names\0text", the names separated by "/", those starting with "@" being account
// or realm names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "learn/fold.h"
#include "learn/scrub.h"
#include "util/text.h"
#include "util/utf8.h"

namespace {

bool holds_any(const std::string& text, const std::set<std::string>& names) {
  for (const auto& name : names) {
    if (learn::contains_word(text, name).kind != learn::WordMatch::Kind::not_found) return true;
  }
  return false;
}

// The same in another form of the text and the names (names of fewer than 2 characters in that
// form are no names). Checked where the text's form is its own lower-cased form, as it nearly
// always is, so that the word test sees it unchanged.
template <class Form>
bool holds_any_in(Form form, const std::string& text, const learn::OwnNames& own) {
  const auto formed = form(text);
  if (!formed || text::unicode_lower(*formed) != *formed) return false;
  for (const auto* names : {&own.character_names, &own.account_names}) {
    for (const auto& name : *names) {
      const auto formed_name = form(name);
      if (!formed_name || learn::count_chars(*formed_name) < 2) continue;
      if (learn::contains_word(*formed, *formed_name).kind != learn::WordMatch::Kind::not_found) return true;
    }
  }
  return false;
}

// The folded form without the marks a reader reads through (strokes drawn over letters).
std::optional<std::string> unmarked_folded(const std::string& text) {
  auto folded = learn::nfkc_casefold(text);
  if (!folded) return std::nullopt;
  return learn::without_marks(*folded);
}

bool holds_any_folded(const std::string& text, const learn::OwnNames& own) {
  using learn::Marks;
  for (const Marks marks : {Marks::removed, Marks::kept}) {
    for (const bool blanks : {false, true}) {
      const auto reader = [&](const std::string& t) {
        return learn::reader_form(blanks ? learn::fillers_as_blanks(t) : t, marks);
      };
      if (holds_any_in(reader, text, own)) return true;
    }
  }
  return holds_any_in(learn::nfkc_casefold, text, own) || holds_any_in(unmarked_folded, text, own);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  const std::size_t split = input.find('\0');
  const std::string_view names = split == std::string_view::npos ? std::string_view{} : input.substr(0, split);
  const std::string_view text = split == std::string_view::npos ? input : input.substr(split + 1);

  std::vector<std::string> characters, accounts;
  for (std::size_t at = 0; at <= names.size() && !names.empty();) {
    const std::size_t end = std::min(names.find('/', at), names.size());
    const std::string_view name = names.substr(at, end - at);
    if (name.starts_with('@')) {
      accounts.emplace_back(name.substr(1));
    } else {
      characters.emplace_back(name);
    }
    at = end + 1;
  }
  const learn::OwnNames own{.character_names = learn::own_name_set(characters),
                            .account_names = learn::own_name_set(accounts)};

  if (const auto s = learn::scrub_text(text)) {
    fuzz::require(s->find('|') == std::string::npos, "no bar survives the scrub");
    for (const std::string_view control : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067",
                                           "\u2068", "\u2069"}) {
      fuzz::require(s->find(control) == std::string::npos, "no embedding, override or isolate control gets through");
    }
    fuzz::require(!s->empty() && utf8::is_valid(*s), "a scrubbed text is valid UTF-8 and not empty");
  }
  if (const auto s = learn::clean_name(own, text)) {
    fuzz::require(learn::count_chars(*s) <= 80 && s->find('\n') == std::string::npos, "a name is one short line");
    fuzz::require(!holds_any(*s, own.character_names) && !holds_any(*s, own.account_names),
                  "no own name remains in a name");
    fuzz::require(!holds_any_folded(*s, own), "no own name remains in a name's folded or reader form");
  }
  if (const auto s = learn::clean_text(own, text)) {
    fuzz::require(learn::count_chars(*s) <= learn::text_max_chars, "a text is cut to 1500 characters");
    fuzz::require(!holds_any(*s, own.character_names) && !holds_any(*s, own.account_names),
                  "no own name remains in a text");
    fuzz::require(!holds_any_folded(*s, own), "no own name remains in a text's folded or reader form");
  }
  return 0;
}
