/*
 * Looks up members of a JSON object and hands out their values only after checking the type. The
 * typed readers all go through jsonMember, so a value that is not an object behaves like one
 * without the member.
 */
#include "base/JsonRead.h"

#include <limits>

namespace corvanthel::base {

using Json = nlohmann::ordered_json;

// The pointer leads into the given object and is valid only while that object lives unchanged.
const Json* jsonMember(const Json& object, const char* key) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool readJsonText(const Json& object, const char* key, std::string& out) {
  const Json* v = jsonMember(object, key);
  if (v == nullptr || !v->is_string()) {
    return false;
  }
  out = v->get<std::string>();
  return true;
}

bool readJsonOptionalText(const Json& object, const char* key, std::optional<std::string>& out) {
  const Json* v = jsonMember(object, key);
  // Cleared before any check, so no old value survives a failure; the other two readers leave
  // their output untouched then.
  out.reset();
  if (v == nullptr || v->is_null()) {
    return true;
  }
  if (!v->is_string()) {
    return false;
  }
  out = v->get<std::string>();
  return true;
}

bool readJsonInteger(const Json& object, const char* key, std::int64_t& out) {
  const Json* v = jsonMember(object, key);
  // Goes by the stored type, so 1.0, parsed as a floating-point number, is refused.
  if (v == nullptr || !v->is_number_integer()) {
    return false;
  }
  // Above 9223372036854775807 the conversion to signed would not keep the value, so such numbers
  // are refused first.
  if (v->is_number_unsigned() &&
      v->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    return false;
  }
  out = v->get<std::int64_t>();
  return true;
}

}  // namespace corvanthel::base
