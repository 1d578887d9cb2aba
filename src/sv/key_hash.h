#pragma once

// The hash of table keys read from files: SipHash-1-3 under a key drawn at random once per
// process. A file cannot aim its keys at one bucket of a table's index, as it could with a fixed
// (and so invertible) mix, which would make reading it quadratic.

#include <cstdint>
#include <string_view>

namespace sv {

std::uint64_t keyed_hash(std::string_view bytes);
std::uint64_t keyed_hash(std::uint64_t value);

}  // namespace sv
