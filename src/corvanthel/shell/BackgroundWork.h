#pragma once
// Work that runs on a worker and reports back to an object of the user-interface
// thread. The report runs on that object's thread and only while the object lives:
// the object closes its channel before it goes, and whatever a worker posts after
// that is dropped. Workers hold their own (shared) references to what they use.

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <mutex>

namespace corvanthel::shell {

class ReplyChannel {
 public:
  explicit ReplyChannel(QObject* receiver) : receiver_(receiver) {}

  // From any thread: `reply` runs later on the receiver's thread, unless the channel
  // has been closed by then.
  void post(std::function<void()> reply);
  // On the receiver's thread, before the receiver is destroyed.
  void close();

 private:
  std::mutex mutex_;
  QObject* receiver_;
};

// Runs `work` on the pool and hands its result to `deliver` through the channel.
template <class Work, class Deliver>
void runInBackground(QThreadPool& pool, std::shared_ptr<ReplyChannel> channel, Work work,
                     Deliver deliver) {
  pool.start([channel = std::move(channel), work = std::move(work),
              deliver = std::move(deliver)]() mutable {
    auto result = work();
    channel->post([deliver = std::move(deliver), result = std::move(result)]() mutable {
      deliver(std::move(result));
    });
  });
}

}  // namespace corvanthel::shell
