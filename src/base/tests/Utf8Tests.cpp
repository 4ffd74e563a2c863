#include "base/Utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Repair, KeepsValidTextAndReplacesEachMaximalInvalidSubpart) {
  struct Case { std::string in; std::string out; };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                  // truncated three-byte sequence: one replacement
      {"\xE2\x82" "x", r + "x"},
      {"\xC0\xAF", r + r},              // overlong lead bytes are invalid on their own
      {"\xED\xA0\x80", r + r + r},      // surrogates are not UTF-8
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\xF0\x9F\x98", r},
  };
  for (const auto& c : cases) EXPECT_EQ(corvanthel::base::repairUtf8(c.in), c.out) << c.in;
}

}  // namespace
