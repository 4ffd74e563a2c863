#pragma once
// Off-the-UI-thread helpers of a terminal connection: a thread that drains one of the
// engine's streams, and a thread that runs a connection's writes one after another.

#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ssh-engine/EventStream.h"

namespace corvanthel::terminal {

// Reads `stream` on a thread of its own and hands every value, then the end, to the
// callbacks (on that thread). After stop() no callback starts. The thread is not waited
// for: it ends with its stream, or within one poll interval of a stop, so closing a tab
// never blocks the UI thread. The callbacks must therefore hold what they use.
template <class T>
class StreamReader {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{500};

  StreamReader(std::shared_ptr<ssh_engine::EventStream<T>> stream, std::function<void(T)> onValue,
               std::function<void()> onEnd)
      : stopped_(std::make_shared<std::atomic<bool>>(false)) {
    std::thread([stopped = stopped_, stream = std::move(stream), onValue = std::move(onValue),
                 onEnd = std::move(onEnd)] {
      while (!*stopped) {
        auto value = stream->next(kPollInterval);
        if (*stopped) return;
        if (value) {
          onValue(std::move(*value));
        } else if (stream->ended()) {
          onEnd();
          return;
        }
      }
    }).detach();
  }
  ~StreamReader() { stop(); }
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  void stop() { *stopped_ = true; }

 private:
  std::shared_ptr<std::atomic<bool>> stopped_;
};

// Runs posted jobs in order on one thread: the input of one connection (keystrokes,
// initial commands, window sizes), which the engine's blocking calls must not take to
// the UI thread. Nothing is dropped or reordered; finish() lets the queued jobs run and
// ends the thread.
class SerialWorker {
 public:
  // A worker whose last owner never waits for it, whatever thread lets go: a job may be
  // stuck on a connection that is not answering, so the wait for the thread runs on
  // `pool`, which must outlive every owner.
  static std::shared_ptr<SerialWorker> releasedOn(QThreadPool& pool);

  SerialWorker();
  ~SerialWorker();  // finishes and waits
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> job);  // ignored once finished
  void finish();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace corvanthel::terminal
