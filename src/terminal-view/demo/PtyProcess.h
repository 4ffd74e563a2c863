#pragma once
// A program running in a pseudo-terminal: started with forkpty, its output read on a
// thread of its own (OutputReader) and handed over on the event loop, its input written
// without blocking, its window size set, and the child reaped when it ends.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>

#include <memory>
#include <string>

#include <sys/types.h>

#include "terminal-view/demo/OutputReader.h"

namespace terminaldemo {

class PtyProcess : public QObject {
  Q_OBJECT

 public:
  PtyProcess(QStringList program, int columns, int rows, QObject* parent = nullptr);
  ~PtyProcess() override;

  bool start();  // false when the pseudo-terminal or the child could not be made
  void write(const QByteArray& bytes);
  void setWindowSize(int columns, int rows);

 signals:
  void output(const std::string& bytes);
  void finished(int exitStatus);

 private:
  void flushPending();
  void reap();

  QStringList program_;
  int columns_;
  int rows_;
  int master_ = -1;
  pid_t child_ = -1;
  QByteArray pending_;
  std::unique_ptr<OutputReader> reader_;
  std::unique_ptr<QSocketNotifier> writeNotifier_;
};

}  // namespace terminaldemo
