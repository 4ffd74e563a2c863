/*
 * Both ends of a one-request exchange over a local socket. The server checks each peer's user,
 * reads one fixed-length request, emits a signal and answers; the asking side connects, makes the
 * same check, sends the request and waits for the answer under a single deadline. The server works
 * from the event loop, while the asking side blocks its thread.
 */
#include "platform/InstanceChannel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace corvanthel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The whole conversation: one request, one answer.
constexpr char kRaise[] = "raise\n";
constexpr char kRaised[] = "raised\n";
// The terminating zero is not sent: sizeof gives 7 for "raise\n", so 6 bytes travel.
constexpr qsizetype kRaiseLength = sizeof kRaise - 1;
constexpr qsizetype kRaisedLength = sizeof kRaised - 1;

// Never negative, because Qt's waitFor functions take a negative time as no limit at all.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void drop(QLocalSocket* socket) {
  socket->abort();
  socket->deleteLater();
}

// Reads the request once it is whole; anything else ends the connection.
void answer(QLocalSocket* socket, InstanceServer& server) {
  // A partial request stays in the buffer; the next readyRead comes back here.
  if (socket->bytesAvailable() < kRaiseLength) return;
  if (socket->read(kRaiseLength) != kRaise) {
    drop(socket);
    return;
  }
  emit server.raiseRequested();
  socket->write(kRaised, kRaisedLength);
  // Unlike abort(), this lets the pending answer go out before the connection closes.
  socket->disconnectFromServer();
}

}  // namespace

bool peerIsThisUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
         length == sizeof peer && peer.uid == ::geteuid();
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {
  connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

std::optional<QString> InstanceServer::listen(const QString& path) {
  QLocalServer::removeServer(path);
  // Takes effect only when set before listen().
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(path)) return server_.errorString();
  return std::nullopt;
}

void InstanceServer::accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    if (!peerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
      drop(socket);
      continue;
    }
    // The request is a few bytes: nothing more is taken in, and a peer that keeps quiet
    // is not waited for.
    socket->setReadBufferSize(kRaiseLength);
    // With the socket as context, the timer goes away when the socket is deleted earlier.
    QTimer::singleShot(kRequestLimit, socket, [socket] { drop(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket, *this); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The request may have arrived before readyRead was connected, and no signal would then
    // announce it.
    answer(socket, *this);
  }
}

bool askToRaise(const QString& path, std::chrono::milliseconds limit) {
  // One deadline for all steps: with a limit of 1000 ms, a connection made after 300 ms leaves 700
  // ms for the request and the answer.
  const auto deadline = Clock::now() + limit;
  QLocalSocket socket;
  for (;;) {
    socket.connectToServer(path);
    if (socket.waitForConnected(millisecondsUntil(deadline))) break;
    socket.abort();
    if (Clock::now() >= deadline) return false;
    QThread::msleep(50);
  }
  // The socket is in the user's own folder; the check keeps it so should that change.
  if (!peerIsThisUser(static_cast<int>(socket.socketDescriptor()))) return false;
  socket.write(kRaise, kRaiseLength);
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(millisecondsUntil(deadline))) return false;
  }
  while (socket.bytesAvailable() < kRaisedLength &&
         socket.waitForReadyRead(millisecondsUntil(deadline))) {
  }
  // If the wait ended early, fewer than 7 bytes are read and the comparison yields false.
  return socket.read(kRaisedLength) == kRaised;
}

}  // namespace corvanthel::platform
