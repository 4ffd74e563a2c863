/*
 * Sorts a server's bytes one at a time through a state machine whose state and pending command
 * persist between calls. Data collects for the terminal and refusals collect as replies, both in
 * one Output per call.
 */
#include "ssh-engine/TelnetFilter.h"

namespace corvanthel::ssh_engine {

TelnetFilter::Output TelnetFilter::process(std::span<const std::uint8_t> bytes) {
  Output out;
  for (const auto byte : bytes) step(byte, out);
  return out;
}

void TelnetFilter::step(std::uint8_t byte, Output& out) {
  using namespace telnet;
  switch (state_) {
    case State::data:
      if (byte == iac) {
        state_ = State::iac;
      } else {
        out.terminal.push_back(byte);
      }
      return;
    case State::iac:
      if (byte >= will && byte <= dont) {
        command_ = byte;
        state_ = State::option;
      } else if (byte == sb) {
        state_ = State::sub;
      } else {
        // 255 255 stands for one data byte 255; other commands that reach this branch are dropped.
        if (byte == iac) out.terminal.push_back(iac);
        state_ = State::data;
      }
      return;
    case State::option:
      // Refusing is safe from loops: the client never asks for anything itself, and the
      // server's own refusals are not answered.
      if (command_ == will) out.reply.insert(out.reply.end(), {iac, dont, byte});
      if (command_ == doOption) out.reply.insert(out.reply.end(), {iac, wont, byte});
      state_ = State::data;
      return;
    case State::sub:
      if (byte == iac) state_ = State::subIAC;
      return;
    case State::subIAC:
      // 255 255 goes back to skipping, so a 240 after it does not end the sub-negotiation.
      state_ = byte == se ? State::data : State::sub;
      return;
  }
}

}  // namespace corvanthel::ssh_engine
