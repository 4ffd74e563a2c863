#pragma once
// Random (version 4) UUIDs in their upper-case 36-character text form.

#include <optional>
#include <string>
#include <string_view>

namespace corvanthel::base {

std::string newUuidText();

// The upper-case form of a UUID text in either case; nothing unless the text is the
// canonical 8-4-4-4-12 form of hexadecimal digits.
std::optional<std::string> canonicalUuid(std::string_view text);

}  // namespace corvanthel::base
