// Text and JSON values by key in "meta" and "app_setting".

#include "vault-store/tests/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace corvanthel::vault_store;
using namespace vaulttest;

// Exercises the two key and value tables through plain text and through JSON made from a small
// struct. PaneMemory passes through to_json and from_json, which the JSON library finds by
// argument type when setJSONAs and getJSONAs are called. The tests look at the stored text as well
// as the value read back, since the exact text is part of what is kept. A failed read or write
// must leave the rows as they were.
struct PaneMemory {
  std::string folder;
  std::int64_t width = 0;
};
void to_json(nlohmann::ordered_json& j, const PaneMemory& p) {
  j = nlohmann::ordered_json{{"folder", p.folder}, {"width", p.width}};
}
// at() throws when a field is missing, so "{}" becomes a decoding error instead of a PaneMemory
// with default values.
void from_json(const nlohmann::ordered_json& j, PaneMemory& p) {
  j.at("folder").get_to(p.folder);
  j.at("width").get_to(p.width);
}

TEST(KeyValue, TheTwoTablesAreSeparateAndKeepOneRowPerKey) {
  OpenVault v;
  auto meta = v.db->meta();
  auto settings = v.db->settings();
  EXPECT_EQ(tableText(meta.table()), "meta");
  EXPECT_EQ(tableText(settings.table()), "app_setting");
  ASSERT_TRUE(meta.set("k", "one"));
  ASSERT_TRUE(meta.set("k", "two"));
  ASSERT_TRUE(settings.set("k", ""));
  EXPECT_EQ(meta.get("k").value(), "two");
  EXPECT_EQ(settings.get("k").value(), "");  // empty text, not nothing
  EXPECT_EQ(meta.get("absent").value(), std::nullopt);
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM meta WHERE key = 'k'"), 1);
  ASSERT_TRUE(meta.remove("k"));
  // Removing a key that is already gone succeeds too.
  ASSERT_TRUE(meta.remove("k"));
  EXPECT_EQ(meta.get("k").value(), std::nullopt);
  EXPECT_EQ(settings.get("k").value(), "");
}

TEST(KeyValue, JsonIsCompactInFieldOrderWithEscapedSolidus) {
  OpenVault v;
  auto meta = v.db->meta();
  ASSERT_TRUE(meta.setJSONAs("pane.lastFolders", PaneMemory{"/home/me/src", 320}));
  EXPECT_EQ(meta.get("pane.lastFolders").value(), R"({"folder":"\/home\/me\/src","width":320})");
  auto back = meta.getJSONAs<PaneMemory>("pane.lastFolders");
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->folder, "/home/me/src");
  EXPECT_EQ((*back)->width, 320);
  EXPECT_EQ(meta.getJSONAs<PaneMemory>("session.layout").value(), std::nullopt);
}

TEST(KeyValue, JsonFailuresWriteNothingAndKeepTheRow) {
  OpenVault v;
  auto meta = v.db->meta();
  ASSERT_TRUE(meta.set("session.layout", "{}"));
  auto decoded = meta.getJSONAs<PaneMemory>("session.layout");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, StoreErrorKind::jsonDecoding);
  // "{}" above is valid JSON without the needed fields, while this text is not JSON at all. Both
  // give the same kind of error.
  ASSERT_TRUE(meta.set("broken", "{not json"));
  EXPECT_EQ(meta.getJSON("broken").error().kind, StoreErrorKind::jsonDecoding);
  EXPECT_EQ(meta.get("session.layout").value(), "{}");

  // JSON has no form for NaN or infinity, and the library would write null for them, so they must
  // be refused before a row is written.
  auto nan = meta.setJSON("n", nlohmann::ordered_json{{"x", std::nan("")}});
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().kind, StoreErrorKind::jsonEncoding);
  EXPECT_FALSE(meta.setJSON("n", std::numeric_limits<double>::infinity()));
  EXPECT_EQ(meta.get("n").value(), std::nullopt);
}

}  // namespace
