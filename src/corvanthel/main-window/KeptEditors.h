#pragma once
// Editors whose text was unsaved when the vault locked without asking (idle, the screen
// locking): nobody was there to answer, so they are kept - with the connection each one
// reads and writes through - while the vault is locked, and the next window after the
// unlock takes them back. Whatever is still kept when this goes is dropped and its
// connections are closed off this thread. User-interface thread only.

#include <QUuid>
#include <memory>
#include <vector>

namespace corvanthel::file_transfer {
class RemoteSession;
}
namespace corvanthel::editor {
class EditorTab;
}

namespace corvanthel::main_window {

struct KeptEditor {
  std::unique_ptr<corvanthel::editor::EditorTab> tab;
  // None for a file of the local disk.
  std::shared_ptr<file_transfer::RemoteSession> session;
};

class KeptEditors {
 public:
  KeptEditors();
  ~KeptEditors();
  KeptEditors(const KeptEditors&) = delete;
  KeptEditors& operator=(const KeptEditors&) = delete;

  void keep(KeptEditor editor);
  std::vector<KeptEditor> takeAll();
  bool empty() const { return kept_.empty(); }
  std::vector<corvanthel::editor::EditorTab*> tabs() const;

 private:
  std::vector<KeptEditor> kept_;
};

// Closes a connection on a worker: closing may wait on the network.
void disconnectLater(std::shared_ptr<file_transfer::RemoteSession> session);

}  // namespace corvanthel::main_window
