/*
 * Checks that newUuidText makes distinct version 4 texts, and that canonicalUuid turns the full
 * hyphenated form into upper case and refuses other forms.
 */
#include "base/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

TEST(Uuid, NewTextsAreUpperCaseVersion4AndDistinct) {
  // The fixed 4 is the version digit. [89AB] is the variant: its top two bits are 10, which leaves
  // 1000 to 1011.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto text = corvanthel::base::newUuidText();
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, CanonicalFormAcceptsEitherCaseOnlyInTheFullForm) {
  EXPECT_EQ(corvanthel::base::canonicalUuid("0f8e1d2c-3b4a-4958-8a7b-6c5d4e3f2a1b"),
            "0F8E1D2C-3B4A-4958-8A7B-6C5D4E3F2A1B");
  EXPECT_EQ(corvanthel::base::canonicalUuid("0F8E1D2C-3B4A-4958-8A7B-6C5D4E3F2A1B"),
            "0F8E1D2C-3B4A-4958-8A7B-6C5D4E3F2A1B");
  // In turn: empty, no hyphens, braces, a G that is no hex digit, and an underscore in a hyphen's
  // place.
  const char* bad[] = {"", "0F8E1D2C3B4A49588A7B6C5D4E3F2A1B", "{0F8E1D2C-3B4A-4958-8A7B-6C5D4E3F2A1B}",
                       "0F8E1D2C-3B4A-4958-8A7B-6C5D4E3F2A1G", "0F8E1D2C-3B4A-4958-8A7B_6C5D4E3F2A1B"};
  for (const char* text : bad) {
    EXPECT_FALSE(corvanthel::base::canonicalUuid(text)) << text;
  }
}

}  // namespace
