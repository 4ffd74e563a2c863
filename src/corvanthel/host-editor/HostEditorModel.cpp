/*
 * Keeps the form state and changes it through small setters that end in changed(), the signal a
 * widget redraws on. The slow work, which is the list read, the save and the connection test, goes
 * to the global thread pool with its own copies, and the replies come back through one channel
 * that the destructor closes. A save needs a successful loadLists() first, because the rules in
 * the form replace the stored ones. The flags saving_, savedOnce_ and testing_ keep a second press
 * from starting the same work twice.
 */
#include "corvanthel/host-editor/HostEditorModel.h"

#include "corvanthel/host-editor/HostSave.h"

namespace corvanthel::host_editor {

using vault_store::ForwardingRuleRecord;
using vault_store::IdentityRecord;
using vault_store::KeyRecord;

namespace {

template <class T>
using Rows = base::Result<std::vector<T>, vault_store::StoreError>;

// What one background read brings back. Each list succeeds or fails by itself, so a failed key
// read still lets the identities and the rules through.
struct LoadedLists {
  Rows<KeyRecord> keys;
  Rows<IdentityRecord> identities;
  // Unset means the read failed; a set but empty vector means this host has no rules.
  std::optional<std::vector<ForwardingRuleRecord>> rules;
  std::string rulesError;  // why the rules could not be read
};

}  // namespace

// state_ is built from the member inputs_, not from the parameter already moved from, so inputs_
// must stay declared before state_.
HostEditorModel::HostEditorModel(std::shared_ptr<vault_store::VaultDatabase> db, EditorInputs inputs,
                                 TestConnection testConnection, SaveFollowUp afterSave,
                                 QObject* parent)
    : QObject(parent),
      db_(std::move(db)),
      inputs_(std::move(inputs)),
      testConnection_(std::move(testConnection)),
      afterSave_(std::move(afterSave)),
      state_(initialState(inputs_)),
      channel_(std::make_shared<corvanthel::shell::ReplyChannel>(this)) {}

// Workers hold their own references to what they use, so a sheet closed during a test
// or a save does not wait for it; their late replies are dropped.
HostEditorModel::~HostEditorModel() { channel_->close(); }

void HostEditorModel::edit(const std::function<void(HostEditorState&)>& change) {
  change(state_);
  emit changed();
}

void HostEditorModel::changeKind(vault_core::ConnType kind) {
  // Choosing the kind already shown must change nothing: onConnTypeChange() would put the default
  // port back into a field the user has just emptied.
  if (kind == state_.connType) return;
  onConnTypeChange(state_, kind);
  emit changed();
}

void HostEditorModel::setMethod(vault_core::AuthMethod method) {
  state_.method = method;
  // Switching to the key method without a valid choice takes the first key in the list.
  ensureKeySelection(state_);
  emit changed();
}

void HostEditorModel::setAuthMode(AuthMode mode) {
  state_.authMode = mode;
  emit changed();
}

void HostEditorModel::adoptKey(const KeyRecord& key) {
  adoptSavedKey(state_, key);
  emit changed();
}

void HostEditorModel::loadLists() {
  // Copied here so that the worker never reads state_, which may change while it runs.
  const std::string hostId = state_.recordID;
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), channel_,
      [db = db_, hostId] {
        LoadedLists lists{
            vault_store::readAll<KeyRecord>(*db), vault_store::readAll<IdentityRecord>(*db), {}, {}};
        auto rules = vault_store::readAll<ForwardingRuleRecord>(*db);
        if (rules) {
          // The read returns the rules of every host; the others go here, before the list reaches
          // the form.
          std::erase_if(*rules, [&](const auto& r) { return r.hostId != hostId; });
          lists.rules = std::move(*rules);
        } else {
          lists.rulesError = rules.error().message();
        }
        return lists;
      },
      [this](LoadedLists lists) {
        // A list that could not be read leaves the one the form already has.
        if (lists.keys) state_.keys = std::move(*lists.keys);
        if (lists.identities) state_.identities = std::move(*lists.identities);
        if (lists.rules) {
          if (!listsRead_) {
            // Rules added in the form before the read stay, after the stored ones.
            for (auto& added : state_.rules) lists.rules->push_back(std::move(added));
            saveError_.reset();  // a failed earlier read's message
          }
          state_.rules = std::move(*lists.rules);
          // From here on a save is possible, and a later reload that fails neither takes that back
          // nor shows a message.
          listsRead_ = true;
        } else if (!listsRead_) {
          // Saving without the stored rules would erase them: Save stays off and says why.
          saveError_ = "Couldn't read the forwarding rules: " + lists.rulesError;
        }
        // The new list may lack the chosen key, so the choice is checked again before the redraw.
        ensureKeySelection(state_);
        emit changed();
        emit listsLoaded();
      });
}

void HostEditorModel::save() {
  if (!saveEnabled()) return;
  saving_ = true;
  saveError_.reset();
  emit changed();
  // Made from the state at this press; the worker gets only the plan, so typing during the write
  // does not reach it.
  auto plan = planSave(state_, inputs_.existing, inputs_.preferredGroupID);
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), channel_,
      [db = db_, plan = std::move(plan), afterSave = afterSave_] {
        auto saved = saveHost(*db, plan);
        // Here rather than in the reply below, which a sheet cancelled meanwhile drops.
        if (saved && afterSave) afterSave(*saved);
        return saved;
      },
      [this](base::Result<vault_store::HostRecord, SaveError> result) {
        // Cleared on both outcomes: after a failure the button comes back for another try, after a
        // success savedOnce_ keeps it off.
        saving_ = false;
        if (!result) {
          saveError_ = result.error().message();
          emit changed();
          return;
        }
        savedOnce_ = true;
        emit changed();
        emit saved(*result);
      });
}

void HostEditorModel::runTest() {
  if (testing_) return;
  // A form that gives no test input returns before the reset below, so the previous result stays
  // on show.
  auto input = makeTestInput(state_);
  if (!input) return;
  testing_ = true;
  testResult_.reset();
  emit changed();
  corvanthel::shell::runInBackground(
      *QThreadPool::globalInstance(), channel_,
      [test = testConnection_, input = std::move(*input)] { return test(input); },
      [this](HostTestResult result) {
        testResult_ = std::move(result);
        testing_ = false;
        emit changed();
        emit testFinished();
      });
}

}  // namespace corvanthel::host_editor
