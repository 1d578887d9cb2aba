// journal.json of the folder swap, as a crash, another program or a damaged disk may leave it:
// any bytes must give a journal or the reader's error, and a journal that reads must be written
// back to a text that reads the same.

#include <cstdint>

#include "fuzz_support.h"
#include "swap/journal.h"
#include "util/utf8.h"

namespace {

bool same(const swap::Journal& a, const swap::Journal& b) {
  if (a.moving.has_value() != b.moving.has_value()) return false;
  if (a.moving && (a.moving->name != b.moving->name || a.moving->to != b.moving->to)) return false;
  return a.stamp == b.stamp && a.staging == b.staging && a.moved_out == b.moved_out && a.moved_in == b.moved_in &&
         a.done == b.done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto journal = swap::read_journal(fuzz::as_text(data, size));
  if (!journal) {
    fuzz::require(utf8::is_valid(journal.error().text), "journal errors are UTF-8");
    return 0;
  }
  auto again = swap::read_journal(swap::journal_text(*journal));
  fuzz::require(again.has_value(), "a journal written back reads");
  fuzz::require(same(*journal, *again), "a journal written back reads the same");
  return 0;
}
