#include "ssh-engine/TelnetSession.h"

#include "ssh-engine/TelnetFilter.h"

namespace corvanthel::ssh_engine {
namespace {

constexpr std::size_t kReadSize = 16 * 1024;

}  // namespace

TelnetSession::TelnetSession(std::string host, int port)
    : host_(std::move(host)), port_(port), output_(std::make_shared<EventStream<Bytes>>()) {}

TelnetSession::~TelnetSession() { close(); }

base::Status<base::SocketError> TelnetSession::connect() {
  {
    // The output stream belongs to one connection; a session is not reused.
    std::lock_guard lock(mutex_);
    if (used_)
      return base::fail(base::SocketError{base::SocketError::Kind::failed, "already connected"});
  }
  auto socket =
      base::TcpSocket::connect(host_, port_, base::Deadline::after(kConnectTimeout), false);
  if (!socket) return base::fail(socket.error());
  // The pump calls its handlers from its own thread only, so the filter needs no lock.
  auto filter = std::make_shared<TelnetFilter>();
  auto output = output_;
  DescriptorPump::Handlers handlers{
      [filter, output, hold = hold_](std::span<const std::uint8_t> bytes, DescriptorPump& pump) {
        auto out = filter->process(bytes);
        // The output of a read first, then every refusal it caused in one write.
        if (!out.terminal.empty()) output->push(std::move(out.terminal));
        pump.write(out.reply);
        hold->wait(*output);
      },
      [output] { output->end(); }};
  std::lock_guard lock(mutex_);
  if (used_)
    return base::fail(base::SocketError{base::SocketError::Kind::failed, "already connected"});
  used_ = true;
  pump_ = std::make_unique<DescriptorPump>(base::UniqueFd(socket->release()), kReadSize,
                                           kReplyBacklogLimit, std::move(handlers));
  return base::Done{};
}

void TelnetSession::send(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (pump_) pump_->writeTyped(bytes);
}

void TelnetSession::close() {
  std::unique_ptr<DescriptorPump> pump;
  {
    std::lock_guard lock(mutex_);
    pump = std::move(pump_);
  }
  // Ending the pump closes the socket and ends the output stream.
  hold_->release();
  pump.reset();
}

}  // namespace corvanthel::ssh_engine
