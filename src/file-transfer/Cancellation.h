#pragma once
// A flag the caller of a long operation raises to stop it; the operation looks at it at
// its own checkpoints and fails with Cancelled.

#include <atomic>
#include <memory>

namespace corvanthel::file_transfer {

class CancellationToken {
 public:
  CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const { flag_->store(true); }
  bool isCancelled() const { return flag_->load() || (parent_ && parent_->load()); }
  // A token nobody else holds, for calls that cannot be stopped.
  static CancellationToken never() { return {}; }
  // A token of its own that is raised too whenever `parent` is (never the other way).
  static CancellationToken linkedTo(const CancellationToken& parent) {
    CancellationToken child;
    child.parent_ = parent.flag_;
    return child;
  }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
  std::shared_ptr<const std::atomic<bool>> parent_;
};

}  // namespace corvanthel::file_transfer
