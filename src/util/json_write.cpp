#include "util/json_write.h"

namespace jsonw {
namespace {

template <class J>
std::string dump(const J& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

std::string compact(const Json& value) { return dump(value, -1); }
std::string compact(const OrderedJson& value) { return dump(value, -1); }
std::string pretty(const Json& value) { return dump(value, 2); }
std::string pretty(const OrderedJson& value) { return dump(value, 2); }

}  // namespace jsonw
