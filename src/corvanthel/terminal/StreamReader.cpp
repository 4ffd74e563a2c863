/*
 * Runs posted jobs one at a time on a thread, with the queue and the finished flag guarded by one
 * mutex.
 */
#include "corvanthel/terminal/StreamReader.h"

namespace corvanthel::terminal {

SerialWorker::SerialWorker()
    : thread_([this] {
        for (;;) {
          std::function<void()> job;
          {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return finished_ || !jobs_.empty(); });
            // An empty queue here means finish() was called; jobs queued before it still run
            // first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
          }
          // Runs without the lock, so a slow job does not hold up post().
          job();
        }
      }) {}

std::shared_ptr<SerialWorker> SerialWorker::releasedOn(QThreadPool& pool) {
  return std::shared_ptr<SerialWorker>(new SerialWorker, [&pool](SerialWorker* worker) {
    worker->finish();
    // The destructor joins the thread, hence the pool.
    pool.start([worker] { delete worker; });
  });
}

SerialWorker::~SerialWorker() {
  finish();
  thread_.join();
}

void SerialWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialWorker::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  wake_.notify_one();
}

}  // namespace corvanthel::terminal
