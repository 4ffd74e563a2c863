/*
 * Supplies named byte strings that mix line endings, byte order marks, blanks and non-ASCII
 * characters, for tests that decode a file and expect exactly the same bytes back.
 */
#pragma once
// Files whose bytes the editor must give back unchanged, shared by the codec's tests and
// the round trips over real providers.

#include <string>
#include <vector>

namespace corvanthel::editor::testing {

// The name is only for failure messages; the bytes are the whole content of the file.
struct FidelityCase {
  const char* name;
  std::string bytes;
};

// Some literals are split after a \x escape because the escape would otherwise swallow following
// letters that are hex digits, such as the "a" of "alpha". Adjacent pieces are joined again, so
// the split adds no bytes.
inline std::vector<FidelityCase> fidelityCases() {
  using namespace std::string_literals;
  return {
      {"lf", "alpha\nbeta\ngamma\n"},
      {"lf-no-final-newline", "alpha\nbeta\ngamma"},
      {"crlf", "alpha\r\nbeta\r\ngamma\r\n"},
      {"crlf-no-final-newline", "alpha\r\nbeta\r\ngamma"},
      {"cr", "alpha\rbeta\rgamma\r"},
      {"cr-no-final-newline", "alpha\rbeta\rgamma"},
      {"mixed", "alpha\r\nbeta\ngamma\rdelta\n\r\n\n"},
      {"mixed-no-final-newline", "alpha\nbeta\r\ngamma\rdelta"},
      {"bom-crlf",
       "\xEF\xBB\xBF"
       "alpha\r\nbeta\r\n"},
      {"bom-twice",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "alpha\n"},
      {"tabs-and-trailing-blanks", "\tindented\t\nspaces   \n\t \t\n  \n"},
      {"no-break-space-and-line-separator",
       "a\xC2\xA0"
       "b\ncd\xE2\x80\xA8"
       "ef\n"},
      {"empty", ""},
      {"only-newlines", "\n\n\r\n\r"},
      {"unicode",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x9C\x93 \xF0\x9F\x98\x80\r\nna\xC3\xAFve\r\n"},
  };
}

}  // namespace corvanthel::editor::testing
