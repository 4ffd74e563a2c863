#pragma once
// The sheet that asks whether to trust a server's host key: "Unknown host" for a key
// never seen, "Host key changed" (with the host name typed to confirm) for a key that
// differs from the trusted one. Its buttons answer the question in the bridge.

#include <QDialog>
#include <QPointer>

#include "corvanthel/host-routing/HostKeyPromptBridge.h"

class QLineEdit;
class QPushButton;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::terminal {

using host_routing::HostKeyPromptBridge;
using host_routing::HostKeyRequest;

// "Replace key" is allowed only when the typed text is the host name, exactly (canonically
// equivalent Unicode counts as the same; case and blanks count).
bool confirmsHostName(const QString& typed, const std::string& hostname);

class TrustSheet : public QDialog {
  Q_OBJECT

 public:
  TrustSheet(HostKeyRequest request, HostKeyPromptBridge& bridge,
             corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);

  const HostKeyRequest& request() const { return request_; }
  QPushButton* trustButton() const { return trust_; }    // "Trust and connect" / "Replace key"
  QPushButton* refuseButton() const { return refuse_; }  // "Cancel" / "Disconnect"
  QLineEdit* confirmField() const { return confirm_; }   // changed key only

  void reject() override;  // Escape: Cancel for an unknown host, nothing for a changed key

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void build(corvanthel::shell::ThemeManager& theme);
  void respond(bool trust);

  HostKeyRequest request_;
  HostKeyPromptBridge& bridge_;
  QPushButton* trust_ = nullptr;
  QPushButton* refuse_ = nullptr;
  QLineEdit* confirm_ = nullptr;
  bool answered_ = false;
  QColor outline_;
};

// Shows the bridge's front question as a sheet of one window, one sheet at a time, the
// next as soon as the previous is answered. While suspended (the vault is locked) no
// sheet shows and the questions wait.
class TrustSheetPresenter : public QObject {
  Q_OBJECT

 public:
  TrustSheetPresenter(HostKeyPromptBridge& bridge, corvanthel::shell::ThemeManager& theme,
                      QObject* parent = nullptr);
  ~TrustSheetPresenter() override;

  // The window the sheets belong to; none suspends them (the open one closes unanswered).
  void setWindow(QWidget* window);
  TrustSheet* sheet() const { return sheet_; }

 signals:
  // The user answered a sheet and it closed: the window gives the keyboard back to where
  // the work goes on.
  void sheetAnswered();

 private:
  void update();

  HostKeyPromptBridge& bridge_;
  corvanthel::shell::ThemeManager& theme_;
  QPointer<QWidget> window_;
  QPointer<TrustSheet> sheet_;
};

}  // namespace corvanthel::terminal
