/*
 * Assembles the built-in release site from the header constants, an owned copy of the embedded
 * roots and standard limits.
 */
#include "net/release_site.h"

#include "net/roots.h"

namespace net {

ReleaseSite production_site() {
  return ReleaseSite{
      .base_url = release_base_url,
      .root_certificates = std::string(builtin_root_certificates()),
      .key_id = release_key_id,
      .public_key = release_public_key,
      .limits = standard_limits(),
  };
}

}  // namespace net
