/*
 * Pins Base64 coding to the standard alphabet with padding and no line breaks, and decoding to
 * exactly that form, so that each accepted text stands for one byte string.
 */
#include "base/Base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, EncodesTheRfc4648Vectors) {
  struct Case { const char* plain; const char* encoded; };
  // One to six letters cover the three endings twice: two padding signs, one and none.
  const Case cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
                        {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(corvanthel::base::base64Encode(std::string_view(c.plain)), c.encoded) << c.plain;
    const auto decoded = corvanthel::base::base64Decode(c.encoded);
    ASSERT_TRUE(decoded) << c.encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.plain);
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  // 256 bytes are 85 groups of three and one byte over, so the padded ending is covered as well.
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[size_t(i)] = std::uint8_t(i);
  const auto text = corvanthel::base::base64Encode(all);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(corvanthel::base::base64Decode(text), all);
}

TEST(Base64, RefusesAnythingNotCanonical) {
  const char* bad[] = {
      "Zg",         // padding missing
      "Zg=",        // padding short
      "Zm9v\nYmFy", // line break
      "Zm9v YmFy",  // space
      "Zh==",       // non-zero trailing bits
      "Zm9v!mFy",   // outside the alphabet
      "Zm-_",       // URL-safe alphabet
      "====",
      "Zg==Zg==",   // data after padding
  };
  for (const char* text : bad) {
    EXPECT_FALSE(corvanthel::base::base64Decode(text)) << text;
  }
}

}  // namespace
