// Saving the sheet against a real temporary vault: a new host of every kind, edits of
// the login and of the kind, the tunnels, a save that fails part way and a double press.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "corvanthel/host-editor/HostEditorModel.h"
#include "corvanthel/host-editor/HostSave.h"
#include "vault-core/S3SecretCodec.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::host_editor;
using corvanthel::vault_store::ForwardingRuleRecord;
using corvanthel::vault_store::HostRecord;
using corvanthel::vault_store::IdentityRecord;

// GoogleTest builds a new fixture for each test, so each one starts with a vault of its own that
// holds just the rows SetUp inserts. Counts of hosts, logins and rules therefore start at zero.
class HostSaveTest : public ::testing::Test {
 protected:
  // The vault row goes in before the group that names it. A failed assertion here keeps the test
  // body from running against a vault without its basic rows.
  void SetUp() override {
    ASSERT_TRUE(db().repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord("V1")));
    ASSERT_TRUE(db().repository<corvanthel::vault_store::KeyRecord>().insert(vaulttest::keyRecord("K1")));
    ASSERT_TRUE(
        db().repository<corvanthel::vault_store::HostGroupRecord>().insert(vaulttest::groupRecord("G1", "V1")));
  }

  corvanthel::vault_store::VaultDatabase& db() { return *vault.db; }

  template <class T>
  std::vector<T> all() {
    auto rows = db().repository<T>().all();
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<T>{};
  }
  std::optional<HostRecord> host(const std::string& id) {
    return *db().repository<HostRecord>().find(id);
  }
  // Takes the optional id as a host record holds it, so a host without a login gives nothing and
  // needs no check by the caller.
  std::optional<IdentityRecord> identity(const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    return *db().repository<IdentityRecord>().find(*id);
  }
  std::int64_t count(const std::string& table) {
    return vaulttest::queryInteger(db(), "SELECT count(*) FROM " + table);
  }

  // A sheet opened as the main window opens it, for a new host or a stored one.
  std::unique_ptr<HostEditorModel> open(std::optional<HostRecord> existing = std::nullopt,
                                        SaveFollowUp afterSave = {}) {
    // The values go by position. No existing host means a new one, and "G1" at the end is the
    // group that a new host is expected to be stored in.
    EditorInputs in{all<corvanthel::vault_store::VaultRecord>(),
                    all<HostRecord>(),
                    all<IdentityRecord>(),
                    all<corvanthel::vault_store::KeyRecord>(),
                    existing,
                    std::nullopt,
                    std::string("G1")};
    // The connection test is replaced by a function that returns an empty result, so no test here
    // reaches the network.
    auto model = std::make_unique<HostEditorModel>(
        vault.db, std::move(in), [](const HostTestInput&) { return HostTestResult{}; },
        std::move(afterSave));
    // The spy must exist before loadLists so that it can't miss the signal. Waiting matters
    // because Save stays off until the lists are in; without it, a save right after open() would
    // be ignored.
    QSignalSpy loaded(model.get(), &HostEditorModel::listsLoaded);
    model->loadLists();
    EXPECT_TRUE(loaded.wait(10000));
    return model;
  }

  // Presses Save and waits for the outcome; the host as written, or nothing on failure.
  std::optional<HostRecord> save(HostEditorModel& model) {
    QSignalSpy saved(&model, &HostEditorModel::saved);
    QSignalSpy changed(&model, &HostEditorModel::changed);
    model.save();
    // The model marks itself as saving inside save(), so if it is not saving straight after the
    // call, the press was refused and there is no outcome to wait for.
    if (!model.saving()) return std::nullopt;
    // A change signal doesn't by itself mean the save has ended, so the state is checked again
    // after each one. The wait also runs the event loop, through which the worker's reply arrives;
    // ten seconds without a signal counts as failure.
    while (model.saving()) {
      if (!changed.wait(10000)) return std::nullopt;
    }
    // No saved signal by the time saving ends means the write failed, and the reason is then in
    // saveError().
    if (saved.isEmpty()) return std::nullopt;
    return saved.takeFirst().at(0).value<HostRecord>();
  }

  // The caller's changes run after the common values, so a test can override them: the S3 rows
  // replace the user name, and one of them empties the address.
  std::optional<HostRecord> saveNew(const std::function<void(HostEditorState&)>& fill) {
    auto model = open();
    model->edit([&](HostEditorState& s) {
      s.label = "web";
      s.address = "10.0.0.9";
      s.username = "root";
      fill(s);
    });
    return save(*model);
  }

  vaulttest::OpenVault vault;
};

// Goes through the same change of kind as the sheet, so method and port follow. Setting connType
// alone would leave an S3 host with a password method and port 22.
void kind(HostEditorState& s, ConnType k) { onConnTypeChange(s, k); }

TEST(HostSaveLogin, InlineLoginLabelIsUserAtAddress) {
  // The label is never left empty: with neither user nor address it is "login". An empty user with
  // an address keeps the "@", which shows that the name is missing.
  struct Case {
    const char* username;
    const char* address;
    const char* label;
  } cases[] = {{"root", "10.0.0.1", "root@10.0.0.1"},
               {"root", "", "root"},
               {"", "10.0.0.1", "@10.0.0.1"},
               {"", "", "login"}};
  for (const auto& c : cases) {
    HostEditorState s;
    s.username = c.username;
    s.address = c.address;
    EXPECT_EQ(inlineIdentity(s)->label, c.label) << c.username << "|" << c.address;
  }
  // "Ask each time" has nothing to store, so no login record is built. This is what lets the save
  // drop the host's login.
  HostEditorState prompt;
  prompt.method = AuthMethod::prompt;
  EXPECT_FALSE(inlineIdentity(prompt));
}

TEST_F(HostSaveTest, NewHostOfEachKindWritesItsHostAndLogin) {
  // Must outlive the loop below, since the profile row picks this folder when its fill runs.
  testsupport::TempDir awsFolder;
  const std::string folder = awsFolder.path().string();
  struct Case {
    const char* name;
    std::function<void(HostEditorState&)> fill;
    std::optional<AuthMethod> loginMethod;  // nothing: the host has no login
    // Gets the host and the login as read back from the database, not as the model reported them,
    // so the checks cover what was really written.
    std::function<void(const HostRecord&, const std::optional<IdentityRecord>&)> check;
  } cases[] = {
      {"ssh password", [](HostEditorState& s) { s.password = "pw"; }, AuthMethod::password,
       [](const HostRecord& h, const std::optional<IdentityRecord>& i) {
         EXPECT_EQ(i->label, "root@10.0.0.9");
         EXPECT_EQ(i->password, "pw");
         EXPECT_FALSE(i->keyId);
         EXPECT_EQ(h.port, 22);
         EXPECT_EQ(h.config, "{}");
       }},
      {"ssh stored key",
       [](HostEditorState& s) {
         s.method = AuthMethod::key;
         s.authKeyID = "K1";
       },
       AuthMethod::key,
       [](const HostRecord&, const std::optional<IdentityRecord>& i) {
         EXPECT_EQ(i->keyId, "K1");
         EXPECT_FALSE(i->password);
       }},
      {"ssh ask each time", [](HostEditorState& s) { s.method = AuthMethod::prompt; }, std::nullopt,
       [](const HostRecord&, const std::optional<IdentityRecord>&) {}},
      {"telnet",
       [](HostEditorState& s) {
         kind(s, ConnType::telnet);
         // Changing the kind has already put 23 in the field; the port typed afterwards is the one
         // written. The user name from saveNew is dropped, because a telnet host gets no login.
         s.port = "2323";
       },
       std::nullopt,
       [](const HostRecord& h, const std::optional<IdentityRecord>&) { EXPECT_EQ(h.port, 2323); }},
      {"local shell",
       [](HostEditorState& s) {
         kind(s, ConnType::localshell);
         s.port = "99";
       },
       std::nullopt,
       [](const HostRecord& h, const std::optional<IdentityRecord>&) {
         EXPECT_EQ(h.address, "");
         EXPECT_EQ(h.port, 22);
       }},
      {"ftp",
       [](HostEditorState& s) {
         kind(s, ConnType::ftp);
         s.port = "21";
         s.password = "x";
       },
       AuthMethod::password,
       [](const HostRecord& h, const std::optional<IdentityRecord>& i) {
         EXPECT_EQ(h.config, "{}");
         EXPECT_EQ(i->password, "x");
       }},
      {"ftps", [](HostEditorState& s) { kind(s, ConnType::ftps); }, AuthMethod::password,
       [](const HostRecord& h, const std::optional<IdentityRecord>&) {
         EXPECT_EQ(h.connType, ConnType::ftps);
       }},
      {"s3 static keys",
       [](HostEditorState& s) {
         kind(s, ConnType::s3);
         s.address = "";
         s.username = "AKIA1";
         s.s3Secret = "sk";
         s.s3Region = "eu-west-1";
         // Left in the form as if typed under another credential kind. Only the settings of the
         // chosen kind may reach the config, so the stored profile name must be empty.
         s.s3ProfileName = "ignored";
       },
       AuthMethod::s3Key,
       [](const HostRecord& h, const std::optional<IdentityRecord>& i) {
         EXPECT_EQ(i->secret, "sk");
         EXPECT_EQ(i->label, "AKIA1");
         auto config = corvanthel::vault_core::RemoteConfigCodec::decode<S3Config>(h.config);
         // Leaves only this lambda, which is enough to protect the reads of config below; the loop
         // goes on with the next row.
         ASSERT_TRUE(config);
         EXPECT_EQ(config->region, "eu-west-1");
         EXPECT_EQ(config->credentialKind, S3CredentialKind::staticKeys);
         EXPECT_FALSE(config->awsFolderBookmark);
         EXPECT_EQ(config->profileName, "");
       }},
      {"s3 session token",
       [](HostEditorState& s) {
         kind(s, ConnType::s3);
         s.username = "ASIA1";
         s.s3Secret = "sk";
         s.s3SessionToken = "tok";
         s.s3CredKind = S3CredentialKind::sessionToken;
       },
       AuthMethod::s3Key,
       [](const HostRecord&, const std::optional<IdentityRecord>& i) {
         // The secret column holds the encoded pair, which must decode to the same two values that
         // were typed in two fields.
         auto pair = corvanthel::vault_core::S3SecretCodec::decode(i->secret.value_or(""));
         ASSERT_TRUE(pair);
         EXPECT_EQ(pair->secretKey, "sk");
         EXPECT_EQ(pair->sessionToken, "tok");
       }},
      {"s3 profile folder",
       [&](HostEditorState& s) {
         kind(s, ConnType::s3);
         s.s3CredKind = S3CredentialKind::profile;
         chooseAwsFolder(s, folder);
         s.s3ProfileName = "work";
       },
       AuthMethod::s3Key,
       [&](const HostRecord& h, const std::optional<IdentityRecord>& i) {
         // A profile login still gets its identity row, but with no secret: the credentials stay
         // in the chosen folder, and the host's config holds the folder's path and the profile
         // name.
         EXPECT_FALSE(i->secret);
         auto config = corvanthel::vault_core::RemoteConfigCodec::decode<S3Config>(h.config);
         ASSERT_TRUE(config && config->awsFolderBookmark);
         EXPECT_EQ(
             std::string(config->awsFolderBookmark->begin(), config->awsFolderBookmark->end()),
             folder);
         EXPECT_EQ(config->profileName, "work");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one vault and their hosts pile up, so logins are counted against the number
    // before this save and not against a fixed one.
    const auto identitiesBefore = count("identity");
    auto written = saveNew(c.fill);
    ASSERT_TRUE(written);
    auto stored = host(written->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->label, "web");
    EXPECT_EQ(stored->groupId, "G1");
    EXPECT_FALSE(stored->createdAt.empty());
    auto login = identity(stored->identityId);
    if (c.loginMethod) {
      // Stops the test before the row's check, which reads through the login without testing it.
      // The rows that expect no login don't touch it in their checks.
      ASSERT_TRUE(login);
      EXPECT_EQ(login->authMethod, *c.loginMethod);
      EXPECT_FALSE(login->tokenMeta);
      EXPECT_EQ(count("identity"), identitiesBefore + 1);
    } else {
      EXPECT_FALSE(stored->identityId);
      EXPECT_EQ(count("identity"), identitiesBefore);
    }
    c.check(*stored, login);
  }
}

TEST_F(HostSaveTest, EditingAHostOwnedLoginRewritesItInPlace) {
  auto first = saveNew([](HostEditorState& s) { s.password = "one"; });
  ASSERT_TRUE(first);
  const auto before = identity(first->identityId);
  // Without this step the second save could carry the same time as the first, and the check that
  // updatedAt has changed would prove nothing.
  vault.clock.advance(std::chrono::seconds(5));

  auto model = open(host(first->id));
  EXPECT_EQ(model->state().hostOwnedIdentityID, first->identityId);
  model->edit([](HostEditorState& s) {
    s.password = "two";
    s.address = "10.0.0.10";
  });
  ASSERT_TRUE(save(*model));
  // The lookup uses the first save's id, so finding "two" there proves the record was rewritten
  // and not replaced. The label is built again from the new address, while createdAt must survive.
  const auto after = identity(first->identityId);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->password, "two");
  EXPECT_EQ(after->label, "root@10.0.0.10");
  EXPECT_EQ(after->createdAt, before->createdAt);
  EXPECT_NE(after->updatedAt, before->updatedAt);
  EXPECT_EQ(count("identity"), 1);

  // "Ask each time" removes the host's own login and leaves a tombstone for it.
  auto again = open(host(first->id));
  // The login belongs to this host alone, so the save deletes it instead of leaving a secret that
  // no host uses. Compare the next test, where a switch to a saved login keeps the old one.
  again->setMethod(AuthMethod::prompt);
  ASSERT_TRUE(save(*again));
  EXPECT_FALSE(host(first->id)->identityId);
  EXPECT_EQ(count("identity"), 0);
  EXPECT_EQ(vaulttest::queryInteger(db(), "SELECT count(*) FROM tombstone WHERE entity='identity'"),
            1);
}

TEST_F(HostSaveTest, SwitchingToASharedLoginAndBackKeepsEveryLogin) {
  auto shared = vaulttest::identityRecord("S");
  shared.authMethod = AuthMethod::password;
  shared.password = "shared";
  // The shared login goes in before host B, which refers to it. B matters later: once the edited
  // host uses S as well, S has two users and can't be owned by either.
  ASSERT_TRUE(db().repository<IdentityRecord>().insert(shared));
  auto other = vaulttest::hostRecord("B", "V1");
  other.identityId = "S";
  ASSERT_TRUE(db().repository<HostRecord>().insert(other));
  auto a = saveNew([](HostEditorState& s) { s.password = "own"; });
  ASSERT_TRUE(a);
  const auto owned = a->identityId;

  auto toShared = open(host(a->id));
  toShared->setAuthMode(AuthMode::saved);
  toShared->edit([](HostEditorState& s) { s.identityID = "S"; });
  ASSERT_TRUE(save(*toShared));
  EXPECT_EQ(host(a->id)->identityId, "S");
  EXPECT_TRUE(identity(owned));  // the former login stays, used by no host

  // Used by two hosts now, the login opens as a saved one; a login typed here is new.
  auto back = open(host(a->id));
  EXPECT_EQ(back->state().authMode, AuthMode::saved);
  EXPECT_FALSE(back->state().hostOwnedIdentityID);
  // The sheet holds no login of its own now, so saving has to create one under a new id. Writing
  // to S instead would change the password of host B.
  back->setAuthMode(AuthMode::inline_);
  back->edit([](HostEditorState& s) {
    s.username = "back";
    s.password = "typed";
  });
  ASSERT_TRUE(save(*back));
  const auto now = host(a->id)->identityId;
  ASSERT_TRUE(now);
  EXPECT_NE(*now, "S");
  EXPECT_NE(now, owned);
  EXPECT_EQ(identity(now)->password, "typed");
  EXPECT_EQ(identity(std::string("S"))->password, "shared");
  // The three are S, the login made with the host, which no host uses any more, and the one just
  // typed. The new login must not take over the id of the unused one.
  EXPECT_EQ(count("identity"), 3);
}

TEST_F(HostSaveTest, RulesFollowTheListAndLeaveWithTheSSHKind) {
  auto jump = vaulttest::hostRecord("J", "V1");
  ASSERT_TRUE(db().repository<HostRecord>().insert(jump));
  auto model = open();
  model->edit([](HostEditorState& s) {
    s.label = "db";
    s.address = "10.0.0.2";
    s.jumpHostID = "J";
    // Each newRule has its own id, so the three upserts add three entries, bound to ports 9000,
    // 9001 and 9002.
    for (int i = 0; i < 3; ++i) {
      auto rule = newRule(s);
      rule.bindPort = 9000 + i;
      rule.destAddr = "127.0.0.1";
      rule.destPort = 5432;
      upsertRule(s, rule);
    }
  });
  auto written = save(*model);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->jumpHostId, "J");
  EXPECT_EQ(count("forwarding_rule"), 3);

  // One removed, one added, the others written again.
  vault.clock.advance(std::chrono::seconds(1));
  auto edit = open(host(written->id));
  ASSERT_EQ(edit->state().rules.size(), 3u);
  const auto removed = edit->state().rules[0].id;
  // Copied before the edit, to compare its times afterwards. This rule is not touched in the
  // sheet, yet its updatedAt must move, because a save writes every rule in the list again and
  // keeps createdAt.
  const auto kept = edit->state().rules[1];
  edit->edit([&](HostEditorState& s) {
    deleteRule(s, removed);
    upsertRule(s, newRule(s));
  });
  ASSERT_TRUE(save(*edit));
  // Three less the removed one plus the new one is three again, so the count alone could hide a
  // missed deletion. The tombstones counted further down show it.
  EXPECT_EQ(count("forwarding_rule"), 3);
  auto keptNow = *db().repository<ForwardingRuleRecord>().find(kept.id);
  ASSERT_TRUE(keptNow);
  EXPECT_EQ(keptNow->createdAt, kept.createdAt);
  EXPECT_NE(keptNow->updatedAt, kept.updatedAt);

  // Telnet keeps no rules and no jump host: every rule goes, each with its tombstone.
  auto telnet = open(host(written->id));
  telnet->changeKind(ConnType::telnet);
  ASSERT_TRUE(save(*telnet));
  EXPECT_EQ(count("forwarding_rule"), 0);
  // One tombstone comes from the rule removed in the edit above and three from the rules the host
  // still had when it became telnet.
  EXPECT_EQ(vaulttest::queryInteger(
                db(), "SELECT count(*) FROM tombstone WHERE entity='forwarding_rule'"),
            4);
  EXPECT_FALSE(host(written->id)->jumpHostId);
}

// The save writes the form's rule list in place of the stored one, so Save stays off
// until the host's rules are in the form; a press before that writes nothing, and a read
// that fails keeps it off and says why.
TEST_F(HostSaveTest, SaveStaysOffUntilTheHostsRulesAreRead) {
  ASSERT_TRUE(db().repository<HostRecord>().insert(vaulttest::hostRecord("H1", "V1")));
  ASSERT_TRUE(db().repository<ForwardingRuleRecord>().insert(vaulttest::ruleRecord("R1", "H1")));
  ASSERT_TRUE(db().repository<ForwardingRuleRecord>().insert(vaulttest::ruleRecord("R2", "H1")));
  struct Case {
    const char* name;
    const char* breakRules;  // SQL that makes the rules unreadable, or none
    bool savable;
  } cases[] = {{"rules read", nullptr, true}, {"rules unreadable", "type = 'bogus'", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.breakRules) {
      // Only R2 is made unreadable. One bad row must fail the whole read: a form holding R1 alone
      // would look complete, and saving it would delete R2.
      vaulttest::execute(
          db(), std::string("UPDATE forwarding_rule SET ") + c.breakRules + " WHERE id = 'R2'");
    }
    // Built by hand because open() waits for the lists, and this test has to act before they
    // arrive.
    EditorInputs in{all<corvanthel::vault_store::VaultRecord>(),
                    all<HostRecord>(),
                    {},
                    {},
                    host("H1"),
                    std::nullopt,
                    std::nullopt};
    HostEditorModel model(vault.db, std::move(in),
                          [](const HostTestInput&) { return HostTestResult{}; });
    const std::string before = host("H1")->label;
    // Differs from row to row, so in the second row the label left by the first save can't be
    // mistaken for the one typed now.
    const std::string typed = std::string("renamed: ") + c.name;
    QSignalSpy loaded(&model, &HostEditorModel::listsLoaded);
    model.loadLists();
    // Typed, and a rule added, before the lists are in.
    model.edit([&](HostEditorState& s) {
      s.label = typed;
      upsertRule(s, newRule(s));
    });
    // The form is otherwise complete, so the missing lists are what keeps Save off. The press is
    // dropped and not kept for later: saving() stays false.
    EXPECT_FALSE(model.saveEnabled());
    model.save();  // pressed before the lists are in
    EXPECT_FALSE(model.saving());
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(model.saveEnabled(), c.savable);
    if (c.savable) {
      EXPECT_FALSE(model.saveError());
      // The loaded rules are merged with the one added early: R1 and R2 plus one make three.
      // Replacing the form's list would lose the user's rule, and keeping it as it was would make
      // the save delete the stored two.
      EXPECT_EQ(model.state().rules.size(), 3u) << "the stored rules and the added one";
      ASSERT_TRUE(save(model));
      EXPECT_EQ(host("H1")->label, typed);
      // Takes the added rule out again, so the next row starts from R1 and R2 and the count at the
      // end fits both rows. Plain SQL writes no tombstone, which the last check relies on.
      vaulttest::execute(db(), "DELETE FROM forwarding_rule WHERE id NOT IN ('R1', 'R2')");
    } else {
      ASSERT_TRUE(model.saveError());
      // Finding the text at position 0 means the message starts with it; what follows is the
      // reason for the failure.
      EXPECT_EQ(model.saveError()->rfind("Couldn't read the forwarding rules: ", 0), 0u)
          << *model.saveError();
      EXPECT_EQ(host("H1")->label, before);
    }
    EXPECT_EQ(count("forwarding_rule"), 2);
    EXPECT_EQ(vaulttest::queryInteger(db(), "SELECT count(*) FROM tombstone"), 0)
        << "no stored rule was deleted";
  }
}

TEST_F(HostSaveTest, ASaveThatFailsPartWayWritesNothingAndSaysWhat) {
  struct Case {
    const char* name;
    // A trigger makes SQLite refuse one particular insert, which stops the save at a known step.
    // The second one lets the host through and fails at its rule, so the counts of zero show that
    // rows already written are taken back.
    const char* trigger;
    const char* message;
  } cases[] = {
      {"host refused",
       "CREATE TRIGGER refuse BEFORE INSERT ON host BEGIN SELECT RAISE(ABORT, 'no hosts'); END",
       "Couldn't save the host: "},
      {"rule refused",
       "CREATE TRIGGER refuse BEFORE INSERT ON forwarding_rule BEGIN SELECT RAISE(ABORT, 'no "
       "rules'); END",
       "Couldn't save the forwarding rules: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vaulttest::execute(db(), c.trigger);
    auto model = open();
    model->edit([](HostEditorState& s) {
      s.label = "web";
      s.address = "10.0.0.9";
      s.password = "pw";
      // Without a rule in the list nothing would be inserted into forwarding_rule and the second
      // trigger would not fire.
      upsertRule(s, newRule(s));
    });
    QSignalSpy saved(model.get(), &HostEditorModel::saved);
    EXPECT_FALSE(save(*model));
    EXPECT_TRUE(saved.isEmpty());
    ASSERT_TRUE(model->saveError());
    EXPECT_EQ(model->saveError()->rfind(c.message, 0), 0u) << *model->saveError();
    EXPECT_EQ(count("host"), 0);
    EXPECT_EQ(count("identity"), 0);
    EXPECT_EQ(count("forwarding_rule"), 0);
    // The sheet keeps what was typed, and Save can be pressed again.
    EXPECT_EQ(model->state().label, "web");
    EXPECT_TRUE(model->saveEnabled());
    // With the obstacle gone, the same sheet must save without being opened again. One host in the
    // end, and no error text left over, shows that the failed attempt left nothing behind.
    vaulttest::execute(db(), "DROP TRIGGER refuse");
    EXPECT_TRUE(save(*model));
    EXPECT_FALSE(model->saveError());
    EXPECT_EQ(count("host"), 1);
    // Clears the vault for the next row, whose counts expect zero. The order removes a row before
    // the one it refers to: rules before their host, the host before its login.
    vaulttest::execute(db(), "DELETE FROM forwarding_rule; DELETE FROM host; DELETE FROM identity");
  }
}

// What follows a save (the window's reload, and with it the forwardings' reconcile)
// comes once per saved host, also when the sheet was cancelled while its save ran; a
// save that fails is followed by nothing.
TEST_F(HostSaveTest, EverySavedHostIsFollowedUpOnceWhateverBecameOfTheSheet) {
  // Collects follow-ups, which arrive on the save's worker thread while the test waits on its own,
  // so the list is guarded by the mutex. The callback keeps a pointer to this object, so it is
  // declared ahead of the models and outlives them.
  struct FollowUps {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<HostRecord> hosts;
    SaveFollowUp callback() {
      return [this](const HostRecord& host) {
        {
          // The lock is released before the notification, so the woken test thread doesn't run
          // straight into a mutex that is still held.
          std::lock_guard lock(mutex);
          hosts.push_back(host);
        }
        arrived.notify_all();
      };
    }
    bool waitFor(std::size_t count) {
      std::unique_lock lock(mutex);
      // The condition is tested before sleeping, so a follow-up that came before the wait began is
      // not missed.
      return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return hosts.size() >= count; });
    }
  } followUps;
  auto fill = [](const std::string& label) {
    // The label is captured by value because the returned function is used after the parameter it
    // came from is gone.
    return [label](HostEditorState& s) {
      s.label = label;
      s.address = "10.0.0.9";
      s.username = "root";
    };
  };

  // Cancelled at once: the sheet and its model are gone before the write ends.
  auto cancelled = open(std::nullopt, followUps.callback());
  cancelled->edit(fill("cancelled"));
  const std::string cancelledID = cancelled->state().recordID;
  cancelled->save();
  // Makes sure a write is under way; otherwise destroying the model would only test a save that
  // had not begun. The id is copied beforehand because the model's state goes with it.
  ASSERT_TRUE(cancelled->saving());
  cancelled.reset();
  // This wait runs no event loop and the model is gone, so the follow-up must come from the worker
  // itself and can't depend on a signal. It comes after the write, so the host can be read at
  // once.
  ASSERT_TRUE(followUps.waitFor(1));
  EXPECT_EQ(followUps.hosts[0].id, cancelledID);
  ASSERT_TRUE(host(cancelledID));
  EXPECT_EQ(host(cancelledID)->label, "cancelled");

  // Left open: followed up once, as well as closed by its own signal.
  auto kept = open(std::nullopt, followUps.callback());
  kept->edit(fill("kept"));
  ASSERT_TRUE(save(*kept));
  ASSERT_TRUE(followUps.waitFor(2));
  EXPECT_EQ(followUps.hosts[1].id, kept->state().recordID);

  // A save the vault refuses writes nothing, so nothing follows.
  vaulttest::execute(db(), "CREATE TRIGGER refuse BEFORE INSERT ON host BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END");
  auto refused = open(std::nullopt, followUps.callback());
  refused->edit(fill("refused"));
  EXPECT_FALSE(save(*refused));
  ASSERT_TRUE(refused->saveError());
  // The follow-up would have come on the worker before the reply.
  std::lock_guard lock(followUps.mutex);
  // Two in all, one for the cancelled sheet and one for the kept one. The exact number also rules
  // out a second follow-up for either of them, which waitFor would let through.
  EXPECT_EQ(followUps.hosts.size(), 2u);
}

TEST_F(HostSaveTest, PressingSaveTwiceMakesOneHost) {
  auto model = open();
  model->edit([](HostEditorState& s) {
    s.label = "web";
    s.address = "10.0.0.9";
  });
  QSignalSpy saved(model.get(), &HostEditorModel::saved);
  model->save();
  // Pressed while the first save is still running. It must be ignored, not queued, or the same
  // form would be written twice.
  model->save();
  EXPECT_FALSE(model->saveEnabled());
  ASSERT_TRUE(saved.wait(10000));
  model->save();  // after success too: the sheet is closing
  // Runs the event loop a little longer, so that a second save, had one been started, would have
  // time to report and show up in the counts below.
  QTest::qWait(50);
  EXPECT_EQ(saved.size(), 1);
  EXPECT_EQ(count("host"), 1);
  EXPECT_EQ(count("identity"), 1);
}

}  // namespace
