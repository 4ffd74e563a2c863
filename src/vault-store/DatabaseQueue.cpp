/*
 * Passes accesses from calling threads to one worker as pointers to jobs on the callers' stacks. A
 * caller sleeps until done is set, which keeps its job alive meanwhile. The mutex guards the job
 * list, the stop flag and done, and is free while a job runs.
 */
#include "vault-store/DatabaseQueue.h"

#include <exception>

namespace corvanthel::vault_store {

DatabaseQueue::DatabaseQueue(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)), worker_([this] { serve(); }) {}

DatabaseQueue::~DatabaseQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void DatabaseQueue::runAndWait(Job& job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(&job);
  wake_.notify_one();
  finished_.wait(lock, [&] { return job.done; });
}

void DatabaseQueue::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing is left to run
    Job* job = jobs_.front();
    jobs_.pop_front();
    lock.unlock();
    runJob(*job);
    lock.lock();
    // Set under the lock; once it is released the caller may destroy the job, so nothing touches
    // it afterwards.
    job->done = true;
    finished_.notify_all();
  }
}

void DatabaseQueue::runJob(Job& job) {
  Connection& c = *connection_;
  if (job.kind == Kind::bare) {
    try {
      job.body(c);
    } catch (const std::exception& e) {
      job.failed(StoreError{StoreErrorKind::databaseFailure, e.what()});
    }
    return;
  }
  const bool writing = job.kind == Kind::write;
  // IMMEDIATE takes the write lock at once, so waiting for another writer happens before the
  // closure has run.
  if (auto begun = c.execute(writing ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"); !begun) {
    job.failed(begun.error());
    return;
  }
  c.setReadOnlyAccess(!writing);
  bool succeeded = false;
  try {
    succeeded = job.body(c);
  } catch (const std::exception& e) {
    job.failed(StoreError{StoreErrorKind::databaseFailure, e.what()});
  }
  // Cleared before COMMIT or ROLLBACK, which execute would otherwise refuse.
  c.setReadOnlyAccess(false);
  if (succeeded) {
    if (auto committed = c.execute("COMMIT"); committed) return;
    else job.failed(committed.error());
  }
  // A failed COMMIT can leave the transaction open; make sure nothing of it remains.
  (void)c.execute("ROLLBACK");
}

}  // namespace corvanthel::vault_store
