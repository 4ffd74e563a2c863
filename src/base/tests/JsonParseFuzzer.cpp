// Whatever bytes come in, parsing and writing back in every style must not crash.
#include "base/JsonWriter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = corvanthel::base::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed) {
    for (auto style : {corvanthel::base::JsonStyle::compactSorted, corvanthel::base::JsonStyle::prettySorted,
                       corvanthel::base::JsonStyle::compactFieldOrder}) {
      const auto text = corvanthel::base::writeJson(*parsed, style);
      if (text && !corvanthel::base::parseJson(*text)) {
        __builtin_trap();  // what we write must read back
      }
    }
  }
  return 0;
}
