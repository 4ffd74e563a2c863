#pragma once
// Reads a descriptor (a pseudo-terminal's master side) on a thread of its own and hands
// what it read to the owner's thread in batches, in order. The descriptor's own costs
// (a pseudo-terminal gives at most 4 KiB a read and wakes the writer each time) stay off
// the thread that parses and paints, and a flood arrives there in few large pieces.
// What waits unread is bounded: the thread stops reading while kUnreadLimit bytes wait,
// so a program that writes faster than the owner takes is held back by the descriptor.

#include <QByteArray>
#include <QObject>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/UniqueFd.h"

namespace terminaldemo {

class OutputReader final : public QObject {
  Q_OBJECT

 public:
  static constexpr qsizetype kUnreadLimit = 1 << 20;
  static constexpr std::size_t kReadSize = 64 * 1024;

  // `fd` must be non-blocking and stay open until the reader is destroyed.
  explicit OutputReader(int fd, QObject* parent = nullptr);
  // Stops the thread and waits for it; what it read and did not hand over is dropped.
  ~OutputReader() override;
  OutputReader(const OutputReader&) = delete;
  OutputReader& operator=(const OutputReader&) = delete;

 signals:
  void output(const QByteArray& bytes);
  // Once, after the last output, when the descriptor reached its end or failed.
  void ended();

 private:
  void run();
  bool waitForRoom();
  bool waitForInput();
  void keep(const char* bytes, std::size_t size);
  void finish();
  void postDelivery();  // with mutex_ held
  void deliver();

  const int fd_;
  base::UniqueFd wake_;  // an eventfd: tells the thread to stop

  std::mutex mutex_;  // guards the fields below
  std::condition_variable room_;
  QByteArray unread_;
  bool deliveryPosted_ = false;
  bool atEnd_ = false;
  bool endReported_ = false;
  bool stopping_ = false;

  std::thread thread_;  // last: starts once everything above is set
};

}  // namespace terminaldemo
