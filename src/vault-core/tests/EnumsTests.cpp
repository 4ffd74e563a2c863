// The stored texts of the vault enumerations and their JSON form.

#include "vault-core/Enums.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace corvanthel::vault_core;

namespace {

// Takes each case to its text and back, then to JSON and back. It returns void because ASSERT_TRUE
// needs that; a failed assertion leaves only this helper, and the test goes on with the next
// enumeration.
template <class E>
void expectEveryCaseRoundTrips() {
  for (E e : allCases<E>()) {
    EXPECT_EQ(parse<E>(text(e)), e) << text(e);
    auto read = fromJson<E>(toJson(e));
    ASSERT_TRUE(read.ok()) << text(e);
    EXPECT_EQ(*read, e);
  }
}

// Works only for enumerations that have allCases; a new case in one of these is covered without a
// change here.
TEST(Enums, EveryCaseSurvivesItsText) {
  expectEveryCaseRoundTrips<VaultColor>();
  expectEveryCaseRoundTrips<AuthMethod>();
  expectEveryCaseRoundTrips<KeyType>();
  expectEveryCaseRoundTrips<PassphrasePolicy>();
  expectEveryCaseRoundTrips<ConnType>();
  expectEveryCaseRoundTrips<ForwardingType>();
}

// A C++ name cannot contain a hyphen, so these texts cannot equal their case names. They are
// stored, so changing one would make existing data unreadable.
TEST(Enums, StoredTextsThatDifferFromCaseNames) {
  EXPECT_EQ(text(AuthMethod::s3Key), "s3-key");
  EXPECT_EQ(parse<AuthMethod>("s3-key"), AuthMethod::s3Key);
  EXPECT_EQ(parse<KeyType>("rsa-4096"), KeyType::rsa4096);
  EXPECT_EQ(parse<KeyType>("ecdsa-p256"), KeyType::ecdsaP256);
  EXPECT_EQ(parse<KeyType>("ecdsa-p384"), KeyType::ecdsaP384);
  EXPECT_EQ(parse<KeyType>("ecdsa-p521"), KeyType::ecdsaP521);
  EXPECT_EQ(text(ConnType::localshell), "localshell");
}

TEST(Enums, ParsingIsExactAndCaseSensitive) {
  EXPECT_EQ(parse<ConnType>("ssh"), ConnType::ssh);
  EXPECT_EQ(parse<VaultColor>("purple"), VaultColor::purple);
  // Surrounding spaces are not trimmed and capitals are not folded; the empty text is no case
  // either.
  for (const char* bad : {"SSH", " ssh", "ssh ", "", "Ssh"}) {
    EXPECT_FALSE(parse<ConnType>(bad)) << '"' << bad << '"';
  }
  EXPECT_FALSE(parse<VaultColor>("Purple"));
  // The case names themselves are not accepted where the stored text differs from them.
  EXPECT_FALSE(parse<AuthMethod>("s3Key"));
  EXPECT_FALSE(parse<KeyType>("rsa4096"));
  EXPECT_FALSE(parse<KeyType>("ecdsaP521"));
  // The explicit length 5 keeps the zero byte after "gray" in the view; a plain C string would end
  // before it and match.
  EXPECT_FALSE(parse<VaultColor>(std::string_view("gray\0", 5)));
}

// The counts and the first and last cases are fixed here, so adding, removing or moving a case at
// either end must be matched in this test.
TEST(Enums, AllCasesInDeclaredOrder) {
  const auto colors = allCases<VaultColor>();
  ASSERT_EQ(colors.size(), 8u);
  EXPECT_EQ(colors.front(), VaultColor::purple);
  EXPECT_EQ(colors.back(), VaultColor::gray);
  const auto kinds = allCases<ConnType>();
  ASSERT_EQ(kinds.size(), 7u);
  EXPECT_EQ(kinds.front(), ConnType::ssh);
  EXPECT_EQ(kinds.back(), ConnType::gdrive);
  EXPECT_EQ(allCases<AuthMethod>().size(), 5u);
  EXPECT_EQ(allCases<KeyType>().size(), 5u);
  EXPECT_EQ(allCases<PassphrasePolicy>().size(), 3u);
  EXPECT_EQ(allCases<ForwardingType>().size(), 3u);
}

TEST(Enums, JsonReadingTellsCorruptionFromTypeMismatch) {
  auto gdrive = fromJson<ConnType>(nlohmann::json("gdrive"));
  ASSERT_TRUE(gdrive.ok());
  EXPECT_EQ(*gdrive, ConnType::gdrive);
  // A text that names no case is dataCorruption, while a value that is no text at all is
  // typeMismatch. Both nlohmann::json and ordered_json can be read.
  auto upper = fromJson<ConnType>(nlohmann::ordered_json("SSH"));
  ASSERT_FALSE(upper.ok());
  EXPECT_EQ(upper.error(), EnumDecodeError::dataCorruption);
  for (const auto& notText : {nlohmann::json(3), nlohmann::json(nullptr), nlohmann::json::array()}) {
    auto read = fromJson<ConnType>(notText);
    ASSERT_FALSE(read.ok()) << notText.dump();
    EXPECT_EQ(read.error(), EnumDecodeError::typeMismatch);
  }
  EXPECT_EQ(toJson(KeyType::rsa4096).dump(), "\"rsa-4096\"");
}

TEST(Enums, HashingFollowsTheStoredText) {
  // The repeated ed25519 is stored once, so three entries leave two. The check below ties the hash
  // to that of the stored text, not of the enumerator's number.
  std::unordered_set<KeyType> set{KeyType::ed25519, KeyType::ed25519, KeyType::rsa4096};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(std::hash<AuthMethod>{}(AuthMethod::s3Key), std::hash<std::string_view>{}("s3-key"));
}

TEST(Enums, ConnectionKindMembership) {
  struct Case {
    ConnType kind;
    // The columns are independent: ssh is both a terminal and a file kind, and gdrive is a file
    // kind although it is not available.
    bool terminal, file, available;
  } cases[] = {
      {ConnType::ssh, true, true, true},        {ConnType::telnet, true, false, true},
      {ConnType::localshell, true, false, true}, {ConnType::ftp, false, true, true},
      {ConnType::ftps, false, true, true},      {ConnType::s3, false, true, true},
      {ConnType::gdrive, false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isTerminalKind(c.kind), c.terminal) << text(c.kind);
    EXPECT_EQ(isFileKind(c.kind), c.file) << text(c.kind);
    EXPECT_EQ(isAvailableKind(c.kind), c.available) << text(c.kind);
  }
}

// The expected text is spelled out, so a change of the library version has to be made here too.
TEST(Enums, LibraryVersionText) { EXPECT_EQ(corvanthel::vault_core::version, "0.0.0-m0"); }

}  // namespace
