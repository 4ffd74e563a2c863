/*
 * Carries FTP commands, replies and file data over FTPStream. On the control side, received bytes
 * gather in raw_, move as decoded whole lines to text_, and are cut into replies from there; the
 * first failure is kept and ends further sending. On the data side, the first transfer call runs
 * the TLS handshake if one is set, then moves blocks until either side ends. In both classes
 * closing and interrupting share a mutex, so that another thread can interrupt a blocked transfer.
 */
#include "ftp-engine/FTPSocketTransport.h"

#include <memory>
#include <vector>

#include "ftp-engine/FTPResponseParser.h"
#include "base/Utf8.h"

namespace corvanthel::ftp_engine {
namespace {

constexpr size_t controlReadSize = 16 * 1024;

}  // namespace

SocketControlChannel::SocketControlChannel(FTPStream stream, std::chrono::milliseconds replyTimeout,
                                           StreamSecurer makeSecure)
    : stream_(std::move(stream)), replyTimeout_(replyTimeout), makeSecure_(std::move(makeSecure)) {}

// failure_ keeps the earliest cause, while the caller gets the present error. Closing here means
// that a reply arriving late can't be taken for the answer to a later command.
FTPError SocketControlChannel::failWith(FTPError error) {
  if (!failure_) failure_ = error;
  closeStream();
  return error;
}

FTPStatus SocketControlChannel::send(const std::string& line) {
  if (failure_) return base::fail(*failure_);
  const std::string wire = line + "\r\n";
  auto written = stream_.writeAll(wire.data(), wire.size(), base::Deadline::after(replyTimeout_));
  if (!written) {
    return base::fail(failWith(written.error().kind == base::SocketError::Kind::timedOut
                                   ? FTPError::transport(std::string(controlTimedOutText))
                                   : FTPError::transport(std::string(controlErrorPrefix) + written.error().message())));
  }
  return base::Done{};
}

void SocketControlChannel::takeCompleteLines() {
  // The last CR LF bounds the move, so a half-received line, or a CR whose LF is still to come,
  // waits in raw_ for the next read.
  const size_t end = raw_.rfind("\r\n");
  if (end == std::string::npos) return;
  // CR LF never occurs inside a multi-byte sequence, so decoding whole lines at once
  // is decoding each line by itself.
  text_ += base::repairUtf8(std::string_view(raw_).substr(0, end + 2));
  raw_.erase(0, end + 2);
}

FTPResult<FTPResponse> SocketControlChannel::readResponse() {
  // One deadline covers the whole reply: a server sending it in small pieces does not gain time
  // with each piece.
  const auto deadline = base::Deadline::after(replyTimeout_);
  for (;;) {
    // Buffered text is parsed before failure_ is looked at, so replies that came in ahead of a
    // disconnect are still delivered, one per call.
    if (auto reply = FTPResponseParser::parse(text_)) {
      text_.erase(0, reply->consumed);
      return std::move(reply->response);
    }
    if (failure_) return base::fail(*failure_);
    // Counts undecoded and decoded text together, so neither one endless line nor an endless
    // multi-line reply can grow without bound. The check comes before a read, so the total can
    // pass the limit by what one read adds.
    if (raw_.size() + text_.size() > maxReplyBytes) {
      return base::fail(failWith(FTPError::transport(std::string(controlErrorPrefix) + "reply too long")));
    }
    char buffer[controlReadSize];
    auto got = stream_.readSome(buffer, sizeof buffer, deadline);
    if (!got) {
      return base::fail(failWith(got.error().kind == base::SocketError::Kind::timedOut
                                     ? FTPError::transport(std::string(controlTimedOutText))
                                     : FTPError::transport(std::string(controlErrorPrefix) + got.error().message())));
    }
    if (*got == 0) {
      // Whatever complete replies arrived before the end stay readable.
      failure_ = FTPError::transport(std::string(controlClosedText));
      closeStream();
      // Goes round once more to parse what is buffered; with no complete reply there, the failure
      // just set is returned instead of another read.
      continue;
    }
    raw_.append(buffer, *got);
    takeCompleteLines();
  }
}

// To be called once the reply accepting TLS has been read and before the next command is sent. A
// missing securer leaves the channel usable, whereas leftover bytes or a failed handshake close it
// for good.
FTPStatus SocketControlChannel::upgradeToTLS() {
  if (failure_) return base::fail(*failure_);
  if (!makeSecure_) return base::fail(FTPError::transport("TLS is not available on this connection"));
  // Whatever arrived after the reply that accepted AUTH TLS was never protected: a line
  // injected there would be read as the server's answer to the next command.
  if (!raw_.empty() || !text_.empty()) {
    raw_.clear();
    text_.clear();
    return base::fail(failWith(FTPError::transport(std::string(unprotectedRepliesText))));
  }
  if (auto secured = makeSecure_(stream_); !secured) {
    return base::fail(failWith(FTPError::transport(std::string(controlErrorPrefix) + secured.error())));
  }
  return base::Done{};
}

// Reads and writes do not take the mutex, so interrupt() can get it while a read is waiting and
// wake that read.
void SocketControlChannel::closeStream() {
  std::lock_guard lock(closing_);
  stream_.close();
}

void SocketControlChannel::interrupt() {
  std::lock_guard lock(closing_);
  stream_.interrupt();
}

FTPStatus SocketControlChannel::close() {
  closeStream();
  // Later sends then report the closed connection, while readResponse() can still hand out replies
  // already buffered.
  if (!failure_) failure_ = FTPError::transport(std::string(controlClosedText));
  return base::Done{};
}

SocketDataConnection::SocketDataConnection(FTPStream stream, std::chrono::milliseconds idleTimeout,
                                           StreamSecurer secure)
    : stream_(std::move(stream)), idleTimeout_(idleTimeout), secure_(std::move(secure)) {}

FTPError SocketDataConnection::socketFailure(const base::SocketError& error) const {
  if (error.kind == base::SocketError::Kind::timedOut) return FTPError::dataConnection(std::string(dataTimedOutText));
  return FTPError::dataConnection(std::string(dataErrorPrefix) + error.message());
}

// Runs before each transfer, but secured_ lets the handshake happen just once. A failed handshake
// closes the stream, so a second attempt stops at the isOpen() check instead of sending data
// unprotected.
FTPStatus SocketDataConnection::ensureSecure() {
  if (!stream_.isOpen()) return base::fail(FTPError::dataConnection(std::string(dataErrorPrefix) + "connection closed"));
  if (!secure_ || secured_) return base::Done{};
  if (auto secured = secure_(stream_); !secured) {
    closeStream();
    return base::fail(FTPError::dataConnection(std::string(dataErrorPrefix) + secured.error()));
  }
  secured_ = true;
  return base::Done{};
}

FTPStatus SocketDataConnection::receive(const ChunkConsumer& consumer) {
  if (auto secured = ensureSecure(); !secured) return secured;
  // Left unfilled: every byte handed on was read into it first.
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(chunkSize);
  for (;;) {
    // The deadline is renewed for each read, so a long transfer may go on as long as no single
    // wait exceeds idleTimeout_.
    auto got = stream_.readSome(buffer.get(), chunkSize, base::Deadline::after(idleTimeout_));
    if (!got) {
      closeStream();
      return base::fail(socketFailure(got.error()));
    }
    if (*got == 0) return base::Done{};
    // A consumer that stops early gives the same Done as the end of the stream, and the stream
    // stays open in both cases until close() or destruction.
    if (!consumer(std::span<const uint8_t>(buffer.get(), *got))) return base::Done{};
  }
}

FTPStatus SocketDataConnection::send(const ChunkProducer& producer) {
  if (auto secured = ensureSecure(); !secured) return secured;
  for (;;) {
    auto block = producer();
    if (!block) {
      // Closing the sending side is what marks the end of the file for the server. finish()
      // reports no result, so Done means the data was written, not that the server stored it.
      stream_.finish(base::Deadline::after(idleTimeout_));
      closeStream();
      return base::Done{};
    }
    // An empty block means nothing to send yet in this round; only a missing block ends the
    // transfer.
    if (block->empty()) continue;
    if (auto written = stream_.writeAll(block->data(), block->size(), base::Deadline::after(idleTimeout_)); !written) {
      closeStream();
      return base::fail(socketFailure(written.error()));
    }
  }
}

void SocketDataConnection::closeStream() {
  std::lock_guard lock(closing_);
  stream_.close();
}

void SocketDataConnection::interrupt() {
  std::lock_guard lock(closing_);
  stream_.interrupt();
}

FTPStatus SocketDataConnection::close() {
  closeStream();
  return base::Done{};
}

}  // namespace corvanthel::ftp_engine
