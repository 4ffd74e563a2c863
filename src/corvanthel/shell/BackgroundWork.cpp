#include "corvanthel/shell/BackgroundWork.h"

namespace corvanthel::shell {

void ReplyChannel::post(std::function<void()> reply) {
  // Held while posting, so the receiver cannot close and go between the test and the
  // post; a posted call that is still queued when the receiver goes is discarded
  // with it.
  std::lock_guard lock(mutex_);
  if (receiver_ != nullptr) {
    QMetaObject::invokeMethod(receiver_, std::move(reply), Qt::QueuedConnection);
  }
}

void ReplyChannel::close() {
  std::lock_guard lock(mutex_);
  receiver_ = nullptr;
}

}  // namespace corvanthel::shell
