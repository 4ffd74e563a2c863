#include "corvanthel/shell/RecordQueries.h"

#include <QString>
#include <algorithm>

#include "corvanthel/shell/PasswordStrength.h"

namespace corvanthel::shell {

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Scalar values, not UTF-16 units: a character above U+FFFF sorts after every one below.
std::u32string composedScalars(std::string_view text) {
  return composedText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())))
      .toStdU32String();
}

}  // namespace

bool groupNameBefore(std::string_view a, std::string_view b) {
  // ASCII is its own composed form, which spares the common case a conversion.
  if (isAscii(a) && isAscii(b)) return a < b;
  return composedScalars(a) < composedScalars(b);
}

std::vector<std::uint8_t> byteArrayFromData(std::string_view data) {
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

}  // namespace corvanthel::shell
