#pragma once
// Off-the-UI-thread helpers of a terminal connection: a thread that drains one of the
// engine's streams, and a thread that runs a connection's writes one after another.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "SSHEngine/EventStream.h"

namespace corvanthel::sessions {

// Reads `stream` on a thread of its own and hands every value, then the end, to the
// callbacks (on that thread). After stop() no callback starts; the destructor waits for
// the thread, which notices a stop within one poll interval.
template <class T>
class StreamReader {
 public:
  StreamReader(std::shared_ptr<sshengine::EventStream<T>> stream, std::function<void(T)> onValue,
               std::function<void()> onEnd)
      : thread_([this, stream = std::move(stream), onValue = std::move(onValue),
                 onEnd = std::move(onEnd)] {
          while (!stopped_) {
            auto value = stream->next(std::chrono::milliseconds(50));
            if (stopped_) return;
            if (value) {
              onValue(std::move(*value));
            } else if (stream->ended()) {
              onEnd();
              return;
            }
          }
        }) {}
  ~StreamReader() {
    stop();
    thread_.join();
  }
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  void stop() { stopped_ = true; }

 private:
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

// Runs posted jobs in order on one thread: the input of one connection (keystrokes,
// initial commands, window sizes), which the engine's blocking calls must not take to
// the UI thread. Nothing is dropped or reordered; finish() lets the queued jobs run and
// ends the thread.
class SerialWorker {
 public:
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

}  // namespace corvanthel::sessions
