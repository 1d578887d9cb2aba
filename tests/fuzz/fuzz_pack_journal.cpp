// pack-journal.json of the map-art pack swap, as a crash, another program or a damaged disk may
// leave it: any bytes give a journal or the reader's error, and a journal that reads is written
// back to a text that reads the same.

#include <cstdint>

#include "fuzz_support.h"
#include "pack/journal.h"
#include "util/utf8.h"

namespace {

bool same(const pack::PackJournal& a, const pack::PackJournal& b) {
  return a.stamp == b.stamp && a.staging == b.staging && a.folder == b.folder && a.moved_old == b.moved_old &&
         a.moved_new == b.moved_new && a.done == b.done && a.moving == b.moving;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto journal = pack::read_pack_journal(fuzz::as_text(data, size));
  if (!journal) {
    fuzz::require(utf8::is_valid(journal.error().text), "journal errors are UTF-8");
    return 0;
  }
  auto again = pack::read_pack_journal(pack::pack_journal_text(*journal));
  fuzz::require(again.has_value(), "a journal written back reads");
  fuzz::require(same(*journal, *again), "a journal written back reads the same");
  return 0;
}
