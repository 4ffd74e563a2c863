/*
 * Checks how a session layout is turned into JSON and read back, by a strict decoder and by a
 * salvaging one. Strict decoding returns either a whole layout or an error, so one bad entry
 * rejects everything. Salvaging always returns a layout, with what could be read, a list of
 * skipped places and a flag for text that is not complete JSON. The tests compare values after a
 * round trip, run a table of accepted and rejected documents, and cut or damage text to see what
 * survives.
 */
#include "corvanthel/shell/SessionLayout.h"

#include <gtest/gtest.h>

namespace {

using namespace corvanthel::shell;

// Upper case on purpose: ids come back in upper case, so only this form compares equal after a
// round trip.
const char* kId = "0F8E1D2C-3B4A-4958-8A7B-6C5D4E3F2A1B";

TEST(SessionLayout, EmptySnapshotWritesSixEmptyListsAndNoActive) {
  const std::string text = encodeSessionLayout({});
  // The exact text fixes the order of the lists, and shows that an absent active tab is left out
  // rather than written as null.
  EXPECT_EQ(text, R"({"order":[],"pinned":[],"terminals":[],"sftps":[],"editors":[],"managers":[]})");
  const auto back = decodeSessionLayout(text);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->active);
  EXPECT_TRUE(back->order.empty() && back->managers.empty());
}

TEST(SessionLayout, FullSnapshotRoundTrips) {
  SessionLayout layout;
  layout.order = {std::string("t:") + kId, "m:keys"};
  layout.pinned = {"m:keys"};
  layout.active = "m:keys";
  // One terminal of each kind, so each branch of the union is encoded and decoded; the telnet one,
  // which carries both a host and a port, is compared in full below.
  layout.terminals = {{kId, "web", TermKindSSH{"H1"}},
                      {kId, "router", TermKindTelnet{"10.0.0.1", 2323}},
                      {kId, "shell", TermKindLocalShell{}}};
  // The bookmark holds 255, a byte that is not valid UTF-8 text, so it must survive as raw bytes.
  // The second entry covers a missing name and an unset pane.
  layout.sftps = {{kId, std::string("deploy"), PaneLocal{"/srv", std::vector<std::uint8_t>{1, 2, 255}},
                   PaneRemote{"H1", "/var/www"}},
                  {kId, std::nullopt, PaneUnset{}, PaneLocal{"/tmp", std::nullopt}}};
  layout.editors = {{kId, "nginx.conf", PaneRemote{"H1", "/etc/nginx/nginx.conf"}}};
  layout.managers = {{ManagerSnap::Kind::knownHosts}};
  const auto back = decodeSessionLayout(encodeSessionLayout(layout));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->order, layout.order);
  EXPECT_EQ(back->active, layout.active);
  ASSERT_EQ(back->terminals.size(), 3u);
  EXPECT_EQ(back->terminals[1].kind, layout.terminals[1].kind);
  EXPECT_EQ(back->sftps[0].left, layout.sftps[0].left);
  EXPECT_EQ(back->sftps[1].name, std::nullopt);
  EXPECT_EQ(back->editors[0].source, layout.editors[0].source);
  EXPECT_EQ(back->managers[0].kind, ManagerSnap::Kind::knownHosts);
}

TEST(SessionLayout, DecodingCases) {
  // The four lists that most cases leave empty; such a case adds its own order and terminals.
  // Member order in the JSON does not matter.
  const std::string lists = R"("pinned":[],"sftps":[],"editors":[],"managers":[])";
  // Wraps one kind in a document that is otherwise valid, so acceptance depends on the kind alone.
  auto withTerminal = [&](const std::string& kind) {
    return R"({"order":[],)" + lists + R"(,"terminals":[{"id":")" + kId +
           R"(","title":"t","kind":)" + kind + "}]}";
  };
  // An empty description means that the error's wording is not checked, only that decoding fails.
  struct Case {
    const char* name;
    std::string json;
    bool ok;
    std::string description;
  };
  // Reported when the number of known case names in a kind is not one: none for {} or serial, two
  // for ssh with telnet. An unknown member beside a known one is not counted, so ssh with note is
  // accepted.
  const std::string unionCount = "Invalid number of keys found, expected one.";
  // Unknown members are ignored and active may be null, but a missing list is an error. A port
  // must be a whole number that fits: 23.5 and the text "23" are refused, and so is
  // 9223372036854775808, which is 2 to the power 63, one past the signed 64-bit range.
  const Case cases[] = {
      {"null active", R"({"order":[],"active":null,"terminals":[],)" + lists + "}", true, ""},
      {"missing pinned", R"({"order":[],"terminals":[],"sftps":[],"editors":[],"managers":[]})", false, ""},
      {"extra members", R"({"x":1,"order":[],"terminals":[],)" + lists + "}", true, ""},
      {"localShell empty", withTerminal(R"({"localShell":{}})"), true, ""},
      {"localShell other members", withTerminal(R"({"localShell":{"a":1}})"), true, ""},
      {"localShell boolean", withTerminal(R"({"localShell":true})"), false, ""},
      {"no case", withTerminal("{}"), false, unionCount},
      {"unknown case", withTerminal(R"({"serial":{}})"), false, unionCount},
      {"two cases", withTerminal(R"({"ssh":{"hostId":"a"},"telnet":{"host":"h","port":1}})"), false, unionCount},
      {"case plus other", withTerminal(R"({"ssh":{"hostId":"a"},"note":1})"), true, ""},
      {"telnet without port", withTerminal(R"({"telnet":{"host":"h"}})"), false, ""},
      {"telnet port text", withTerminal(R"({"telnet":{"host":"h","port":"23"}})"), false, ""},
      {"telnet port fraction", withTerminal(R"({"telnet":{"host":"h","port":23.5}})"), false, ""},
      {"telnet port too big", withTerminal(R"({"telnet":{"host":"h","port":9223372036854775808}})"), false, ""},
      {"bad uuid", R"({"order":[],"terminals":[{"id":"nope","title":"t","kind":{"localShell":{}}}],)" + lists + "}", false, ""},
      {"manager kind", R"({"order":[],"pinned":[],"terminals":[],"sftps":[],"editors":[],"managers":[{"kind":"knownHosts"}]})", true, ""},
      {"bad manager kind", R"({"order":[],"pinned":[],"terminals":[],"sftps":[],"editors":[],"managers":[{"kind":"Keys"}]})", false, ""},
      {"bad bookmark", R"({"order":[],"pinned":[],"terminals":[],"editors":[],"managers":[],"sftps":[{"id":")" + std::string(kId) + R"(","left":{"local":{"path":"/","bookmark":"***"}},"right":{"unset":{}}}]})", false, ""},
  };
  for (const auto& c : cases) {
    const auto result = decodeSessionLayout(c.json);
    EXPECT_EQ(bool(result), c.ok) << c.name;
    if (!result && !c.description.empty()) {
      EXPECT_EQ(result.error().description, c.description) << c.name;
    }
  }
}

TEST(SessionLayout, UuidsAreReadInEitherCaseAndWrittenUpperCase) {
  SessionLayout layout;
  // The same id as kId in lower case.
  layout.terminals = {{"0f8e1d2c-3b4a-4958-8a7b-6c5d4e3f2a1b", "t", TermKindLocalShell{}}};
  const auto back = decodeSessionLayout(encodeSessionLayout(layout));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->terminals[0].id, kId);
}

TEST(SessionLayout, LocalPanesDifferByBookmark) {
  // No bookmark and a bookmark of zero bytes are different states and must not compare equal.
  const PaneSnap a = PaneLocal{"/x", std::nullopt};
  const PaneSnap b = PaneLocal{"/x", std::vector<std::uint8_t>{}};
  EXPECT_NE(a, b);
  // The only entry given is an sftp tab with this pane on both sides; a missing bookmark leaves
  // its key out instead of writing null.
  EXPECT_EQ(encodeSessionLayout({{}, {}, {}, {}, {{kId, std::nullopt, a, a}}, {}, {}})
                .find("bookmark"),
            std::string::npos);
}

// A file cut at any byte gives the entries that were whole before the cut, never one
// that was cut, and never fails outright.
TEST(SessionLayout, AFileCutAnywhereKeepsTheEntriesBeforeTheCut) {
  SessionLayout layout;
  layout.order = {std::string("t:") + kId, "m:keys"};
  layout.terminals = {{kId, "web", TermKindSSH{"H1"}},
                      {kId, "router", TermKindTelnet{"10.0.0.1", 2323}},
                      {kId, "shell", TermKindLocalShell{}}};
  layout.sftps = {{kId, std::string("deploy"), PaneLocal{"/srv", std::nullopt}, PaneRemote{"H1", "/var/www"}}};
  layout.managers = {{ManagerSnap::Kind::keys}};
  const std::string text = encodeSessionLayout(layout);
  std::size_t terminals = 0;
  // Runs from the empty text up to and including the full one, so the last pass also covers an
  // uncut file.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const SalvagedLayout salvaged = salvageSessionLayout(text.substr(0, cut));
    // The closing brace is the last byte, so each shorter prefix is incomplete JSON and only the
    // full text is readable.
    EXPECT_EQ(salvaged.unreadable, cut < text.size()) << cut;
    // A longer prefix may never give fewer terminals; the count climbs from 0 to 3 as the cut
    // passes the end of each entry.
    ASSERT_GE(salvaged.layout.terminals.size(), terminals) << cut;
    terminals = salvaged.layout.terminals.size();
    for (std::size_t i = 0; i < terminals; ++i) {
      EXPECT_EQ(salvaged.layout.terminals[i].title, layout.terminals[i].title) << cut;
      EXPECT_EQ(salvaged.layout.terminals[i].kind, layout.terminals[i].kind) << cut;
    }
    // Either the sftp entry is absent or its right pane is whole; a half-read pane would differ
    // here.
    for (const auto& sftp : salvaged.layout.sftps) EXPECT_EQ(sftp.right, layout.sftps[0].right) << cut;
  }
  // Holds the count from the last pass, the uncut text.
  EXPECT_EQ(terminals, 3u);
}

TEST(SessionLayout, SalvagingKeepsEachEntryThatReadsAndNamesTheOthers) {
  const std::string id = kId;
  // Well-formed JSON with a fault in nearly every list: a number in order, text in place of the
  // pinned list, an unknown terminal kind, an object for sftps, a manager kind in the wrong case,
  // and no editors at all.
  const std::string text =
      R"({"version":7,"order":["m:keys",3],"pinned":"m:keys","terminals":[)"
      R"({"id":")" + id + R"(","title":"a","kind":{"localShell":{}}},)"
      R"({"id":")" + id + R"(","title":"b","kind":{"serial":{}}}],)"
      R"("sftps":{},"managers":[{"kind":"keys"},{"kind":"Keys"}]})";
  const SalvagedLayout salvaged = salvageSessionLayout(text);
  EXPECT_FALSE(salvaged.unreadable);
  // An unfamiliar version is passed on to the caller and does not stop the reading.
  EXPECT_EQ(salvaged.newerVersion, 7);
  EXPECT_EQ(salvaged.layout.order, std::vector<std::string>{"m:keys"});
  EXPECT_TRUE(salvaged.layout.pinned.empty());
  ASSERT_EQ(salvaged.layout.terminals.size(), 1u);
  EXPECT_EQ(salvaged.layout.terminals[0].title, "a");
  EXPECT_EQ(salvaged.layout.managers.size(), 1u);
  std::vector<std::string> paths;
  for (const auto& error : salvaged.skipped) paths.push_back(error.path);
  // Paths give the list, the index from zero and the member that failed. The number dropped from
  // order, the bad pinned value and the absent editors are not listed.
  EXPECT_EQ(paths, (std::vector<std::string>{"terminals[1].kind", "sftps", "managers[1].kind"}));
  EXPECT_TRUE(salvaged.hasTabs());
}

}  // namespace
