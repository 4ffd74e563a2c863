#pragma once
// Turns the signals that ask a desktop program to end - SIGTERM (a logout, `kill`),
// SIGINT (Ctrl+C in the terminal it was started from) and SIGHUP (that terminal closed) -
// into a report on the event loop, so the program quits the way its menu quits it
// instead of being ended where it stands. The handler only writes the signal's number
// into a pipe that the event loop watches; everything else happens on this object's
// thread. From the first report on, the quit is bounded: a program still running
// `limit` later ends at once with the status of the signal.
//
// One object per process, made after the application object and living until the end
// of main(); its destructor puts the previous handlers back.

#include <signal.h>

#include <QObject>
#include <array>
#include <chrono>
#include <memory>

class QSocketNotifier;

namespace corvanthel::platform {

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kDefaultLimit{5};

  explicit QuitSignals(std::chrono::milliseconds limit = kDefaultLimit, QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // False when the pipe or a handler could not be set up; the signals then keep their
  // default effect.
  bool isWatching() const { return watching_; }

 signals:
  // Emitted once per signal received; `signal` is its number.
  void quitRequested(int signal);

 private:
  void drain();
  void armLimit(int signal);

  std::chrono::milliseconds limit_;
  bool watching_ = false;
  bool limitArmed_ = false;
  int readFd_ = -1;
  int writeFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::array<struct sigaction, 3> previous_{};
};

}  // namespace corvanthel::platform
