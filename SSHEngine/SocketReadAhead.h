#pragma once
// Large reads of an SSH connection for libssh, which reads its socket at most 4 KiB per
// wake-up: a poll and a recv for every 4 KiB, which bounds a fast tunnel by system calls.
// While a SocketReadAhead lives, the library's reads of that socket on the calling thread
// are served from one large read, and its polls report the socket readable while bytes of
// that read are left, mostly without a system call. It works by defining recv, poll and
// close (SocketReadAhead.cpp), which come before the C library's in the dynamic linker's
// lookup; calls for any other descriptor or thread go straight to the kernel. Bytes still
// held when it ends are dropped with it: it lives as long as the session's loop. Internal
// to the engine.

#include <cstddef>
#include <memory>

namespace sshengine::detail {

class SocketReadAhead {
 public:
  // How much one read of the socket takes at most.
  static constexpr std::size_t kCapacity = 256 * 1024;
  // While bytes are held a poll answers at once that the socket is readable; one poll in
  // this many also asks the kernel about the other descriptors.
  static constexpr int kPollsPerSystemPoll = 32;

  // Reads ahead on `fd` for the calling thread until destroyed; one per thread.
  explicit SocketReadAhead(int fd);
  ~SocketReadAhead();
  SocketReadAhead(const SocketReadAhead&) = delete;
  SocketReadAhead& operator=(const SocketReadAhead&) = delete;

  // The bytes read from the socket that the library has not taken yet.
  std::size_t held() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace sshengine::detail
