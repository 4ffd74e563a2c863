#pragma once
// The session layout taken from the window: what is open (terminals, file-manager tabs
// with where each pane is, editors, manager panes), the strip's order and pins and the
// shown tab - never a password, a typed login or a terminal's text. The text that changes
// with every change worth saving, and the saver that writes the layout into the vault
// half a second after the last of a burst of changes, or at once when the program quits.

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

#include "corvanthel/shell/SessionLayout.h"

namespace corvanthel::vault_store {
class VaultDatabase;
}
namespace corvanthel::shell {
class ReplyChannel;
}
namespace corvanthel::terminal {
class SessionsModel;
}

namespace corvanthel::main_window {

class MainWindowModel;

// The vault meta key the layout lives under.
inline constexpr const char* kSessionLayoutKey = "session.layout";

// What cannot be described is left out (an SSH terminal or a remote editor without a
// saved host) or saved as an unset pane (a remote pane without a saved host).
shell::SessionLayout captureLayout(const MainWindowModel& window,
                                   const corvanthel::terminal::SessionsModel* sessions);

// Changes whenever the open tabs, their titles and names, the open managers, the strip
// order, the pins or the shown pane change; the panes' folders are not in it.
QString layoutSignature(const MainWindowModel& window,
                        const corvanthel::terminal::SessionsModel* sessions);

class LayoutSaver : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDelay{500};
  using Capture = std::function<shell::SessionLayout()>;

  LayoutSaver(std::shared_ptr<vault_store::VaultDatabase> database, Capture capture,
              QObject* parent = nullptr);
  ~LayoutSaver() override;

  // Writes the layout of that moment once no other request has come for kDelay; the
  // write runs on a worker and a failed one is dropped.
  void request();
  bool isPending() const { return timer_.isActive(); }
  // The pending request is dropped and the layout of now is written before this returns.
  void saveNow();

 signals:
  // A write finished (tests).
  void written(bool ok);

 private:
  struct WriteOrder;
  void writeInBackground();

  std::shared_ptr<vault_store::VaultDatabase> database_;
  Capture capture_;
  QTimer timer_;
  std::shared_ptr<corvanthel::shell::ReplyChannel> replies_;
  // Shared with the writes still running on workers.
  std::shared_ptr<WriteOrder> order_;
};

}  // namespace corvanthel::main_window
