#pragma once

// The table of real command bodies that invoke_handler runs. The test server starts from it and
// may replace slots (for example to point the release-site bodies at a loopback server).

#include "commands/bodies.h"
#include "net/release_site.h"

namespace commands {

// The bodies that talk to the release website use `site`; the program passes the production one.
Bodies production_bodies(const net::ReleaseSite& site);
Bodies production_bodies();

}  // namespace commands
