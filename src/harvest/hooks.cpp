/*
 * Keeps one process-wide hook in a function-local static, and harvest_collected calls it only when
 * one is set.
 */
#include "harvest/hooks.h"

#include <utility>

namespace harvest {

namespace {
CollectedHook& hook() {
  static CollectedHook installed;
  return installed;
}
}  // namespace

void set_collected_hook(CollectedHook h) { hook() = std::move(h); }

void harvest_collected(const std::filesystem::path& stamp_folder) {
  if (hook()) hook()(stamp_folder);
}

}  // namespace harvest
