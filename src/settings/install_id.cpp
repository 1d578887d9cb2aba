#include "settings/settings.h"

#include <sodium.h>

#include <array>
#include <cstdlib>

#include "fsx/fsx.h"

namespace settings {

std::string new_install_id() {
  // The random source is taken never to fail; if it cannot even start, nothing sensible is left.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  return fsx::hex_lower(std::span<const unsigned char>(bytes));
}

}  // namespace settings
