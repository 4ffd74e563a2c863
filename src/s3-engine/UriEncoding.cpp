/*
 * Percent-encodes text byte by byte through one shared loop, whose flag decides whether "/" stays
 * as it is.
 */
#include "s3-engine/UriEncoding.h"

namespace corvanthel::s3_engine {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void encodeInto(std::string& out, std::string_view text, bool keepSlash) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (const char ch : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and the shift would give a
    // negative index; as unsigned it becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c) || (keepSlash && c == '/')) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    }
  }
}

}  // namespace

std::string uriEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  encodeInto(out, text, false);
  return out;
}

std::string uriEncodePath(std::string_view key) {
  std::string out;
  out.reserve(key.size() * 3);
  encodeInto(out, key, true);
  return out;
}

}  // namespace corvanthel::s3_engine
