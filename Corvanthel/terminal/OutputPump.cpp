/*
 * Moves terminal output from a reader thread to the UI thread in batches. The reader appends
 * chunks to a shared buffer and posts one delivery when that buffer stops being empty; the
 * delivery takes whatever has gathered by then. A full buffer blocks the reader, so a slow UI
 * holds back reading instead of letting the buffer grow. The posted callbacks share ownership of
 * the state and can outlive the pump.
 */
#include "Corvanthel/terminal/OutputPump.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Corvanthel/shell/BackgroundWork.h"
#include "Corvanthel/terminal/StreamReader.h"

namespace corvanthel::terminal {

struct OutputPump::State {
  std::mutex mutex;
  std::condition_variable room;
  std::string buffer;
  std::atomic<bool> stopped{false};
  std::function<void(const std::string&)> feed;
  std::function<void()> ended;

  // On the reader thread: waits while the buffer is full; true when `chunk` is the first
  // of a new batch.
  bool keep(const sshengine::Bytes& chunk) {
    std::unique_lock lock(mutex);
    // The size is tested before the append, so the buffer can pass kUnreadLimit by up to one
    // chunk.
    room.wait(lock, [this] { return stopped || buffer.size() < kUnreadLimit; });
    if (stopped) return false;
    const bool first = buffer.empty();
    buffer.append(chunk.begin(), chunk.end());
    return first;
  }

  // On the UI thread.
  void deliver() {
    std::string batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(buffer);
    }
    // Feeding happens after the unlock, so the reader can refill the buffer meanwhile.
    room.notify_one();
    if (!stopped && !batch.empty()) feed(batch);
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    room.notify_all();
  }
};

OutputPump::OutputPump(Output output, QObject* receiver,
                       std::function<void(const std::string&)> feed, std::function<void()> ended)
    : state_(std::make_shared<State>()),
      channel_(std::make_shared<corvanthel::shell::ReplyChannel>(receiver)) {
  state_->feed = std::move(feed);
  state_->ended = std::move(ended);
  reader_ = std::make_unique<StreamReader<sshengine::Bytes>>(
      std::move(output),
      [state = state_, channel = channel_](sshengine::Bytes chunk) {
        if (state->keep(chunk)) channel->post([state] { state->deliver(); });
      },
      [state = state_, channel = channel_] {
        channel->post([state] {
          // Flushes the last bytes first, so the end is reported after them.
          state->deliver();
          if (!state->stopped && state->ended) state->ended();
        });
      });
}

OutputPump::~OutputPump() {
  // Must precede the reset, which joins the reader thread: that thread may be waiting in keep()
  // for room.
  state_->stop();
  channel_->close();
  reader_.reset();
}

}  // namespace corvanthel::terminal
