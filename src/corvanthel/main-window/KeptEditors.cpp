/*
 * Holds editor tabs together with the connections they use, and either hands them all over at once
 * or drops them and closes the connections.
 */
#include "corvanthel/main-window/KeptEditors.h"

#include <QThreadPool>
#include <set>

#include "corvanthel/editor/EditorTab.h"
#include "file-transfer/FileProvider.h"

namespace corvanthel::main_window {

void disconnectLater(std::shared_ptr<file_transfer::RemoteSession> session) {
  if (!session) return;
  // The task owns a reference, which keeps the session alive until disconnect() returns.
  QThreadPool::globalInstance()->start([session = std::move(session)] { session->disconnect(); });
}

KeptEditors::KeptEditors() = default;

KeptEditors::~KeptEditors() {
  std::set<file_transfer::RemoteSession*> closed;
  for (KeptEditor& editor : kept_) {
    editor.tab.reset();
    // Editors may share a session, so the set remembers the addresses seen and each session is
    // disconnected once.
    if (closed.insert(editor.session.get()).second) disconnectLater(std::move(editor.session));
  }
}

void KeptEditors::keep(KeptEditor editor) {
  if (editor.tab) kept_.push_back(std::move(editor));
}

// Leaves the list empty, so the destructor has nothing to close for editors handed over.
std::vector<KeptEditor> KeptEditors::takeAll() { return std::exchange(kept_, {}); }

std::vector<corvanthel::editor::EditorTab*> KeptEditors::tabs() const {
  std::vector<corvanthel::editor::EditorTab*> out;
  for (const KeptEditor& editor : kept_) out.push_back(editor.tab.get());
  return out;
}

}  // namespace corvanthel::main_window
