#pragma once
// What the session's channels collect: a command's output and exit status.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvanthel::ssh_engine {

struct ExecResult {
  std::vector<std::uint8_t> stdoutBytes;
  std::vector<std::uint8_t> stderrBytes;
  std::int32_t exitStatus = -1;  // -1 when the server reported none

  bool operator==(const ExecResult&) const = default;
};

// Gathers one command's standard output, standard error and last exit status until its
// channel ends, then gives the result once. A command's output is kept whole in memory, so
// it is held to kOutputLimit: a server could send gigabytes within the command's time.
class ExecCollector {
 public:
  static constexpr std::size_t kOutputLimit = 8 << 20;  // both streams together

  // Keeps the bytes; false the one time the output goes past kOutputLimit, after which
  // nothing more is kept and there is no result.
  bool add(std::span<const std::uint8_t> bytes, bool isStderr);
  void setExitStatus(std::int32_t status) { exitStatus_ = status; }
  bool overflowed() const { return overflowed_; }

  // The result at the channel's end; nothing when it was already taken or the output
  // passed its limit.
  std::optional<ExecResult> complete() {
    if (completed_ || overflowed_) return std::nullopt;
    completed_ = true;
    result_.exitStatus = exitStatus_.value_or(-1);
    return std::move(result_);
  }

 private:
  ExecResult result_;
  std::optional<std::int32_t> exitStatus_;
  bool completed_ = false;
  bool overflowed_ = false;
};

inline bool ExecCollector::add(std::span<const std::uint8_t> bytes, bool isStderr) {
  if (overflowed_) return true;
  if (result_.stdoutBytes.size() + result_.stderrBytes.size() + bytes.size() > kOutputLimit) {
    overflowed_ = true;
    result_ = ExecResult{};
    return false;
  }
  auto& kept = isStderr ? result_.stderrBytes : result_.stdoutBytes;
  kept.insert(kept.end(), bytes.begin(), bytes.end());
  return true;
}

}  // namespace corvanthel::ssh_engine
