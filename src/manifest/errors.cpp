/*
 * Turns each kind of manifest refusal into its sentence, filling in the text or key id it carries;
 * BadSignature carries none and gets a fixed text.
 */
#include "manifest/manifest.h"

#include <fmt/format.h>

#include "manifest/messages.h"

namespace manifest {
namespace {

struct Text {
  std::string operator()(const NotReadable& e) const { return fmt::format(msg::not_readable, e.text); }
  std::string operator()(const UnknownKey& e) const { return fmt::format(msg::unknown_key, e.key_id); }
  std::string operator()(const BadSignature&) const { return msg::bad_signature; }
  std::string operator()(const NotValid& e) const { return fmt::format(msg::not_valid, e.text); }
};

}  // namespace

std::string manifest_error_text(const ManifestError& error) { return std::visit(Text{}, error); }

}  // namespace manifest
