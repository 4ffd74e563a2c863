#pragma once
// Readers of the members of a parsed JSON object, for decoders that check every value
// before they take it: a member that is missing, or of another type, reads as false.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvanthel::base {

// The member `key` of an object, when it is present; nothing for a value that is not
// an object.
const nlohmann::ordered_json* jsonMember(const nlohmann::ordered_json& object, const char* key);

// A string member.
bool readJsonText(const nlohmann::ordered_json& object, const char* key, std::string& out);
// A string member that may be missing or null (then `out` is nothing).
bool readJsonOptionalText(const nlohmann::ordered_json& object, const char* key,
                          std::optional<std::string>& out);
// A whole-number member that fits in 64 signed bits.
bool readJsonInteger(const nlohmann::ordered_json& object, const char* key, std::int64_t& out);

}  // namespace corvanthel::base
