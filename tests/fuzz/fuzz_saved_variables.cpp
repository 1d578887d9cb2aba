// The SavedVariables reader on any bytes: a document whose every value converts to JSON text,
// or one of the fixed errors at an offset inside the text, and work proportional to the text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "sv/messages.h"
#include "sv/sv.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  sv::SvParseWork work;
  const auto doc = sv::parse_saved_variables(std::string(text), work);
  // Every stored value takes at least two bytes ("1,"), and storing one looks at a few entries.
  fuzz::require(work.key_probes <= 32 * (size + 1), "the work of storing keys stays proportional to the text");
  if (!doc) {
    static constexpr std::array<std::string_view, 18> messages = {
        sv::msg::name_expected,      sv::msg::equals_expected,        sv::msg::value_expected,
        sv::msg::nested_too_deep,    sv::msg::unfinished_string,      sv::msg::newline_in_string,
        sv::msg::bad_escape,         sv::msg::unknown_escape,         sv::msg::escape_too_large,
        sv::msg::unexpected_bracket, sv::msg::unfinished_long_string, sv::msg::unfinished_table,
        sv::msg::separator_expected, sv::msg::bracket_expected,       sv::msg::bad_key,
        sv::msg::only_data,          sv::msg::bad_number,             sv::msg::bad_hex};
    bool known = false;
    for (std::string_view m : messages) known = known || doc.error().message == m;
    fuzz::require(known, "a parse error is one of the fixed messages");
    fuzz::require(doc.error().offset <= size, "an error offset lies inside the text");
    return 0;
  }
  for (const auto& [name, value] : doc->variables()) {
    const std::string json = sv::sv_to_json(value).dump();
    fuzz::require(utf8::is_valid(json), "converted values are UTF-8 JSON");
    if (const sv::SvTable* table = value.table_or_null()) {
      for (std::size_t i = 0; i < table->size(); ++i) {
        fuzz::require(!table->value_at(i).is_nil(), "a table holds no nil value");
        fuzz::require(table->find(table->key_at(i)) == &table->value_at(i), "every entry is found under its own key");
      }
      (void)sv::sv_array_part(*table);
    }
  }
  return 0;
}
