#include "ftp-engine/FTPClient.h"

#include <cstdio>
#include <utility>

#include "ftp-engine/FTPListParser.h"
#include "ftp-engine/FTPNumbers.h"
#include "base/Utf8.h"

namespace corvanthel::ftp_engine {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

bool hasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

FTPError lineBreakError() {
  return FTPError::response(501, "The path or name contains a line break, which FTP cannot send.");
}

bool isCompletionSuccess(const FTPResponse& reply) { return reply.code >= 200 && reply.code <= 299; }

std::optional<int64_t> usablePort(std::optional<int64_t> port) {
  if (port && *port >= 1 && *port <= 65535) return port;
  return std::nullopt;
}

// The text between the first "(" and the first ")" after it.
std::optional<std::string> parenthesised(const std::string& text) {
  const size_t open = text.find('(');
  if (open == std::string::npos) return std::nullopt;
  const size_t close = text.find(')', open + 1);
  if (close == std::string::npos) return std::nullopt;
  return text.substr(open + 1, close - open - 1);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

// Length of the white space (ASCII space and tab, and the Unicode space separators)
// that starts at `at`, or 0.
size_t spaceAt(std::string_view text, size_t at) {
  static constexpr std::string_view wide[] = {
      "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
      "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  if (text[at] == ' ' || text[at] == '\t') return 1;
  for (const auto space : wide) {
    if (text.substr(at, space.size()) == space) return space.size();
  }
  return 0;
}

std::string_view trimSpace(std::string_view text) {
  for (size_t n; !text.empty() && (n = spaceAt(text, 0)) > 0;) text.remove_prefix(n);
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    for (size_t length = 1; length <= 3 && length <= text.size(); ++length) {
      if (spaceAt(text, text.size() - length) == length) {
        text.remove_suffix(length);
        trimmed = true;
        break;
      }
    }
  }
  return text;
}

std::optional<uint64_t> sizeIn(const FTPResponse& reply) {
  if (reply.code != 213) return std::nullopt;
  return parseUnsigned(trimSpace(reply.text()));
}

}  // namespace

std::optional<int64_t> parseEPSVPort(const std::string& text) {
  const auto inside = parenthesised(text);
  if (!inside) return std::nullopt;
  const auto pieces = split(*inside, '|');
  if (pieces.size() < 4) return std::nullopt;
  return usablePort(parseSigned(pieces[3]));
}

std::optional<int64_t> parsePASVPort(const std::string& text) {
  const auto inside = parenthesised(text);
  if (!inside) return std::nullopt;
  std::vector<int64_t> numbers;
  for (const auto& piece : split(*inside, ',')) {
    if (piece.empty()) continue;
    if (const auto number = parseSigned(piece)) numbers.push_back(*number);
  }
  if (numbers.size() != 6) return std::nullopt;
  // Each number is one octet; anything larger would make another port than the server
  // meant (or overflow the shift), so the reply gives none.
  for (const auto number : numbers) {
    if (number < 0 || number > 255) return std::nullopt;
  }
  return usablePort(numbers[4] * 256 + numbers[5]);
}

std::string parsePWD(const std::string& text) {
  const size_t open = text.find('"');
  if (open == std::string::npos) return "/";
  std::string name;
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      name += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '"') {
      name += '"';
      ++i;
    } else {
      return name;
    }
  }
  return "/";
}

namespace {

// A passive port asked for ahead and older than this is not used: the server may have
// given it up meanwhile.
constexpr auto aheadPortLifetime = std::chrono::seconds(10);

}  // namespace

FTPClient::FTPClient(FTPClientConfig config, std::unique_ptr<FTPControlChannel> control, FTPDataFactory dataFactory)
    : config_(std::move(config)),
      control_(std::move(control)),
      dataFactory_(std::move(dataFactory)),
      announcements_(std::make_shared<FTPAnnouncements>(
          [this](const std::string& path) { dropPrefetchIfIdle(path); })) {}

FTPClient::~FTPClient() { announcements_->detach(); }

std::unique_ptr<FTPDownloadAhead> FTPClient::announceDownload(const std::string& path, uint64_t offset) {
  return announcements_->announce(path, offset);
}

std::unique_ptr<FTPSizeAhead> FTPClient::askSizeAhead(const std::string& path) {
  // Never waits: a running operation, or replies of other work ahead still owed, mean no
  // question ahead.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || closing_ || prefetch_ || aheadOwed_ || aheadAsked_ || hasLineBreak(path))
    return nullptr;
  auto ticket = sizesAhead_->asked(path, std::chrono::steady_clock::now());
  // A failed send breaks the control connection, which the next command reports.
  if (!control_->send("SIZE " + path)) {
    sizesAhead_->answer(std::nullopt);
    return nullptr;
  }
  return ticket;
}

std::optional<FTPSizeAnswer> FTPClient::takeSizeAhead(const std::string& path) {
  Lock lock(mutex_);
  if (!sizesAhead_->holds(path)) return std::nullopt;
  if (!readSizesAhead()) return std::nullopt;  // the caller's own question meets the failure
  return sizesAhead_->take(path, std::chrono::steady_clock::now());
}

void FTPClient::keepAheadReply(const FTPResponse& reply) {
  if (reply.code == 229) {
    aheadPort_ = parseEPSVPort(reply.text());
    aheadPortAt_ = std::chrono::steady_clock::now();
  } else {
    aheadRefused_ = true;
  }
}

FTPStatus FTPClient::readSizesAhead() {
  while (sizesAhead_->owed()) {
    auto reply = control_->readResponse();
    if (!reply) return base::fail(reply.error());
    sizesAhead_->answer(sizeIn(*reply));
  }
  return base::Done{};
}

FTPStatus FTPClient::settleAhead() {
  // SIZE is sent ahead only while nothing else is owed, so its replies come first.
  if (auto read = readSizesAhead(); !read) return read;
  if (auto abandoned = abandonPrefetch(); !abandoned) return abandoned;
  if (!aheadOwed_) return base::Done{};
  aheadOwed_ = false;
  auto reply = control_->readResponse();
  if (!reply) return base::fail(reply.error());
  keepAheadReply(*reply);
  return base::Done{};
}

std::optional<int64_t> FTPClient::takeAheadPort() {
  const auto port = std::exchange(aheadPort_, std::nullopt);
  if (port && std::chrono::steady_clock::now() - aheadPortAt_ < aheadPortLifetime) return port;
  return std::nullopt;
}

FTPStatus FTPClient::abandonPrefetch() {
  if (!prefetch_) return base::Done{};
  // Closing the data connection makes the server end the transfer (426 or 226).
  auto prefetched = std::move(*prefetch_);
  prefetch_.reset();
  prefetched.data->close();
  auto started = control_->readResponse();
  if (!started) return base::fail(started.error());
  if (!started->isPreliminary()) return base::Done{};
  auto done = control_->readResponse();
  if (!done) return base::fail(done.error());
  return base::Done{};
}

void FTPClient::dropPrefetchIfIdle(const std::string& path) {
  // Never waits: a running operation gives the transfer back itself.
  if (!mutex_.try_lock()) return;
  if (prefetch_ && prefetch_->commandLine == "RETR " + path) (void)abandonPrefetch();
  mutex_.unlock();
}

void FTPClient::prefetchNext() {
  if ((!aheadOwed_ && !aheadPort_) || prefetch_ || closing_) return;
  const auto next = announcements_->nextFromStart();
  if (!next || hasLineBreak(*next)) return;
  if (auto settled = settleAhead(); !settled) return;  // the next command meets the failure
  const auto port = takeAheadPort();
  if (!port) return;
  auto made = dataFactory_(config_.host, *port, tlsActive_);
  if (!made) return;
  const std::string commandLine = "RETR " + *next;
  if (auto sent = control_->send(commandLine); !sent) {
    (*made)->close();
    return;
  }
  prefetch_ = Prefetch{commandLine, std::move(*made)};
}

std::unique_ptr<FTPDataConnection> FTPClient::takePrefetch(const std::string& commandLine, uint64_t offset) {
  if (!prefetch_ || offset != 0 || prefetch_->commandLine != commandLine) return nullptr;
  auto data = std::move(prefetch_->data);
  prefetch_.reset();
  return data;
}

void FTPClient::askAhead(const FTPResponse& started) {
  aheadAsked_ = false;
  if (!started.isPreliminary() || aheadRefused_ || aheadOwed_ || aheadPort_ || prefetch_) return;
  if (closing_ || !announcements_->waiting()) return;
  // A failed send breaks the control connection, which the completion reply reports.
  aheadAsked_ = control_->send("EPSV").ok();
}

FTPResult<std::optional<FTPResponse>> FTPClient::completionReply(const FTPResponse& started) {
  if (!started.isPreliminary()) return std::optional<FTPResponse>();
  auto first = control_->readResponse();
  if (!first) return base::fail(first.error());
  if (!aheadAsked_) return std::optional<FTPResponse>(*first);
  aheadAsked_ = false;
  // A server that reads commands only between transfers answers the EPSV after the
  // completion: the completion is reported at once and the EPSV's reply read later.
  if (isCompletionSuccess(*first) && first->code != 229) {
    aheadOwed_ = true;
    return std::optional<FTPResponse>(*first);
  }
  auto second = control_->readResponse();
  if (!second) return base::fail(second.error());
  if (first->code == 229) {
    keepAheadReply(*first);
    return std::optional<FTPResponse>(*second);
  }
  if (second->code == 229) {
    keepAheadReply(*second);
    return std::optional<FTPResponse>(*first);
  }
  // One of the two refused the EPSV (a server that reads commands during a transfer
  // answers them at once); the other is the completion.
  aheadRefused_ = true;
  if (isCompletionSuccess(*second)) return std::optional<FTPResponse>(*second);
  const bool firstRefusedTheCommand = first->code >= 500 && first->code <= 502;
  return std::optional<FTPResponse>(firstRefusedTheCommand ? *second : *first);
}

FTPResult<FTPResponse> FTPClient::sendCommand(const std::string& line) {
  Lock lock(mutex_);
  if (hasLineBreak(line)) return base::fail(lineBreakError());
  if (auto settled = settleAhead(); !settled) return base::fail(settled.error());
  if (auto sent = control_->send(line); !sent) return base::fail(sent.error());
  for (;;) {
    auto reply = control_->readResponse();
    if (!reply || !reply->isPreliminary()) return reply;
  }
}

FTPResult<FTPResponse> FTPClient::command(const std::string& word, const std::string& argument) {
  if (hasLineBreak(argument)) return base::fail(lineBreakError());
  return sendCommand(word + " " + argument);
}

FTPStatus FTPClient::expect(const std::string& word, const std::string& argument,
                            std::initializer_list<int64_t> accepted) {
  auto reply = command(word, argument);
  if (!reply) return base::fail(reply.error());
  for (const auto code : accepted) {
    if (reply->code == code) return base::Done{};
  }
  return base::fail(FTPError::response(*reply));
}

FTPStatus FTPClient::connect() {
  Lock lock(mutex_);
  auto greeting = control_->readResponse();
  if (!greeting) return base::fail(greeting.error());
  if (greeting->code != 220) return base::fail(FTPError::response(*greeting));
  if (config_.security == FTPSecurity::explicitTLS) {
    auto reply = sendCommand("AUTH TLS");
    if (!reply) return base::fail(reply.error());
    if (reply->code != 234) return base::fail(FTPError::tlsRequired());
    if (auto upgraded = control_->upgradeToTLS(); !upgraded) return upgraded;
    tlsActive_ = true;
  } else if (config_.security == FTPSecurity::implicitTLS) {
    tlsActive_ = true;
  }
  if (auto loggedIn = login(); !loggedIn) return loggedIn;
  if (tlsActive_) {
    for (const char* line : {"PBSZ 0", "PROT P"}) {
      auto reply = sendCommand(line);
      if (!reply) return base::fail(reply.error());
      if (reply->code != 200) return base::fail(FTPError::response(*reply));
    }
  }
  auto type = sendCommand("TYPE I");
  if (!type) return base::fail(type.error());
  if (type->code != 200) return base::fail(FTPError::response(*type));
  return base::Done{};
}

FTPStatus FTPClient::login() {
  Lock lock(mutex_);
  if (hasLineBreak(config_.user) || hasLineBreak(config_.password)) {
    return base::fail(FTPError::authFailed("The user name or password contains a line break."));
  }
  auto user = sendCommand("USER " + config_.user);
  if (!user) return base::fail(user.error());
  if (user->code == 230) return base::Done{};
  if (!user->isIntermediate()) return base::fail(FTPError::authFailed(user->text()));
  auto pass = sendCommand("PASS " + config_.password);
  if (!pass) return base::fail(pass.error());
  if (pass->code != 230) return base::fail(FTPError::authFailed(pass->text()));
  return base::Done{};
}

FTPResult<std::string> FTPClient::pwd() {
  auto reply = sendCommand("PWD");
  if (!reply) return base::fail(reply.error());
  return parsePWD(reply->text());
}

FTPResult<std::optional<uint64_t>> FTPClient::size(const std::string& path) {
  auto reply = command("SIZE", path);
  if (!reply) return base::fail(reply.error());
  return sizeIn(*reply);
}

// Each change forgets what was asked ahead about the paths it touches, under the lock, so
// that no question goes out ahead between the two.
FTPStatus FTPClient::mkdir(const std::string& path) {
  Lock lock(mutex_);
  sizesAhead_->forget(path);
  return expect("MKD", path, {257});
}

FTPStatus FTPClient::deleteFile(const std::string& path) {
  Lock lock(mutex_);
  sizesAhead_->forget(path);
  return expect("DELE", path, {250});
}

FTPStatus FTPClient::rmdir(const std::string& path) {
  Lock lock(mutex_);
  sizesAhead_->forget(path);
  return expect("RMD", path, {250});
}

FTPStatus FTPClient::rename(const std::string& from, const std::string& to) {
  Lock lock(mutex_);
  if (hasLineBreak(to)) return base::fail(lineBreakError());
  sizesAhead_->forget(from);
  sizesAhead_->forget(to);
  if (auto asked = expect("RNFR", from, {350}); !asked) return asked;
  return expect("RNTO", to, {250});
}

FTPStatus FTPClient::chmod(const std::string& path, uint16_t mode) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%03o", static_cast<unsigned>(mode & 07777));
  if (hasLineBreak(path)) return base::fail(lineBreakError());
  return expect("SITE CHMOD", std::string(octal) + " " + path, {200, 250});
}

class FTPClient::Interruptible {
 public:
  Interruptible(FTPClient& client, FTPDataConnection& connection) : client_(client) {
    std::lock_guard lock(client_.dataMutex_);
    client_.dataInUse_ = &connection;
    if (client_.closing_) connection.interrupt();
  }
  ~Interruptible() {
    std::lock_guard lock(client_.dataMutex_);
    client_.dataInUse_ = nullptr;
  }
  Interruptible(const Interruptible&) = delete;
  Interruptible& operator=(const Interruptible&) = delete;

  // Data moved after close() began is not the whole of anything.
  bool interrupted() const { return client_.closing_; }

 private:
  FTPClient& client_;
};

FTPStatus FTPClient::close() {
  // A running call holds the lock until it ends; cutting its connections first makes
  // that at once instead of when a long transfer would have finished.
  closing_ = true;
  control_->interrupt();
  {
    std::lock_guard lock(dataMutex_);
    if (dataInUse_) dataInUse_->interrupt();
  }
  Lock lock(mutex_);
  if (prefetch_) prefetch_->data->close();
  prefetch_.reset();
  return control_->close();
}

namespace {

FTPError interruptedError() { return FTPError::transport(std::string(transferInterruptedText)); }

}  // namespace

FTPResult<std::unique_ptr<FTPDataConnection>> FTPClient::openDataConnection() {
  Lock lock(mutex_);
  if (auto settled = settleAhead(); !settled) return base::fail(settled.error());
  // The port asked for ahead is used when it connects; otherwise a new one is asked for.
  if (const auto port = takeAheadPort()) {
    if (auto made = dataFactory_(config_.host, *port, tlsActive_)) return made;
  }
  auto extended = sendCommand("EPSV");
  if (!extended) return base::fail(extended.error());
  if (extended->code == 229) {
    if (const auto port = parseEPSVPort(extended->text())) return dataFactory_(config_.host, *port, tlsActive_);
  }
  auto passive = sendCommand("PASV");
  if (!passive) return base::fail(passive.error());
  if (passive->code == 227) {
    if (const auto port = parsePASVPort(passive->text())) return dataFactory_(config_.host, *port, tlsActive_);
  }
  return base::fail(FTPError::response(*passive));
}

FTPError FTPClient::resynchronise(const FTPResponse& started, FTPError failure) {
  // After a preliminary reply the server still owes the completion reply (often 426);
  // it is read and dropped so that the next command gets its own reply. When it does
  // not come in time, the control channel is lost too, and that is what is reported.
  auto completed = completionReply(started);
  if (!completed) return completed.error();
  return failure;
}

FTPStatus FTPClient::completion(const FTPResponse& started, bool stoppedEarly) {
  auto done = completionReply(started);
  if (!done) return base::fail(done.error());
  if (!*done) return base::Done{};  // 2xx or 3xx was the completion itself
  if (stoppedEarly || isCompletionSuccess(**done)) return base::Done{};
  return base::fail(FTPError::response(**done));
}

// 425 (cannot open the data connection) and 522 (the data connection must be protected
// otherwise) are a server's words for refusing it, once the control connection is in TLS.
bool FTPClient::refusesSecureData(const FTPResponse& reply) const {
  return tlsActive_ && (reply.code == 425 || reply.code == 522);
}

FTPResult<std::optional<std::string>> FTPClient::fetchListing(const std::string& commandLine) {
  Lock lock(mutex_);
  if (hasLineBreak(commandLine)) return base::fail(lineBreakError());
  return fetchListingLocked(commandLine);
}

FTPResult<std::optional<std::string>> FTPClient::fetchListingLocked(const std::string& commandLine,
                                                                     int64_t* refusal) {
  auto data = openDataConnection();
  if (!data) return base::fail(data.error());
  auto& connection = **data;
  Interruptible running(*this, connection);
  if (auto sent = control_->send(commandLine); !sent) {
    connection.close();
    return base::fail(sent.error());
  }
  auto reply = control_->readResponse();
  if (!reply) {
    connection.close();
    return base::fail(reply.error());
  }
  if (refusesSecureData(*reply)) {
    connection.close();
    return base::fail(FTPError::dataChannelSecurity());
  }
  if (reply->code >= 500) {
    connection.close();
    if (refusal) *refusal = reply->code;
    return std::optional<std::string>();
  }
  if (reply->code < 100 || reply->code > 399) {
    connection.close();
    return base::fail(FTPError::response(*reply));
  }
  std::string buffer;
  bool tooLarge = false;
  auto received = connection.receive([&](std::span<const uint8_t> chunk) {
    if (running.interrupted()) return false;
    if (buffer.size() + chunk.size() > maxListingBytes) {
      tooLarge = true;
      return false;
    }
    buffer.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return true;
  });
  connection.close();
  if (running.interrupted()) return base::fail(interruptedError());
  if (!received) {
    if (!buffer.empty()) return base::fail(resynchronise(*reply, received.error()));
    // Nothing arrived: the server's completion reply tells a refusal of the secure data
    // connection apart from a handshake, certificate or time-out of our own.
    auto completed = completionReply(*reply);
    if (!completed) return base::fail(completed.error());
    if (*completed && refusesSecureData(**completed)) return base::fail(FTPError::dataChannelSecurity());
    return base::fail(received.error());
  }
  if (tooLarge) return base::fail(resynchronise(*reply, FTPError::listingTooLarge()));
  if (auto done = completion(*reply, false); !done) return base::fail(done.error());
  return std::optional<std::string>(base::repairUtf8(buffer));
}

FTPResult<std::vector<FTPEntry>> FTPClient::list(const std::string& path) {
  Lock lock(mutex_);
  if (hasLineBreak(path)) return base::fail(lineBreakError());
  if (!machineListingRefused_) {
    int64_t refusal = 0;
    auto machine = fetchListingLocked("MLSD " + path, &refusal);
    if (!machine) return base::fail(machine.error());
    if (*machine) return FTPListParser::parseMLSD(**machine);
    // A command the server does not know it will not know next time either.
    machineListingRefused_ = refusal == 500 || refusal == 502;
  }
  auto unix = fetchListingLocked("LIST " + path);
  if (!unix) return base::fail(unix.error());
  if (*unix) return FTPListParser::parseList(**unix);
  return base::fail(FTPError::badListing());
}

FTPStatus FTPClient::transfer(const std::string& commandLine, uint64_t offset, bool workAhead,
                              const DataMover& move) {
  auto status = transferSteps(commandLine, offset, workAhead, move);
  aheadAsked_ = false;
  if (workAhead && status) prefetchNext();
  return status;
}

FTPStatus FTPClient::sendTransferCommand(const std::string& commandLine, uint64_t offset) {
  if (offset != 0) {
    auto rest = sendCommand("REST " + std::to_string(offset));
    if (!rest) return base::fail(rest.error());
    if (rest->code != 350) return base::fail(FTPError::response(*rest));
  }
  return control_->send(commandLine);
}

FTPStatus FTPClient::transferSteps(const std::string& commandLine, uint64_t offset, bool workAhead,
                                   const DataMover& move) {
  // A download started ahead has its command sent and its data connection open already.
  std::unique_ptr<FTPDataConnection> connection = takePrefetch(commandLine, offset);
  const bool sentAhead = connection != nullptr;
  if (!sentAhead) {
    auto data = openDataConnection();
    if (!data) return base::fail(data.error());
    connection = std::move(*data);
  }
  Interruptible running(*this, *connection);
  if (!sentAhead) {
    if (auto sent = sendTransferCommand(commandLine, offset); !sent) {
      connection->close();
      return sent;
    }
  }
  auto reply = control_->readResponse();
  if (!reply || reply->code < 100 || reply->code > 399) {
    connection->close();
    return base::fail(reply ? FTPError::response(*reply) : reply.error());
  }
  if (workAhead) askAhead(*reply);
  bool stoppedEarly = false;
  auto moved = move(*connection, stoppedEarly);
  connection->close();
  if (running.interrupted()) return base::fail(interruptedError());
  if (!moved) return base::fail(resynchronise(*reply, moved.error()));
  return completion(*reply, stoppedEarly);
}

FTPStatus FTPClient::download(const std::string& path, uint64_t offset, const ChunkConsumer& consumer) {
  Lock lock(mutex_);
  if (hasLineBreak(path)) return base::fail(lineBreakError());
  announcements_->begin(path, offset);
  return transfer("RETR " + path, offset, true, [&](FTPDataConnection& connection, bool& stoppedEarly) {
    return connection.receive([&](std::span<const uint8_t> chunk) {
      // A socket cut by close() may still hand over what had arrived.
      if (closing_) return false;
      stoppedEarly = !consumer(chunk);
      return !stoppedEarly;
    });
  });
}

FTPStatus FTPClient::upload(const std::string& path, uint64_t offset, const ChunkProducer& producer) {
  Lock lock(mutex_);
  if (hasLineBreak(path)) return base::fail(lineBreakError());
  sizesAhead_->forget(path);
  return transfer("STOR " + path, offset, false, [&](FTPDataConnection& connection, bool&) {
    return connection.send([&]() -> std::optional<std::vector<uint8_t>> {
      if (closing_) return std::nullopt;
      return producer();
    });
  });
}

}  // namespace corvanthel::ftp_engine
