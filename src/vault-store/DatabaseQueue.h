#pragma once
// The serial database queue: one thread owns the connection and runs every access, one
// at a time, in the order they arrive. Callers on any thread block until their closure
// has run. A write runs inside one transaction that commits when the closure succeeds
// and rolls back when it fails; a read may not write.

#include "vault-store/Connection.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace corvanthel::vault_store {

class DatabaseQueue {
 public:
  explicit DatabaseQueue(std::unique_ptr<Connection> connection);
  // Runs what is queued, then closes the connection.
  ~DatabaseQueue();
  DatabaseQueue(const DatabaseQueue&) = delete;
  DatabaseQueue& operator=(const DatabaseQueue&) = delete;

  // Each closure takes the Connection& and returns a base::Result<T, StoreError>.
  template <class Work>
  auto read(Work&& work) {
    return access(Kind::read, std::forward<Work>(work));
  }
  template <class Work>
  auto write(Work&& work) {
    return access(Kind::write, std::forward<Work>(work));
  }
  // No transaction is opened around the closure (the migrator manages its own).
  template <class Work>
  auto withoutTransaction(Work&& work) {
    return access(Kind::bare, std::forward<Work>(work));
  }

  // True on the queue's own thread, where a further access would wait for itself.
  bool onQueue() const { return std::this_thread::get_id() == worker_.get_id(); }

 private:
  enum class Kind { read, write, bare };

  struct Job {
    Kind kind;
    std::function<bool(Connection&)> body;  // false: the closure failed
    std::function<void(StoreError)> failed;  // the access itself failed (commit, begin)
    bool done = false;
  };

  template <class Work>
  auto access(Kind kind, Work&& work) {
    using R = std::invoke_result_t<Work&, Connection&>;
    if (onQueue()) {
      return R(base::fail(StoreError{StoreErrorKind::accessRefused, "access from the queue itself"}));
    }
    std::optional<R> result;
    Job job{kind,
            [&](Connection& c) {
              result.emplace(work(c));
              return result->ok();
            },
            [&](StoreError e) { result.emplace(base::fail(std::move(e))); }};
    runAndWait(job);
    return std::move(*result);
  }

  void runAndWait(Job& job);
  void serve();
  void runJob(Job& job);

  std::unique_ptr<Connection> connection_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<Job*> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace corvanthel::vault_store
