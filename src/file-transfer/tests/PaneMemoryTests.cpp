/*
 * Checks how PaneMemory stores a folder and view preferences per key, and how it passes through
 * JSON. Keys carry a prefix, "h:" for hosts and "l:" for local places, which lets a host be
 * forgotten without touching local entries. The setters take the value first and the key second.
 */
#include "file-transfer/PaneMemory.h"

#include "base/JsonWriter.h"

#include <gtest/gtest.h>

namespace {

using corvanthel::file_transfer::PaneMemory;
using corvanthel::file_transfer::PaneViewPrefs;

TEST(PaneMemory, KeysAreThePrefixFollowedByTheIdentifier) {
  EXPECT_EQ(PaneMemory::hostKey("42"), "h:42");
  EXPECT_EQ(PaneMemory::localKey("/Users/me"), "l:/Users/me");
  EXPECT_EQ(PaneMemory::hostKey(""), "h:");
  EXPECT_EQ(PaneMemory::prefixedKey("x", "q:"), "q:x");
}

// Forgetting host "1" clears key "h:1" from both maps and leaves "l:/tmp" alone.
TEST(PaneMemory, ForgettingAHostRemovesOnlyItsKeys) {
  PaneMemory memory;
  memory.setFolder("/srv", "h:1");
  memory.setViewPrefs({"name", true, false}, "h:1");
  memory.setViewPrefs({"size", false, true}, "l:/tmp");
  memory.forgetHost("1");
  EXPECT_TRUE(memory.folders.empty());
  ASSERT_EQ(memory.views.size(), 1u);
  EXPECT_EQ(memory.viewPrefs("l:/tmp"), (PaneViewPrefs{"size", false, true}));
  // Forgetting a host that is already gone, or an empty list of hosts, must change nothing.
  const PaneMemory before = memory;
  memory.forgetHost("1");
  memory.forgetHosts({});
  EXPECT_EQ(memory, before);
}

TEST(PaneMemory, EqualityLooksAtEveryField) {
  PaneMemory a;
  a.setViewPrefs({"name", true, false}, "h:1");
  PaneMemory b = a;
  EXPECT_EQ(a, b);
  // Only the second preference differs, under the same key, so comparing keys alone would miss it.
  b.setViewPrefs({"name", false, false}, "h:1");
  EXPECT_NE(a, b);
}

TEST(PaneMemory, RoundTripsThroughJson) {
  PaneMemory memory;
  memory.setFolder("/home/me/src", "l:/home/me");
  memory.setViewPrefs({"modified", false, true}, "h:ABC");
  // Goes through actual text and a parse, so the written form is tested along with the JSON value.
  const auto text = corvanthel::base::writeJson(memory.toJson(), corvanthel::base::JsonStyle::compactFieldOrder);
  ASSERT_TRUE(text);
  const auto back = PaneMemory::fromJson(nlohmann::json::parse(*text));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, memory);
}

TEST(PaneMemory, EmptyMemoryWritesBothMembersAsEmptyObjects) {
  const auto text = corvanthel::base::writeJson(PaneMemory{}.toJson(), corvanthel::base::JsonStyle::compactFieldOrder);
  EXPECT_EQ(text, R"({"folders":{},"views":{}})");
}

TEST(PaneMemory, DecodingRules) {
  struct Case {
    const char* json;
    bool ok;
  };
  // A missing or null member counts as empty and unknown members are ignored. A view that lacks a
  // field, a value of the wrong type, or a top level that is not an object rejects the whole
  // document.
  const Case cases[] = {
      {R"({})", true},
      {R"({"folders":null,"views":null})", true},
      {R"({"folders":{"h:1":"/a"},"other":5})", true},
      {R"({"views":{"h:1":{"sortKey":"name","ascending":true,"showHidden":false,"x":1}}})", true},
      {R"({"views":{"h:1":{"sortKey":"name","ascending":true}}})", false},
      {R"({"views":{"h:1":{"sortKey":"name","ascending":"yes","showHidden":false}}})", false},
      {R"({"folders":[]})", false},
      {R"({"folders":{"h:1":7}})", false},
      {R"([])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bool(PaneMemory::fromJson(nlohmann::json::parse(c.json))), c.ok) << c.json;
  }
  EXPECT_TRUE(PaneMemory::fromJson(nlohmann::json::parse("{}"))->empty());
}

}  // namespace
