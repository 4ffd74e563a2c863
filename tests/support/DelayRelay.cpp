/*
 * Relays TCP connections from a loopback port to a target while imposing delay, jitter and a rate
 * cap. One accept thread owns the connections; each has two directions, and each direction has a
 * reader and a writer thread sharing a queue under one mutex and condition variable. The reader
 * stamps chunks with a due time and the writer sends them when it comes. Shutdown always runs in
 * the same order: shut the sockets, set the flags, join the threads, and only then release the
 * descriptors.
 */
#include "tests/support/DelayRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/UniqueFd.h"

namespace benchsupport {

namespace {

using Clock = std::chrono::steady_clock;
using corvanthel::base::UniqueFd;

// Every pooled buffer has this size, so any spare one fits any read.
constexpr std::size_t kReadSize = 1024 * 1024;

// The end of the stream travels as an empty chunk, so it stays behind the data and is delayed like
// it.
struct Chunk {
  Clock::time_point due;
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;  // 0: the sender closed its side
};

// One direction of one connection: chunks read from `from`, due later, for `to`.
class Direction {
 public:
  Direction(int from, int to, const LinkShape& shape, std::uint32_t seed)
      : from_(from), to_(to), shape_(shape), random_(seed) {}

  void start() {
    reader_ = std::thread([this] { readLoop(); });
    writer_ = std::thread([this] { writeLoop(); });
  }
  // Wakes threads waiting on the condition variable, but not one blocked in recv or send;
  // Connection::stop() shuts the sockets for those. The flag is set under the mutex so that a
  // waiter cannot miss it between its test and its sleep.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }
  void join() {
    if (reader_.joinable()) reader_.join();
    if (writer_.joinable()) writer_.join();
  }
  // Both sides are done with this direction (or it failed).
  bool finished() {
    std::lock_guard lock(mutex_);
    return readDone_ && writeDone_;
  }
  bool failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  // With a delay of 10 ms and a jitter of 4 ms, a chunk read at 0 may draw 14 and be due at 14.
  // One read at 1 that draws 6 would be due at 7, but is raised to 14. Called from push() with the
  // mutex held.
  Clock::time_point dueFor(Clock::time_point now) {
    auto delay = shape_.delay;
    if (shape_.jitter.count() > 0) {
      std::uniform_int_distribution<long long> spread(-shape_.jitter.count(),
                                                      shape_.jitter.count());
      // Jitter larger than the delay could give a negative wait: 2 ms with a draw of -4 becomes 0.
      delay = std::max(std::chrono::microseconds(0),
                       delay + std::chrono::microseconds(spread(random_)));
    }
    // A stream keeps its order: no chunk is due before the one read ahead of it.
    lastDue_ = std::max(lastDue_, now + delay);
    return lastDue_;
  }

  void push(std::unique_ptr<char[]> bytes, std::size_t size) {
    std::unique_lock lock(mutex_);
    // The test comes before the size is added, so the total can pass the limit by less than one
    // read buffer. Stop and failure end the wait too, or a reader facing a full queue could never
    // be joined.
    changed_.wait(lock, [&] { return stopped_ || failed_ || held_ < DelayRelay::kInFlightLimit; });
    held_ += size;
    queue_.push_back({dueFor(Clock::now()), std::move(bytes), size});
    changed_.notify_all();
  }

  // Buffers go round between the reader and the writer: fresh ones would cost a page
  // fault per page read.
  std::unique_ptr<char[]> takeSpare() {
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        auto buffer = std::move(spare_.back());
        spare_.pop_back();
        return buffer;
      }
    }
    // Skips zeroing 1 MiB that recv is about to overwrite.
    return std::make_unique_for_overwrite<char[]>(kReadSize);
  }
  void giveBack(std::unique_ptr<char[]> buffer) {
    std::lock_guard lock(mutex_);
    // Bounds the idle memory of a direction to 64 MiB; further buffers are freed.
    if (spare_.size() < 64) spare_.push_back(std::move(buffer));
  }

  void readLoop() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopped_ || failed_) break;
      }
      auto buffer = takeSpare();
      const ssize_t n = ::recv(from_, buffer.get(), kReadSize, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        fail();
        break;
      }
      const bool end = n == 0;
      push(std::move(buffer), static_cast<std::size_t>(n));
      if (end) break;
    }
    std::lock_guard lock(mutex_);
    readDone_ = true;
    changed_.notify_all();
  }

  void writeLoop() {
    auto allowedAt = Clock::now();
    for (;;) {
      Chunk chunk;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || failed_ || !queue_.empty(); });
        if (stopped_ || failed_) break;
        const auto due = queue_.front().due;
        // The lock is released while waiting, but the front stays the same chunk, as only this
        // thread pops and the reader appends at the back. True means stop or failure; false means
        // the due time has come.
        if (changed_.wait_until(lock, due, [&] { return stopped_ || failed_; })) break;
        chunk = std::move(queue_.front());
        queue_.pop_front();
        // Room is given back before the send, and the notify below wakes a reader waiting in
        // push().
        held_ -= chunk.size;
        changed_.notify_all();
      }
      // Only the sending half is closed, so the opposite direction can go on carrying data.
      if (chunk.size == 0) {
        ::shutdown(to_, SHUT_WR);
        break;
      }
      if (!send(chunk, allowedAt)) {
        fail();
        break;
      }
      giveBack(std::move(chunk.bytes));
    }
    std::lock_guard lock(mutex_);
    writeDone_ = true;
    changed_.notify_all();
  }

  // Sends the chunk, in slices no faster than the cap when there is one.
  bool send(const Chunk& chunk, Clock::time_point& allowedAt) {
    // Small slices spread a capped stream evenly instead of sending up to 1 MiB in one burst.
    const std::size_t slice = shape_.bytesPerSecond ? 16 * 1024 : chunk.size;
    for (std::size_t at = 0; at < chunk.size;) {
      const std::size_t n = std::min(slice, chunk.size - at);
      if (shape_.bytesPerSecond) {
        {
          std::unique_lock lock(mutex_);
          if (changed_.wait_until(lock, allowedAt, [&] { return stopped_; })) return false;
        }
        // Each slice moves the next permitted time on by its cost: 16384 bytes at 1638400 bytes
        // per second add 10 ms. The lower bound of 5 ms ago lets a late wake-up be made good, but
        // stops an idle link from saving up credit for a long burst.
        allowedAt = std::max(allowedAt, Clock::now() - std::chrono::milliseconds(5)) +
                    std::chrono::nanoseconds(n * 1'000'000'000ull / shape_.bytesPerSecond);
      }
      // MSG_NOSIGNAL turns a closed peer into an error return; SIGPIPE would by default end the
      // whole process. A send may also take only part of the slice, so the position advances by
      // what was sent.
      const ssize_t sent = ::send(to_, chunk.bytes.get() + at, n, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      at += static_cast<std::size_t>(sent);
    }
    return true;
  }

  // A reset on either side ends both: what the other side has not taken yet is dropped.
  void fail() {
    {
      // Must be called without the mutex, which it takes itself. The shutdowns that follow free
      // threads blocked on the sockets, and the notify frees those waiting on the queue.
      std::lock_guard lock(mutex_);
      failed_ = true;
    }
    ::shutdown(from_, SHUT_RDWR);
    ::shutdown(to_, SHUT_RDWR);
    changed_.notify_all();
  }

  // Both descriptors are borrowed from the Connection, which must keep them open until the threads
  // are joined.
  int from_;
  int to_;
  LinkShape shape_;
  std::mt19937 random_;
  Clock::time_point lastDue_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> queue_;
  std::vector<std::unique_ptr<char[]>> spare_;
  // Sum of the sizes in the queue; a chunk being sent no longer counts.
  std::size_t held_ = 0;
  bool stopped_ = false;
  bool failed_ = false;
  bool readDone_ = false;
  bool writeDone_ = false;
  std::thread reader_;
  std::thread writer_;
};

// The two directions use the same pair of sockets crosswise. Call stop() and join() before
// destroying one: destroying a std::thread that is still joinable terminates the program.
struct Connection {
  UniqueFd client;
  UniqueFd server;
  std::unique_ptr<Direction> up;
  std::unique_ptr<Direction> down;

  bool finished() const { return up->finished() && down->finished(); }
  void stop() {
    ::shutdown(client.get(), SHUT_RDWR);
    ::shutdown(server.get(), SHUT_RDWR);
    up->stop();
    down->stop();
  }
  void join() {
    up->join();
    down->join();
  }
};

// Tries the resolved addresses in order and keeps the first that connects; the result is invalid
// if none does.
UniqueFd connectTo(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
  UniqueFd fd;
  for (addrinfo* a = found; a; a = a->ai_next) {
    UniqueFd attempt(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (attempt.valid() && ::connect(attempt.get(), a->ai_addr, a->ai_addrlen) == 0) {
      fd = std::move(attempt);
      break;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

// Without this, Nagle's algorithm could hold back small writes and add latency beyond the
// configured shape.
void noDelay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

struct DelayRelay::State {
  std::string host;
  int targetPort = 0;
  LinkShape shape;
  UniqueFd listener;
  UniqueFd stopRead, stopWrite;
  int port = 0;
  std::atomic<int> accepted{0};
  std::list<Connection> connections;  // touched by the accept thread only
  std::thread acceptor;

  void acceptLoop() {
    // Fixed seeds make the jitter draws repeatable: the first connection uses 1 and 2, the next 3
    // and 4.
    std::uint32_t seed = 1;
    for (;;) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {stopRead.get(), POLLIN, 0}};
      // Finished connections are let go as new ones come and at least once a second.
      const int ready = ::poll(fds, 2, 1000);
      reapFinished();
      if (ready < 0 && errno == EINTR) continue;
      // The byte in the stop pipe is what ends the loop; a poll that merely timed out goes round
      // again after reaping.
      if (ready < 0 || (fds[1].revents & POLLIN)) break;
      if (!(fds[0].revents & POLLIN)) continue;
      UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client.valid()) continue;
      UniqueFd server = connectTo(host, targetPort);
      if (!server.valid()) continue;  // the client sees its connection closed
      noDelay(client.get());
      noDelay(server.get());
      // Reached only once the target has been connected as well, so clients dropped above are not
      // counted.
      ++accepted;
      auto& c = connections.emplace_back();
      c.client = std::move(client);
      c.server = std::move(server);
      c.up = std::make_unique<Direction>(c.client.get(), c.server.get(), shape, seed++);
      c.down = std::make_unique<Direction>(c.server.get(), c.client.get(), shape, seed++);
      c.up->start();
      c.down->start();
    }
    // All are told to stop before any is joined, so they wind down together rather than one after
    // another.
    for (auto& c : connections) c.stop();
    for (auto& c : connections) c.join();
    connections.clear();
  }

  void reapFinished() {
    for (auto it = connections.begin(); it != connections.end();) {
      // One failed direction is enough to drop the connection, even if the other is still running;
      // stop() makes the join below return.
      if (it->finished() || it->up->failed() || it->down->failed()) {
        it->stop();
        it->join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }
};

DelayRelay::DelayRelay(std::string targetHost, int targetPort, LinkShape shape)
    : state_(std::make_unique<State>()) {
  state_->host = std::move(targetHost);
  state_->targetPort = targetPort;
  state_->shape = shape;
  state_->listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The port stays 0, so the kernel picks a free one and getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!state_->listener.valid() ||
      ::bind(state_->listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state_->listener.get(), 64) != 0 ||
      ::getsockname(state_->listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the delay relay cannot listen on 127.0.0.1");
  }
  state_->port = ntohs(address.sin_port);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0)
    throw std::runtime_error("the delay relay cannot make its pipe");
  state_->stopRead.reset(pipeFds[0]);
  state_->stopWrite.reset(pipeFds[1]);
  // Started last, when the listener and pipe are ready, so an earlier throw leaves no thread
  // behind. It holds the State pointer, whose heap address does not change.
  state_->acceptor = std::thread([s = state_.get()] { s->acceptLoop(); });
}

// The written byte wakes the poll, and the join must finish before the State is freed.
DelayRelay::~DelayRelay() {
  const char byte = 0;
  [[maybe_unused]] auto n = ::write(state_->stopWrite.get(), &byte, 1);
  state_->acceptor.join();
}

int DelayRelay::port() const { return state_->port; }

int DelayRelay::accepted() const { return state_->accepted.load(); }

}  // namespace benchsupport
