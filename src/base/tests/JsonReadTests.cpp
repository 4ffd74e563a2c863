// The member readers that the key slot and the export envelope decode with.

#include <gtest/gtest.h>

#include "base/JsonRead.h"

namespace {

using Json = nlohmann::ordered_json;

// Shared by the tests and never changed. It has a member for each kind of value the readers must
// tell apart; "big" is 2^64 - 1, which a signed 64-bit integer cannot hold.
const Json kObject =
    Json::parse(R"({"text":"a/b","number":42,"negative":-7,"big":18446744073709551615,
  "real":1.5,"null":null,"flag":true,"list":[1]})");

TEST(JsonRead, TextAndIntegerMembersReadOnlyWhenPresentAndOfTheirType) {
  struct Case {
    const char* key;
    bool isText;
    bool isInteger;
  };
  // "big" must be refused rather than wrapped to -1, and "real" refused rather than cut to 1.
  const Case cases[] = {
      {"text", true, false},  {"number", false, true}, {"negative", false, true},
      {"big", false, false},  {"real", false, false},  {"null", false, false},
      {"flag", false, false}, {"list", false, false},  {"missing", false, false},
  };
  for (const auto& c : cases) {
    // Start values that no member of kObject has, so a reader that writes to its output before it
    // refuses the member is noticed.
    std::string text = "unchanged";
    std::int64_t number = 5;
    EXPECT_EQ(corvanthel::base::readJsonText(kObject, c.key, text), c.isText) << c.key;
    EXPECT_EQ(corvanthel::base::readJsonInteger(kObject, c.key, number), c.isInteger) << c.key;
    if (!c.isText) {
      EXPECT_EQ(text, "unchanged") << c.key;
    }
    if (!c.isInteger) {
      EXPECT_EQ(number, 5) << c.key;
    }
  }
  std::string text;
  std::int64_t number = 0;
  ASSERT_TRUE(corvanthel::base::readJsonText(kObject, "text", text));
  EXPECT_EQ(text, "a/b");
  ASSERT_TRUE(corvanthel::base::readJsonInteger(kObject, "negative", number));
  EXPECT_EQ(number, -7);
}

TEST(JsonRead, AnOptionalTextIsNothingWhenMissingOrNullAndWrongOtherwise) {
  std::optional<std::string> out = "before";
  EXPECT_TRUE(corvanthel::base::readJsonOptionalText(kObject, "missing", out));
  EXPECT_FALSE(out);
  // Set again so that the null case has to clear a value itself and cannot pass on the empty
  // result of the missing one.
  out = "before";
  EXPECT_TRUE(corvanthel::base::readJsonOptionalText(kObject, "null", out));
  EXPECT_FALSE(out);
  EXPECT_TRUE(corvanthel::base::readJsonOptionalText(kObject, "text", out));
  EXPECT_EQ(out, "a/b");
  // A member that is present with the wrong type is an error, unlike a missing one; what `out`
  // holds afterwards is not checked.
  EXPECT_FALSE(corvanthel::base::readJsonOptionalText(kObject, "number", out));
}

TEST(JsonRead, AValueThatIsNotAnObjectHasNoMembers) {
  // The last value, Json(), is null.
  for (const Json& value :
       {Json::parse("[1,2]"), Json::parse(R"("text")"), Json::parse("3"), Json()}) {
    std::string text;
    std::int64_t number = 0;
    EXPECT_EQ(corvanthel::base::jsonMember(value, "text"), nullptr) << value.dump();
    EXPECT_FALSE(corvanthel::base::readJsonText(value, "text", text)) << value.dump();
    // For the array [1,2] the key "0" must not be taken as an index, which would read 1.
    EXPECT_FALSE(corvanthel::base::readJsonInteger(value, "0", number)) << value.dump();
  }
}

}  // namespace
