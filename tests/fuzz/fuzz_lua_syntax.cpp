// The Lua syntax check on the text of a build's files: any bytes give nothing or a UTF-8 error,
// and the check never runs what it reads.

#include <cstdint>

#include "archive/lua_check.h"
#include "fuzz_support.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto error = archive::lua_syntax_error(fuzz::as_text(data, size));
  if (error) fuzz::require(!error->empty() && utf8::is_valid(*error), "a syntax error is a UTF-8 text");
  return 0;
}
