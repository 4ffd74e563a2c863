#pragma once
// The one writer of JSON text. Three styles are in use and never mixed:
//   compactSorted      no white space, keys in ascending byte order at every level,
//                      "/" written as is (export files and their payload)
//   prettySorted       one member per line, two-space indent, "key" : value,
//                      keys sorted (the key-slot file)
//   compactFieldOrder  no white space, keys in the order they were inserted,
//                      "/" written as "\/" (column values: settings, secrets, tags, meta)
// Text is written as UTF-8 with invalid sequences replaced by U+FFFD; only '"', '\\'
// and control characters are escaped (and "/" in compactFieldOrder).

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>

namespace corvanthel::base {

enum class JsonStyle { compactSorted, prettySorted, compactFieldOrder };

// Nothing when the value holds a NaN or an infinite number, which JSON cannot express.
std::optional<std::string> writeJson(const nlohmann::ordered_json& value, JsonStyle style);
std::optional<std::string> writeJson(const nlohmann::json& value, JsonStyle style);
// An array of strings exactly as writeJson writes it, without building a JSON value first
// (tag lists are written once per row).
std::string writeJsonTextArray(std::span<const std::string> items, JsonStyle style);

// Parses JSON text; nothing for text that is not one complete JSON value.
std::optional<nlohmann::ordered_json> parseJson(std::string_view text);

}  // namespace corvanthel::base
