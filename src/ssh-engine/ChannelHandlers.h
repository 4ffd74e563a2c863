#pragma once
// What the session's channels collect: a command's output and exit status.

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
// channel ends, then gives the result once.
class ExecCollector {
 public:
  void addStdout(std::span<const std::uint8_t> bytes) { result_.stdoutBytes.insert(result_.stdoutBytes.end(), bytes.begin(), bytes.end()); }
  void addStderr(std::span<const std::uint8_t> bytes) { result_.stderrBytes.insert(result_.stderrBytes.end(), bytes.begin(), bytes.end()); }
  void setExitStatus(std::int32_t status) { exitStatus_ = status; }

  // The result at the channel's end; nothing when it was already taken.
  std::optional<ExecResult> complete() {
    if (completed_) return std::nullopt;
    completed_ = true;
    result_.exitStatus = exitStatus_.value_or(-1);
    return std::move(result_);
  }

 private:
  ExecResult result_;
  std::optional<std::int32_t> exitStatus_;
  bool completed_ = false;
};

}  // namespace corvanthel::ssh_engine
