#pragma once
// A small element tree read from an XML reply with expat. Names are local names
// (any namespace prefix or URI is dropped); text is the element's own character data.
// Document type declarations are refused, nesting is limited.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel::s3_engine {

struct XmlElement {
  std::string name;
  std::string text;
  std::vector<XmlElement> children;

  const XmlElement* child(std::string_view childName) const;
  std::vector<const XmlElement*> all(std::string_view childName) const;
  std::optional<std::string> childText(std::string_view childName) const;
};

// The root element, or nothing with the reason in `error` when the text is no
// well-formed document within the limits.
std::optional<XmlElement> parseXml(std::string_view document, std::string* error = nullptr);

// Escapes text for an XML element body. Characters that XML 1.0 cannot carry
// (control characters other than tab, newline and carriage return) give nothing.
std::optional<std::string> xmlEscape(std::string_view text);

}  // namespace corvanthel::s3_engine
