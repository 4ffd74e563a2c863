#pragma once
// The application's one list of open terminal tabs and which of them is active. It
// lives as long as the application: tabs survive a lock and every window rebuild.

#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "corvanthel/terminal/TerminalTab.h"

namespace corvanthel::terminal {

class SessionsModel : public QObject {
  Q_OBJECT

 public:
  explicit SessionsModel(TabServices services, QObject* parent = nullptr);
  ~SessionsModel() override;

  const std::vector<std::unique_ptr<TerminalTab>>& tabs() const { return tabs_; }
  std::optional<QUuid> activeTabID() const { return activeTabID_; }
  void setActiveTabID(std::optional<QUuid> id);
  TerminalTab* activeTab() const;

  // Creates a tab, starts its connection, places it behind the tab at `after` (appended
  // when `after` is absent or out of range) and makes it active.
  TerminalTab& open(const QString& title, TerminalSource source, std::optional<int> after,
                    std::optional<std::string> resumeHostId, QUuid id);
  // A new, independent connection to the same peer, right behind the tab it copies.
  void duplicate(const QUuid& id);
  // Closes the tab's connection and removes it; the last remaining tab becomes active
  // when the closed one was.
  void close(const QUuid& id);
  // Horizontal white space trimmed; an empty result changes nothing.
  void rename(const QUuid& id, const QString& name);

  // For the session restore, which creates and connects its tabs itself.
  TerminalTab& append(std::unique_ptr<TerminalTab> tab);
  std::unique_ptr<TerminalTab> makeTab(const QString& title, TerminalSource source, QUuid id,
                                       std::optional<std::string> resumeHostId) const;

  TerminalTab* firstObjectWhere(const std::function<bool(const TerminalTab&)>& predicate) const;
  std::optional<int> firstIndexOfObjectWhere(
      const std::function<bool(const TerminalTab&)>& predicate) const;
  TerminalTab* tab(const QUuid& id) const;

 signals:
  // After any change of the list or of a tab's title.
  void tabsChanged();
  void tabAdded(corvanthel::terminal::TerminalTab* tab);
  // Just before the tab is destroyed (later, on the event loop).
  void tabRemoved(const QUuid& id);
  void activeTabChanged();

 private:
  TabServices services_;
  std::vector<std::unique_ptr<TerminalTab>> tabs_;
  std::optional<QUuid> activeTabID_;
};

}  // namespace corvanthel::terminal
