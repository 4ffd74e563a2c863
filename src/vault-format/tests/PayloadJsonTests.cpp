/*
 * Pins down how a vault payload turns into JSON text and back: the exact bytes written, a round
 * trip that loses nothing, and errors that carry a kind and the path of the failing member. Sample
 * records become text through `payloadText`. Reading starts either from text with
 * `decodePayloadText` or from a parsed tree with `decodePayload`, which lets a test alter one
 * member of good JSON before decoding it. The tests share builders but no state, so they can run
 * in any order.
 */
#include "vault-format/PayloadJson.h"

#include "Samples.h"
#include "base/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::vault_format;
using Kind = PayloadDecodeError::Kind;

// Holds a record of every kind, with references that resolve within the payload: R1 to H1, H1 to
// V1, I1 and G1, I1 to K1. The malformed-member cases edit the first vault, host and forwarding
// rule by index, so those lists must not become empty.
VaultPayload richPayload() {
  VaultPayload p = samples::emptyPayload();
  p.installId = "9F1C2B7E-0000-4000-8000-000000000001";
  p.vaults = {samples::vault("V1")};
  p.keys = {samples::key("K1")};
  p.keys[0].passphrase = "pass/phrase";
  p.identities = {samples::identity("I1", "K1")};
  p.identities[0].password = "hunter2";
  auto h = samples::host("H1", "V1");
  h.identityId = "I1";
  h.groupId = "G1";
  // The raw string keeps the backslashes in `\/`. Parsing and rewriting this text could drop them,
  // so equality after a round trip shows that the config travels as plain text.
  h.config = R"({"endpoint":"https:\/\/s3.example","region":"eu"})";
  h.tags = {"prod", "a/b"};
  p.hosts = {h};
  p.groups = {samples::group("G1", "V1")};
  auto r = samples::rule("R1", "H1");
  r.destAddr.reset();
  r.destPort.reset();
  r.type = ForwardingType::dynamic;
  p.forwardingRules = {r};
  p.knownHosts = {samples::knownHost("KH1", "git.example", 22, "AAAAC3Nza")};
  p.tombstones = {{"host", "H0", "2026-02-01T00:00:00.000Z"}};
  // The text "13" must come back as a string and not as the integer 13, since scalar equality also
  // compares the case.
  p.settings = {{"term.fontSize", JSONScalar::string("13")}, {"Zeta", JSONScalar::integer(7)}};
  return p;
}

// Uses EXPECT because the fatal ASSERT macros need a function returning void. On bad text the
// failure is recorded and the caller goes on with a null value.
nlohmann::ordered_json parsed(const std::string& text) {
  auto j = corvanthel::base::parseJson(text);
  EXPECT_TRUE(j) << text;
  return j ? *j : nlohmann::ordered_json();
}

TEST(PayloadJson, WritesCompactSortedTextWithAbsentMembersLeftOut) {
  VaultPayload p = samples::emptyPayload();
  p.vaults = {samples::vault("V1")};
  auto h = samples::host("H1", "V1");
  h.config = R"({"a":"x\/y"})";
  p.hosts = {h};
  // The config is itself a JSON string value, so its quotes and backslashes are escaped once more:
  // `x\/y` is written as `x\\/y`. Unset optionals such as `groupId` leave no key behind, not even
  // a null.
  EXPECT_EQ(payloadText(p),
            R"({"forwardingRules":[],"groups":[],"hosts":[{"address":"10.0.0.1","config":"{\"a\":\"x\\/y\"}",)"
            R"("connType":"ssh","createdAt":"2025-01-01T00:00:00.000Z","id":"H1","label":"web","port":22,)"
            R"("sortOrder":0,"tags":[],"updatedAt":"2026-01-01T00:00:00.000Z","vaultId":"V1"}],"identities":[],)"
            R"("installId":"","keys":[],"knownHosts":[],"schemaVersion":1,"settings":{},"tombstones":[],)"
            R"("vaults":[{"color":"teal","createdAt":"2025-01-01T00:00:00.000Z","id":"V1","name":"Work",)"
            R"("sortOrder":1,"updatedAt":"2026-01-01T00:00:00.000Z"}]})");
}

// Empty lists must still be written, because the reader rejects a payload that lacks `hosts` or
// `tombstones`.
TEST(PayloadJson, EmptyVaultWritesEveryListAndEmptySettings) {
  EXPECT_EQ(payloadText(samples::emptyPayload()),
            R"({"forwardingRules":[],"groups":[],"hosts":[],"identities":[],"installId":"","keys":[],)"
            R"("knownHosts":[],"schemaVersion":1,"settings":{},"tombstones":[],"vaults":[]})");
}

TEST(PayloadJson, EveryRecordSurvivesWritingAndReading) {
  const VaultPayload p = richPayload();
  const auto text = payloadText(p);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("a/b")"), std::string::npos) << "slashes are written as they are";
  EXPECT_NE(text->find(R"(https:\\/\\/)"), std::string::npos) << "the config text keeps its own escapes";
  const auto back = decodePayloadText(*text);
  ASSERT_TRUE(back) << back.error().message();
  // Whole-payload equality is possible because no setting here is a real number; a whole real
  // would read back as an integer and compare unequal.
  EXPECT_EQ(*back, p);
  EXPECT_EQ(back->hosts[0].config, p.hosts[0].config);
  EXPECT_FALSE(back->forwardingRules[0].destPort);
}

TEST(PayloadJson, MissingOrNullGroupsReadAsEmptyAndAreWrittenBack) {
  // The first variant leaves the member out, the second sets it to null. Groups tolerate both,
  // whereas null `vaults` fail with `valueNotFound`.
  for (const char* groups : {"", R"(,"groups":null)"}) {
    const std::string text = std::string(R"({"schemaVersion":1,"installId":"x","vaults":[],"identities":[],)") +
                             R"("keys":[],"hosts":[],"forwardingRules":[],"knownHosts":[],"tombstones":[],)" +
                             R"("settings":{})" + groups + "}";
    const auto p = decodePayloadText(text);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_TRUE(p->groups.empty());
    EXPECT_NE(payloadText(*p)->find(R"("groups":[])"), std::string::npos);
  }
}

TEST(PayloadJson, NullOptionalMembersReadAsAbsentAndUnknownKeysAreSkipped) {
  auto j = nlohmann::ordered_json::parse(*payloadText(richPayload()));
  j["extra"] = {{"nested", 1}};
  j["identities"][0]["password"] = nullptr;
  j["identities"][0]["futureField"] = "ignored";
  j["hosts"][0].erase("config");
  // A port above 65535 still decodes: the reader checks the number's type and that it fits 64
  // bits, not the network range. The schema version below is likewise passed through as read.
  j["hosts"][0]["port"] = 70000;
  j["schemaVersion"] = 2;
  const auto p = decodePayload(j);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_FALSE(p->identities[0].password);
  EXPECT_FALSE(p->hosts[0].config);
  EXPECT_EQ(p->hosts[0].port, 70000);
  EXPECT_EQ(p->schemaVersion, 2);
  EXPECT_EQ(payloadText(*p)->find("\"password\""), std::string::npos);
}

// `change` breaks one thing in a good tree; a plain function pointer suffices because the lambdas
// capture nothing. `path` joins member names with dots and puts list positions in brackets, and is
// empty when the top level itself is wrong.
struct BadCase {
  const char* name;
  void (*change)(nlohmann::ordered_json&);
  Kind kind;
  const char* path;
};

// The kinds separate an absent key, a null where a value is required, a wrong JSON type, and a
// value of the right type that can't be represented, such as an unknown colour. Settings differ: a
// null, array or object there counts as `dataCorrupted`.
TEST(PayloadJson, MalformedMembersFailTheWholePayloadWithTheirPath) {
  const BadCase cases[] = {
      {"no settings", [](auto& j) { j.erase("settings"); }, Kind::keyNotFound, "settings"},
      {"no hosts", [](auto& j) { j.erase("hosts"); }, Kind::keyNotFound, "hosts"},
      {"no tombstones", [](auto& j) { j.erase("tombstones"); }, Kind::keyNotFound, "tombstones"},
      {"null vaults", [](auto& j) { j["vaults"] = nullptr; }, Kind::valueNotFound, "vaults"},
      {"version as text", [](auto& j) { j["schemaVersion"] = "1"; }, Kind::typeMismatch, "schemaVersion"},
      {"host without tags", [](auto& j) { j["hosts"][0].erase("tags"); }, Kind::keyNotFound, "hosts[0].tags"},
      {"fractional port", [](auto& j) { j["hosts"][0]["port"] = 22.5; }, Kind::typeMismatch, "hosts[0].port"},
      {"whole number as real", [](auto& j) { j["hosts"][0]["port"] = 22.0; }, Kind::typeMismatch,
       "hosts[0].port"},
      {"port beyond 64 bits", [](auto& j) { j["hosts"][0]["port"] = 18446744073709551615ULL; },
       Kind::dataCorrupted, "hosts[0].port"},
      {"enabled as number", [](auto& j) { j["forwardingRules"][0]["enabled"] = 1; }, Kind::typeMismatch,
       "forwardingRules[0].enabled"},
      {"unknown colour", [](auto& j) { j["vaults"][0]["color"] = "Purple"; }, Kind::dataCorrupted,
       "vaults[0].color"},
      {"colour as number", [](auto& j) { j["vaults"][0]["color"] = 3; }, Kind::typeMismatch, "vaults[0].color"},
      {"tag as number", [](auto& j) { j["hosts"][0]["tags"][1] = 5; }, Kind::typeMismatch, "hosts[0].tags[1]"},
      {"null setting", [](auto& j) { j["settings"]["x"] = nullptr; }, Kind::dataCorrupted, "settings.x"},
      {"array setting", [](auto& j) { j["settings"]["x"] = nlohmann::ordered_json::array(); }, Kind::dataCorrupted,
       "settings.x"},
      {"object setting", [](auto& j) { j["settings"]["x"] = nlohmann::ordered_json::object(); },
       Kind::dataCorrupted, "settings.x"},
      {"groups as object", [](auto& j) { j["groups"] = nlohmann::ordered_json::object(); }, Kind::typeMismatch,
       "groups"},
      {"top level array", [](auto& j) { j = nlohmann::ordered_json::array(); }, Kind::typeMismatch, ""},
  };
  const auto good = parsed(*payloadText(richPayload()));
  for (const auto& c : cases) {
    // Each case needs a fresh copy, or edits would pile up: once `hosts` is erased, later cases
    // would fail for that reason instead of their own.
    auto j = good;
    c.change(j);
    const auto p = decodePayload(j);
    ASSERT_FALSE(p) << c.name;
    EXPECT_EQ(p.error().kind, c.kind) << c.name;
    EXPECT_EQ(p.error().path, c.path) << c.name;
  }
}

TEST(PayloadJson, UnsupportedSettingIsNamedInTheMessage) {
  auto j = parsed(*payloadText(richPayload()));
  j["settings"]["bad"] = nullptr;
  const auto p = decodePayload(j);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "unsupported settings scalar at settings.bad");
}

// 9223372036854775807 is the largest signed 64-bit value and stays an integer; one more falls
// through to a real. A port that large is an error instead, as its field has no real form.
TEST(PayloadJson, ScalarsReadAsBoolThenIntegerThenRealThenText) {
  struct Case {
    const char* json;
    JSONScalar expected;
  };
  const Case cases[] = {
      {"true", JSONScalar::boolean(true)},
      {"7", JSONScalar::integer(7)},
      {"-7", JSONScalar::integer(-7)},
      {"2.5", JSONScalar::real(2.5)},
      {"\"7\"", JSONScalar::string("7")},
      {"9223372036854775807", JSONScalar::integer(9223372036854775807LL)},
      {"9223372036854775808", JSONScalar::real(9223372036854775808.0)},
  };
  for (const auto& c : cases) {
    const auto j = corvanthel::base::parseJson(c.json);
    ASSERT_TRUE(j) << c.json;
    const auto s = decodeScalar(*j);
    ASSERT_TRUE(s) << c.json;
    EXPECT_EQ(*s, c.expected) << c.json;
  }
  EXPECT_NE(JSONScalar::integer(1), JSONScalar::real(1.0));
  EXPECT_NE(JSONScalar::real(NAN), JSONScalar::real(NAN));
  EXPECT_NE(JSONScalar::string("true"), JSONScalar::boolean(true));
}

// JSON has no notation for infinity, so writing must fail as a whole rather than put out a
// substitute such as null, which the reader would refuse.
TEST(PayloadJson, NonFiniteSettingCannotBeWritten) {
  VaultPayload p = samples::emptyPayload();
  p.settings = {{"x", JSONScalar::real(INFINITY)}};
  EXPECT_FALSE(payloadText(p));
}

// Covers an object cut off before its closing brace and input with no bytes at all.
TEST(PayloadJson, TextThatIsNotJsonFails) {
  EXPECT_FALSE(decodePayloadText("{\"schemaVersion\":1"));
  EXPECT_FALSE(decodePayloadText(""));
}

}  // namespace
