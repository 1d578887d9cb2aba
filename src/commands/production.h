#pragma once

// The table of real command bodies that invoke_handler runs. The test server starts from it and
// may replace slots (for example to point the release-site bodies at a loopback server).

#include "commands/bodies.h"

namespace commands {

Bodies production_bodies();

}  // namespace commands
