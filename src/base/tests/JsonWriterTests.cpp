/*
 * Pins down the exact text writeJson produces in each JsonStyle and what parseJson refuses. One
 * sample value goes through three styles, so any difference between the expected texts comes from
 * the style alone. Further cases cover string escapes, invalid UTF-8, number formats and
 * non-finite numbers. The last test takes writeJson as its reference for writeJsonTextArray, so it
 * relies on the string cases before it.
 */
#include "base/JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using corvanthel::base::JsonStyle;
using nlohmann::ordered_json;

// Insertion order is zeta, alpha, Mid, empty, while byte order is Mid, alpha, empty, zeta, since
// ASCII puts capitals before small letters. The two orders must differ, or the sorted and
// field-order tests could not tell the styles apart.
ordered_json sample() {
  ordered_json v = ordered_json::object();
  v["zeta"] = "a/b";
  v["alpha"] = ordered_json::array({1, -2, 0.5, true, nullptr});
  // The inner object has y before x to show that sorting reaches nested objects as well.
  v["Mid"] = ordered_json{{"y", "ünï €"}, {"x", ordered_json::object()}};
  v["empty"] = ordered_json::array();
  return v;
}

TEST(JsonWriter, CompactSortedOrdersKeysByteWiseAndKeepsSlash) {
  EXPECT_EQ(corvanthel::base::writeJson(sample(), JsonStyle::compactSorted),
            R"({"Mid":{"x":{},"y":"ünï €"},"alpha":[1,-2,0.5,true,null],"empty":[],"zeta":"a/b"})");
}

TEST(JsonWriter, CompactFieldOrderKeepsInsertionOrderAndEscapesSlash) {
  EXPECT_EQ(corvanthel::base::writeJson(sample(), JsonStyle::compactFieldOrder),
            R"({"zeta":"a\/b","alpha":[1,-2,0.5,true,null],"Mid":{"y":"ünï €","x":{}},"empty":[]})");
}

TEST(JsonWriter, PrettySortedPutsOneMemberOnEachLine) {
  const char* expected =
      "{\n"
      "  \"Mid\" : {\n"
      "    \"x\" : {},\n"
      "    \"y\" : \"ünï €\"\n"
      "  },\n"
      "  \"alpha\" : [\n"
      "    1,\n"
      "    -2,\n"
      "    0.5,\n"
      "    true,\n"
      "    null\n"
      "  ],\n"
      "  \"empty\" : [],\n"
      "  \"zeta\" : \"a/b\"\n"
      "}";
  EXPECT_EQ(corvanthel::base::writeJson(sample(), JsonStyle::prettySorted), expected);
}

TEST(JsonWriter, EscapesQuotesBackslashesAndControlCharacters) {
  // The length counts 13 bytes; "\\n" is a backslash followed by the letter n, not a line feed.
  // 0x7f is expected unescaped, as JSON demands escapes only below 0x20.
  const ordered_json v = std::string("q\"b\\n\n\r\t\b\f\x01\x1f\x7f", 13);
  EXPECT_EQ(corvanthel::base::writeJson(v, JsonStyle::compactSorted), R"("q\"b\\n\n\r\t\b\f\u0001\u001f)" "\x7f\"");
  // Without the length 3 the string would end at the zero byte.
  EXPECT_EQ(corvanthel::base::writeJson(ordered_json(std::string("a\0b", 3)), JsonStyle::compactSorted),
            R"("a\u0000b")");
}

TEST(JsonWriter, ReplacesInvalidUtf8WithReplacementCharacter) {
  struct Case { std::string in; std::string out; };
  // Literals are split after some hex escapes because "\xffb" would be read as one longer escape.
  const Case cases[] = {
      {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},                 // truncated sequence
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},             // one replacement for a cut-off sequence
      {"\xF0\x9F\x98" "x", "\"\xEF\xBF\xBD" "x\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""}, // overlong "/"
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xF0\x9F\x94\x91", "\"\xF0\x9F\x94\x91\""}, // four-byte character kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(corvanthel::base::writeJson(ordered_json(c.in), JsonStyle::compactSorted), c.out);
  }
}

TEST(JsonWriter, WritesNumbersExactly) {
  struct Case { ordered_json in; const char* out; };
  // 18446744073709551615 has no exact double, so a writer that went through double would fail
  // here. A whole double such as 3.0 is written without a fraction.
  const Case cases[] = {
      {0, "0"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {0.1, "0.1"},
      {-2.5e-8, "-2.5e-08"},
      {1e300, "1e+300"},
      {3.0, "3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(corvanthel::base::writeJson(c.in, JsonStyle::compactFieldOrder), c.out);
  }
}

TEST(JsonWriter, RefusesNonFiniteNumbers) {
  // JSON has no form for infinity or NaN, so one such number inside an object or array fails the
  // whole write.
  EXPECT_FALSE(corvanthel::base::writeJson(ordered_json{{"a", std::numeric_limits<double>::infinity()}},
                               JsonStyle::compactFieldOrder));
  EXPECT_FALSE(corvanthel::base::writeJson(ordered_json::array({std::nan("")}), JsonStyle::compactSorted));
}

TEST(JsonWriter, SortedStylesSortUnorderedJsonToo) {
  nlohmann::json v = {{"b", 1}, {"a", "x/y"}};
  EXPECT_EQ(corvanthel::base::writeJson(v, JsonStyle::compactSorted), R"({"a":"x/y","b":1})");
}

TEST(JsonWriter, ParseRefusesTrailingGarbage) {
  EXPECT_TRUE(corvanthel::base::parseJson(R"({"a":1})"));
  EXPECT_FALSE(corvanthel::base::parseJson(R"({"a":1} x)"));
  EXPECT_FALSE(corvanthel::base::parseJson(""));
}

}  // namespace

TEST(JsonWriter, TextArraysAreWrittenAsTheirJsonValue) {
  // The lists have 0, 1, 2, 6 and 4 items, so the size printed on failure tells which one it was.
  const std::vector<std::vector<std::string>> lists = {
      {},
      {""},
      {"prod", "web"},
      {"a/b", "q\"uote", "back\\slash", "tab\tnew\nline", std::string("nul\0x", 5), "\x01\x1f"},
      {"ünï €", "bad \xC3 byte", "\xF0\x9F\x98\x80", "\xED\xA0\x80"},
  };
  for (const auto style :
       {JsonStyle::compactSorted, JsonStyle::prettySorted, JsonStyle::compactFieldOrder}) {
    for (const auto& list : lists) {
      ordered_json array = ordered_json::array();
      for (const auto& item : list) array.push_back(item);
      EXPECT_EQ(corvanthel::base::writeJsonTextArray(list, style),
                corvanthel::base::writeJson(array, style))
          << static_cast<int>(style) << " " << list.size();
    }
  }
}
