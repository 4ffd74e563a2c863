#pragma once
// Reads a descriptor (a pseudo-terminal's master side) on a thread of its own and hands
// what it read to the owner's thread in batches, in order (OutputBatches). The
// descriptor's own costs (a pseudo-terminal gives at most 4 KiB a read and wakes the
// writer each time) stay off the thread that parses and paints, and a flood arrives there
// in few large pieces. At most about kUnreadLimit bytes wait: a program that writes faster
// than the owner takes is held back by the descriptor.

#include <QObject>

#include <string>
#include <thread>

#include "base/UniqueFd.h"
#include "terminal-view/OutputBatches.h"

namespace terminaldemo {

class OutputReader final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kUnreadLimit = 1 << 20;
  static constexpr std::size_t kReadSize = 64 * 1024;

  // `fd` must be non-blocking and stay open until the reader is destroyed.
  explicit OutputReader(int fd, QObject* parent = nullptr);
  // Stops the thread and waits for it; what it read and did not hand over is dropped.
  ~OutputReader() override;
  OutputReader(const OutputReader&) = delete;
  OutputReader& operator=(const OutputReader&) = delete;

 signals:
  void output(const std::string& bytes);
  // Once, after the last output, when the descriptor reached its end or failed.
  void ended();

 private:
  void run();
  bool waitForInput();
  void deliver();

  const int fd_;
  corvanthel::base::UniqueFd wake_;  // an eventfd: tells the thread to stop
  corvanthel::terminal_view::OutputBatches batches_{kUnreadLimit};
  std::thread thread_;  // last: starts once everything above is set
};

}  // namespace terminaldemo
