#pragma once
// What the tests of the host-key questions share: one connection's question asked on a
// thread of its own, as the engine does.

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "corvanthel/host-routing/HostKeyPromptBridge.h"

namespace corvanthel::host_routing::testing {

// One connection's question, asked on a thread of its own as the engine does.
struct Asker {
  Asker(HostKeyPromptBridge& bridge, std::string host, bool changed = false)
      : bridge(&bridge),
        answer(std::async(std::launch::async, [prompt = bridge.prompt(), host, changed] {
          return changed ? prompt->askChangedKey(host, 22, "ssh-ed25519", "SHA256:new", "SHA256:old",
                                                 "2026-01-01")
                         : prompt->askNewKey(host, 22, "ssh-ed25519", "SHA256:" + host);
        })) {}
  // A test that stopped early must not leave the question (and this thread) waiting.
  // Once its answer was taken the bridge may be gone: nothing is left to do.
  ~Asker() {
    if (!answer.valid()) return;
    bridge->setLocked(false);
    while (answer.valid() && !answered()) {
      if (auto front = bridge->pending()) bridge->dismiss(front->id);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  bool answered() { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  HostKeyPromptBridge* bridge;
  std::future<bool> answer;
};

}  // namespace corvanthel::host_routing::testing
