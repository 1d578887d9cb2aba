#pragma once

// The body of the rollback command: puts an add-on backup back under the operation lock.

#include <expected>
#include <string>

#include "install/update_report.h"
#include "util/error.h"

namespace commands {

// Takes the operation lock, loads the settings, builds the install context and restores the
// backup. The error is the text the page shows.
std::expected<install::UpdateReport, Error> rollback_body(const std::string& id);

}  // namespace commands
