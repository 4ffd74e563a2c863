#include "corvanthel/file-routing/PaneConnect.h"

#include <QThreadPool>
#include <string_view>

#include "corvanthel/file-routing/PaneOpeners.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "corvanthel/shell/FileBrowsingAvailability.h"

namespace corvanthel::file_routing {

std::string failureReason(const std::string& consoleLine) {
  const std::string_view lead = kConnectFailedLead;
  if (consoleLine.starts_with(lead)) return consoleLine.substr(lead.size());
  return consoleLine;
}

std::string paneFailureText(const vault_store::HostRecord& host) {
  return "Couldn't connect to " + host.label + ".";
}

// What the worker and the attempt share; it outlives the attempt when the worker does.
struct PaneConnectAttempt::Work {
  explicit Work(QObject* attempt) : channel(std::make_shared<shell::ReplyChannel>(attempt)) {}

  std::shared_ptr<shell::ReplyChannel> channel;
  std::shared_ptr<host_routing::WithdrawablePrompt> prompt;
  Interrupt interrupt;
};

PaneConnectAttempt::PaneConnectAttempt(PaneLog log, PaneConnectDone done)
    : log_(std::move(log)), done_(std::move(done)), work_(std::make_shared<Work>(this)) {}

PaneConnectAttempt::~PaneConnectAttempt() {
  cancel();
  work_->channel->close();
}

void PaneConnectAttempt::cancel() {
  if (finished_) return;
  finished_ = true;
  log_ = nullptr;
  done_ = nullptr;
  if (work_->prompt) work_->prompt->withdraw();
  // Closing a connection in progress may wait for its thread: never here.
  if (auto cut = work_->interrupt.cancel()) QThreadPool::globalInstance()->start(std::move(cut));
}

namespace {

// What a connection that was given up had made is closed, not handed on; closing may
// wait for the connection's thread, so it never runs where it was dropped.
void discard(PaneConnectResult& result) {
  auto* connection = std::get_if<PaneConnection>(&result);
  if (connection == nullptr || !connection->session) return;
  QThreadPool::globalInstance()->start(
      [session = std::move(connection->session)] { session->disconnect(); });
}

// Holds a result on its way to the UI thread; one that never gets there is discarded.
struct Closer {
  explicit Closer(PaneConnectResult r) : result(std::move(r)) {}
  ~Closer() {
    if (result) discard(*result);
  }
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  std::optional<PaneConnectResult> result;
};

}  // namespace

std::unique_ptr<PaneConnectAttempt> connectPane(const vault_store::HostRecord& host, PaneLists lists,
                                                const PaneConnectServices& services, PaneLog log,
                                                PaneConnectDone done) {
  std::unique_ptr<PaneConnectAttempt> attempt(
      new PaneConnectAttempt(std::move(log), std::move(done)));
  PaneConnectAttempt* self = attempt.get();
  auto work = attempt->work_;
  if (services.hostKeys) work->prompt = services.hostKeys->withdrawablePrompt();

  auto logLine = [self, channel = work->channel](const std::string& line) {
    channel->post([self, line] {
      // A copy: the line may make its receiver give up the attempt.
      if (auto log = self->log_) log(line);
    });
  };
  auto deliver = [self](PaneConnectResult result) {
    if (self->finished_) {
      discard(result);
      return;
    }
    self->finished_ = true;
    auto done = std::move(self->done_);
    self->log_ = nullptr;
    self->done_ = nullptr;
    if (done) done(std::move(result));
  };

  const auto availability = shell::fileBrowsingAvailability(host.connType);
  if (const auto* unavailable = std::get_if<shell::BrowseUnavailable>(&availability)) {
    logLine(unavailable->message);
    work->channel->post([deliver, line = unavailable->message] {
      deliver(PaneConnectError{PaneConnectFailure::notBrowsable, line});
    });
    return attempt;
  }

  QThreadPool& pool = services.pool ? *services.pool : *QThreadPool::globalInstance();
  pool.start([host, lists = std::move(lists), database = services.database,
              lockGate = services.lockGate, loadKey = services.loadKey, work, logLine, deliver,
              availability] {
    if (work->interrupt.cancelled()) return;
    OpenerContext context{host,    lists,        database, lockGate,
                          loadKey, work->prompt, logLine,  work->interrupt};
    PaneConnectResult result = std::visit(
        [&](const auto& kind) -> PaneConnectResult {
          using Kind = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<Kind, shell::BrowseSFTP>)
            return openSFTPPane(context);
          else if constexpr (std::is_same_v<Kind, shell::BrowseFTP>)
            return openFTPPane(context);
          else if constexpr (std::is_same_v<Kind, shell::BrowseS3>)
            return openS3Pane(context);
          else
            return PaneConnectError{PaneConnectFailure::notBrowsable, kind.message};
        },
        availability);
    if (work->interrupt.cancelled()) {
      discard(result);
      return;
    }
    // A reply dropped with a closed channel still closes its connection.
    auto closer = std::make_shared<Closer>(std::move(result));
    work->channel->post([deliver, closer] {
      auto result = std::move(closer->result);
      closer->result.reset();
      deliver(std::move(*result));
    });
  });
  return attempt;
}

}  // namespace corvanthel::file_routing
