/*
 * Adds one entry to a zip being written and gives it the deflate level, fixed time and Unix mode
 * that every entry the program writes shares.
 */
#include "archive/zip_add.h"

#include <sys/stat.h>

namespace archive::detail {
namespace {

constexpr zip_uint16_t dos_time_midnight = 0;
// DOS date bits: years since 1980 from bit 9, month in bits 5 to 8, day in bits 0 to 4.
constexpr zip_uint16_t dos_date_1980_01_01 = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint32_t regular_0644 = (S_IFREG | 0644u) << 16;

}  // namespace

std::expected<void, std::string> add_entry(zip_t* archive, const std::string& name, zip_source_t* source) {
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // Only a failed add leaves the source with the caller; once added, the archive owns it.
    zip_source_free(source);
    return std::unexpected(std::string(zip_strerror(archive)));
  }
  const auto at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, deflate_level) != 0 ||
      zip_file_set_dostime(archive, at, dos_time_midnight, dos_date_1980_01_01, 0) != 0 ||
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, regular_0644) != 0) {
    return std::unexpected(std::string(zip_strerror(archive)));
  }
  return {};
}

}  // namespace archive::detail
