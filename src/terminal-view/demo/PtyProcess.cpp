/*
 * Runs a child program on a pseudo-terminal and connects it to the event loop. start() forks and
 * sets up the reader, whose output is passed straight on and whose end triggers reap(), which
 * collects the child and emits its status. Input joins a pending queue that is written at once as
 * far as the descriptor accepts; the write notifier resumes the rest later.
 */
#include "terminal-view/demo/PtyProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace terminaldemo {

PtyProcess::PtyProcess(QStringList program, int columns, int rows, QObject* parent)
    : QObject(parent), program_(std::move(program)), columns_(columns), rows_(rows) {}

PtyProcess::~PtyProcess() {
  // The reader's thread and the notifier both use the descriptor, so they go before it is closed.
  reader_.reset();
  writeNotifier_.reset();
  if (master_ >= 0) {
    ::close(master_);
  }
  if (child_ > 0) {
    ::kill(child_, SIGHUP);
    ::waitpid(child_, nullptr, 0);
  }
}

bool PtyProcess::start() {
  std::vector<QByteArray> args;
  for (const QString& a : program_) {
    args.push_back(a.toLocal8Bit());
  }
  std::vector<char*> argv;
  // argv points into these byte arrays, so args must be complete first and stay alive until
  // execvp.
  for (QByteArray& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns_);
  size.ws_row = static_cast<unsigned short>(rows_);
  const pid_t pid = forkpty(&master_, nullptr, nullptr, &size);
  if (pid < 0) {
    return false;
  }
  if (pid == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("COLUMNS");
    ::unsetenv("LINES");
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  child_ = pid;
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  reader_ = std::make_unique<OutputReader>(master_);
  connect(reader_.get(), &OutputReader::output, this, &PtyProcess::output);
  connect(reader_.get(), &OutputReader::ended, this, &PtyProcess::reap);
  writeNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
  // Enabled only while input is pending; a writable descriptor would otherwise activate it
  // continuously.
  writeNotifier_->setEnabled(false);
  connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &PtyProcess::flushPending);
  return true;
}

void PtyProcess::write(const QByteArray& bytes) {
  pending_ += bytes;
  flushPending();
}

void PtyProcess::flushPending() {
  while (!pending_.isEmpty() && master_ >= 0) {
    const ssize_t n = ::write(master_, pending_.constData(), static_cast<std::size_t>(pending_.size()));
    if (n > 0) {
      // A short write keeps the tail: of 10 bytes with 4 accepted, 6 stay queued in order.
      pending_.remove(0, n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    break;
  }
  if (writeNotifier_) {
    writeNotifier_->setEnabled(!pending_.isEmpty());
  }
}

void PtyProcess::setWindowSize(int columns, int rows) {
  if (columns < 1 || rows < 1 || master_ < 0) {
    return;
  }
  columns_ = columns;
  rows_ = rows;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

// The reader has ended; it stays until the process object goes.
void PtyProcess::reap() {
  writeNotifier_.reset();
  int status = 0;
  if (child_ > 0) {
    ::waitpid(child_, &status, 0);
    // Keeps the destructor from signalling a process id that is already reaped and may be reused.
    child_ = -1;
  }
  // An exit with 3 reports 3; death by SIGKILL, signal 9, reports 137.
  emit finished(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace terminaldemo
