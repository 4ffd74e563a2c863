#pragma once
// What a pane without a connection shows: a "Local Folder" tile, a "Remote" tile and, under
// the remote one, the saved hosts the pane can connect to, all reachable by keys. The
// model decides the keys and the list's height without a window; the view draws the
// tiles and the list and asks, by signals, for the local folder, a host or the other pane.

#include <QWidget>
#include <optional>
#include <vector>

#include "vault-store/VaultRecords.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_ops {

// The keyboard state of the chooser: on the tiles (0 local, 1 remote) or in the host list.
class ChooserModel {
 public:
  static constexpr int kTileRowHeight = 130;
  static constexpr int kHostRowHeight = 48;
  static constexpr int kHostRowGap = 2;
  static constexpr int kListInset = 8;

  struct Outcome {
    enum class Effect { none, openLocal, connectHost, switchPane };
    bool consumed = false;
    Effect effect = Effect::none;
    int hostIndex = -1;
  };

  // A Qt key; modifiers and characters do not matter.
  Outcome handleKey(int key, const std::vector<vault_store::HostRecord>& hosts);
  // The largest height of the host list in a chooser `available` high, and the height the
  // list takes for `hosts` rows.
  static int maxListHeight(int available);
  static int listHeight(int available, int hosts);
  static bool isSelectable(const vault_store::HostRecord& host);

  int chooserSel = 0;
  bool inHostList = false;
  int hostSel = 0;
};

class ConnectionChooserView : public QWidget {
  Q_OBJECT

 public:
  ConnectionChooserView(shell::ThemeManager& theme, QWidget* parent = nullptr);

  void setHosts(std::vector<vault_store::HostRecord> hosts);
  const std::vector<vault_store::HostRecord>& hosts() const { return hosts_; }
  // Whether the chooser has the keyboard (its column is keyboard-active).
  void setActive(bool active);
  // A new value while active takes the keyboard focus.
  void setFocusBump(int bump);
  ChooserModel& model() { return model_; }
  QWidget* localTile() const { return local_; }
  QWidget* remoteTile() const { return remote_; }
  QScrollArea* hostList() const { return list_; }
  QWidget* hostRow(int index) const;

  void selectLocalTile();
  void selectRemoteTile();
  void pickHostRow(int index);
  bool handleKey(int key);

 signals:
  void activated();
  void localRequested();
  void hostRequested(const vault_store::HostRecord& host);
  void switchPaneRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* makeTile(const QString& symbol, const QString& name, QLabel*& subtitle);
  void rebuildRows();
  void refresh();
  void run(const ChooserModel::Outcome& outcome);
  void paintTile(QWidget* tile, bool enabled, bool selected, bool hovered);

  shell::ThemeManager& theme_;
  ChooserModel model_;
  std::vector<vault_store::HostRecord> hosts_;
  bool active_ = false;
  std::optional<int> bump_;
  bool hoverLocal_ = false;
  bool hoverRemote_ = false;
  QWidget* local_;
  QWidget* remote_;
  QLabel* remoteSubtitle_ = nullptr;
  QLabel* localSubtitle_ = nullptr;
  QScrollArea* list_;
  QWidget* rowsHolder_;
  QVBoxLayout* rows_;
  std::vector<QWidget*> rowWidgets_;
};

}  // namespace corvanthel::file_ops
