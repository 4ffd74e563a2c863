#pragma once
// The host sheet's model: the form state, the list reload when the sheet appears, the
// save on a worker (one at a time; a failure keeps the sheet open with its message) and
// the connection test. A widget draws it and forwards input; tests drive it directly.

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corvanthel/host-editor/HostEditorState.h"
#include "corvanthel/host-editor/HostTest.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::host_editor {

// Runs one test; called on a worker, may block.
using TestConnection = std::function<HostTestResult(const HostTestInput&)>;
// What follows a save once the vault holds the host (the window reads its lists again,
// and the forwardings follow them). It runs whatever becomes of the sheet meanwhile,
// closed or not: it is called on the worker that wrote, and hands its work to its own
// thread.
using SaveFollowUp = std::function<void(const vault_store::HostRecord&)>;

class HostEditorModel : public QObject {
  Q_OBJECT

 public:
  HostEditorModel(std::shared_ptr<vault_store::VaultDatabase> db, EditorInputs inputs,
                  TestConnection testConnection, SaveFollowUp afterSave = {},
                  QObject* parent = nullptr);
  ~HostEditorModel() override;

  const HostEditorState& state() const { return state_; }
  const EditorInputs& inputs() const { return inputs_; }
  const std::shared_ptr<vault_store::VaultDatabase>& database() const { return db_; }
  bool isNew() const { return !inputs_.existing.has_value(); }
  std::string title() const { return isNew() ? "New host" : "Edit host"; }
  std::string saveButtonText() const { return isNew() ? "Add host" : "Save"; }

  // Any plain field edit; emits changed.
  void edit(const std::function<void(HostEditorState&)>& change);
  void changeKind(vault_core::ConnType kind);
  void setMethod(vault_core::AuthMethod method);
  void setAuthMode(AuthMode mode);
  // A key the key sheets just stored: listed (first) and chosen as the login's key.
  void adoptKey(const vault_store::KeyRecord& key);

  // Reads keys, identities and this host's rules again (on the worker pool).
  void loadLists();
  // This host's stored rules have been read into the form.
  bool listsRead() const { return listsRead_; }

  bool saving() const { return saving_; }
  // Off until the host's rules have been read (a save writes the form's rule list, and an
  // empty one would delete every stored rule), while a save runs and once one has
  // succeeded: one press makes one host.
  bool saveEnabled() const { return canSave(state_) && listsRead_ && !saving_ && !savedOnce_; }
  const std::optional<std::string>& saveError() const { return saveError_; }
  // Starts the save unless the form cannot be saved or a save is already running.
  void save();

  bool testing() const { return testing_; }
  const std::optional<HostTestResult>& testResult() const { return testResult_; }
  void runTest();

 signals:
  void changed();
  void listsLoaded();
  // The vault now holds the host; the sheet closes. Only while the sheet is open: what
  // must follow every save is the follow-up's.
  void saved(const vault_store::HostRecord& host);
  void testFinished();

 private:
  std::shared_ptr<vault_store::VaultDatabase> db_;
  EditorInputs inputs_;
  TestConnection testConnection_;
  SaveFollowUp afterSave_;
  HostEditorState state_;
  bool listsRead_ = false;
  bool saving_ = false;
  bool savedOnce_ = false;
  std::optional<std::string> saveError_;
  bool testing_ = false;
  std::optional<HostTestResult> testResult_;
  std::shared_ptr<corvanthel::shell::ReplyChannel> channel_;
};

}  // namespace corvanthel::host_editor

Q_DECLARE_METATYPE(corvanthel::vault_store::HostRecord)
