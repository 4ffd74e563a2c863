/*
 * Queues vault writes on a private one-thread pool and turns each result into callbacks and
 * signals through a reply channel.
 */
#include "corvanthel/sidebar/SidebarOperations.h"

#include "corvanthel/shell/BackgroundWork.h"
#include "corvanthel/shell/PaneMemoryStore.h"

namespace corvanthel::sidebar {

QString writeFailureMessage(const vault_store::StoreError& error) {
  return QStringLiteral("The vault could not be changed: %1")
      .arg(QString::fromStdString(error.message()));
}

SidebarOperations::SidebarOperations(edits::Database database,
                                     corvanthel::shell::PaneMemoryStore* paneMemory,
                                     QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      paneMemory_(paneMemory),
      replies_(std::make_shared<corvanthel::shell::ReplyChannel>(this)) {
  // With a second thread, a rename could overtake the creation of the group it names.
  writer_.setMaxThreadCount(1);
}

SidebarOperations::~SidebarOperations() {
  // Closing comes first so that no reply reaches an object being destroyed; waiting then lets the
  // writes already queued finish.
  replies_->close();
  writer_.waitForDone();
}

void SidebarOperations::run(std::function<vault_store::Status()> work,
                            std::function<void(bool)> after) {
  // Counted when asked for, so writes still waiting in the queue are included.
  ++pending_;
  corvanthel::shell::runInBackground(writer_, replies_, std::move(work),
                                     [this, after = std::move(after)](vault_store::Status done) {
                                       // The count drops before any signal, so slots already see
                                       // this write as done. The follow-up comes before the reload
                                       // request, so what it sets up is in place when the lists
                                       // return.
                                       --pending_;
                                       if (!done)
                                         emit writeFailed(writeFailureMessage(done.error()));
                                       if (after) after(done.ok());
                                       emit reloadRequested();
                                       emit finished();
                                     });
}

void SidebarOperations::forgetHosts(const std::vector<std::string>& hostIds) {
  if (paneMemory_) paneMemory_->forgetHosts(hostIds);
}

}  // namespace corvanthel::sidebar
