#include "testserver_backend.h"

#include "net/release_site.h"

namespace zvt_testserver {

Backend start_backend(const SiteOptions& options) {
  net::ReleaseSite site = net::production_site();
  if (options.base_url) site.base_url = *options.base_url;
  if (options.root_certificates) site.root_certificates = *options.root_certificates;
  if (options.key_id) site.key_id = *options.key_id;
  if (options.public_key) site.public_key = *options.public_key;
  (void)site;  // handed to the dispatcher once the command bodies take a release site
  return Backend{commands::invoke_handler};
}

}  // namespace zvt_testserver
