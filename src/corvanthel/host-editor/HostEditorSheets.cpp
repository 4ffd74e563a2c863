// The sheets opened over this one: the forwarding rule editor and the two key sheets.
#include "corvanthel/forwarding/ForwardingRuleEditorDialog.h"
#include "corvanthel/host-editor/HostEditorDialog.h"
#include "corvanthel/key-manager/GenerateKeySheet.h"
#include "corvanthel/key-manager/KeyFormSheet.h"

namespace corvanthel::host_editor {

// The rule sheet stays bound to this host (no host picker); what it saves waits in the
// form and reaches the vault with the host.
void HostEditorDialog::openRuleEditor(const vault_store::ForwardingRuleRecord& rule) {
  auto* editor = new corvanthel::forwarding::ForwardingRuleEditor(
      rule, model_.state().recordID, {},
      [this](const vault_store::ForwardingRuleRecord& saved,
             const corvanthel::forwarding::RuleSaveDone& done) {
        model_.edit([&](HostEditorState& st) { upsertRule(st, saved); });
        done(std::nullopt);
      });
  auto* sheet = new corvanthel::forwarding::ForwardingRuleEditorDialog(editor, theme_, this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
}

// The key sheets store the key at once; the key they made becomes this login's key.
void HostEditorDialog::openKeyGenerator() {
  auto* sheet = new corvanthel::key_manager::GenerateKeySheet(
      new corvanthel::key_manager::GenerateKeyModel(model_.database(),
                                                    corvanthel::key_manager::defaultKeyComment()),
      theme_, this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  connect(&sheet->model(), &corvanthel::key_manager::GenerateKeyModel::saved, this,
          [this](const vault_store::KeyRecord& key) { model_.adoptKey(key); });
  keySheet_ = sheet;
  sheet->open();
}

void HostEditorDialog::openKeyForm() {
  auto* sheet = new corvanthel::key_manager::KeyFormSheet(
      new corvanthel::key_manager::KeyFormModel(model_.database(), std::nullopt, "", ""), theme_,
      this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  connect(sheet, &corvanthel::key_manager::KeyFormSheet::keySaved, this,
          [this](const vault_store::KeyRecord& key) { model_.adoptKey(key); });
  keySheet_ = sheet;
  sheet->open();
}

}  // namespace corvanthel::host_editor
