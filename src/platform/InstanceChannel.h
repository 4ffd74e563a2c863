#pragma once
// The local socket through which a later start of the application asks the process that
// holds the vault to bring its window forward. Only the same user is heard: the socket's
// file is its owner's alone, it lives in the owner's private folder, and the peer of every
// connection is checked by user id before anything it sends is read.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

namespace corvanthel::platform {

class InstanceServer : public QObject {
  Q_OBJECT

 public:
  // How long a connection may take to make its request before it is dropped.
  static constexpr std::chrono::milliseconds kRequestLimit{2000};

  explicit InstanceServer(QObject* parent = nullptr);

  // Serves at `path`; why it cannot, otherwise. Only the holder of the instance lock
  // serves, so a socket file found there was left by a process that has ended, and is
  // replaced.
  std::optional<QString> listen(const QString& path);

 signals:
  // A process of this user asked for the window.
  void raiseRequested();

 private:
  void accept();

  QLocalServer server_;
};

// Asks the process serving at `path` to bring its window forward; true once it said it
// did. Blocks for at most `limit`, trying again while nothing serves the path yet (the
// holder serves just after it takes the lock).
bool askToRaise(const QString& path, std::chrono::milliseconds limit);

// Whether the process at the other end of the connected local socket `fd` runs as this
// process's (effective) user.
bool peerIsThisUser(int fd);

}  // namespace corvanthel::platform
