// Which hosts' forwardings start and stop, as one table of cases.

#include "vault-store/ForwardingLifecycle.h"

#include <gtest/gtest.h>

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::vault_store;
namespace FL = corvanthel::vault_store::ForwardingLifecycle;

// Checks how rule records become signature texts, and how decide compares the signatures of an
// earlier call with the current rules to name the hosts to start and stop. The helper rule builds
// a local, by default enabled rule, so a case shows just the fields it changes. Signatures
// returned by one decide call are the previous state of the next, which is how the table gets its
// known state. A host whose signature changed stands in both sets, and that is how a restart is
// expressed.
ForwardingRuleRecord rule(const std::string& id, const std::string& host, bool enabled = true) {
  return {id, host, ForwardingType::local, "127.0.0.1", 8080, "10.0.0.5", 5432, enabled, "c", "u"};
}

TEST(ForwardingLifecycle, SignaturesHaveTheirFixedForm) {
  EXPECT_EQ(FL::ruleSignature(rule("r1", "A")), "r1:local:127.0.0.1:8080:10.0.0.5:5432");
  auto dynamic = rule("r2", "A");
  dynamic.type = ForwardingType::dynamic;
  dynamic.bindPort = 1080;
  dynamic.destAddr.reset();
  dynamic.destPort.reset();
  // An absent address is written as empty text and an absent port as 0, hence "1080::0". An empty
  // address with port 0 therefore gives the same signature.
  EXPECT_EQ(FL::ruleSignature(dynamic), "r2:dynamic:127.0.0.1:1080::0");
  auto zero = dynamic;
  zero.destAddr = "";
  zero.destPort = 0;
  EXPECT_EQ(FL::ruleSignature(zero), FL::ruleSignature(dynamic));
  // The rules go in as r2, r1 and come out with r1 first, so the order of the records cannot cause
  // a restart.
  EXPECT_EQ(FL::hostSignature({rule("r2", "A"), rule("r1", "A")}),
            "r1:local:127.0.0.1:8080:10.0.0.5:5432|r2:local:127.0.0.1:8080:10.0.0.5:5432");
}

TEST(ForwardingLifecycle, DecidesStartsAndStops) {
  const auto both = std::vector{rule("a1", "A"), rule("a2", "A"), rule("b1", "B")};
  const FL::Signatures known = FL::decide({}, both).signatures;
  auto changedPort = both;
  changedPort[2].bindPort = 9000;
  auto restamped = both;
  for (auto& r : restamped) r.updatedAt = "later";

  struct Case {
    const char* name;
    FL::Signatures previous;
    std::vector<ForwardingRuleRecord> rules;
    std::set<std::string> start;
    std::set<std::string> stop;
  };
  const Case cases[] = {
      {"first sight starts every host", {}, both, {"A", "B"}, {}},
      {"the same rules change nothing", known, both, {}, {}},
      {"order and time stamps do not count", known,
       {restamped[2], restamped[1], restamped[0]}, {}, {}},
      {"all rules of A disabled stops A", known,
       {rule("a1", "A", false), rule("a2", "A", false), rule("b1", "B")}, {}, {"A"}},
      {"one of A's rules disabled restarts A", known,
       {rule("a1", "A"), rule("a2", "A", false), rule("b1", "B")}, {"A"}, {"A"}},
      {"a changed rule restarts its host", known, changedPort, {"B"}, {"B"}},
      {"disabled rules never start", {}, {rule("c1", "C", false)}, {}, {}},
      {"a host without rules now stops", known, {rule("b1", "B")}, {}, {"A"}},
  };
  for (const Case& c : cases) {
    const auto outcome = FL::decide(c.previous, c.rules);
    EXPECT_EQ(outcome.decision, (FL::Decision{c.start, c.stop})) << c.name;
    // A host with nothing enabled must be missing from the signatures, not kept with an empty
    // text.
    for (const auto& [host, signature] : outcome.signatures) {
      EXPECT_FALSE(signature.empty()) << c.name << " " << host;
    }
  }
  EXPECT_EQ(FL::decide(known, {rule("b1", "B")}).signatures.count("A"), 0u);
}

}  // namespace
