#include "ssh-engine/Socks5Negotiator.h"

#include <algorithm>
#include <cstdio>

namespace corvanthel::ssh_engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kVersion = 0x05;
constexpr std::uint8_t kNoAuthentication = 0x00;
constexpr std::uint8_t kNoAcceptableMethod = 0xFF;
constexpr std::uint8_t kConnect = 0x01;
constexpr std::uint8_t kIPv4 = 0x01;
constexpr std::uint8_t kDomainName = 0x03;
constexpr std::uint8_t kIPv6 = 0x04;

std::string ipv4Text(const std::uint8_t* at) {
  return std::to_string(at[0]) + "." + std::to_string(at[1]) + "." + std::to_string(at[2]) + "." +
         std::to_string(at[3]);
}

// Eight "%x" groups joined by ":", never shortened to "::" and without brackets.
std::string ipv6Text(const std::uint8_t* at) {
  std::string text;
  for (int group = 0; group < 8; ++group) {
    char part[8];
    std::snprintf(part, sizeof part, "%x", (at[2 * group] << 8) | at[2 * group + 1]);
    if (group > 0) text += ':';
    text += part;
  }
  return text;
}

// A UTF-8 lead byte: how many continuation bytes follow, and the range the first of them
// must lie in (which rules out overlong forms, surrogates and code points past U+10FFFF).
// Zero continuation bytes: not a lead byte.
struct Utf8Lead {
  int continuations = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
};

Utf8Lead utf8Lead(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {1};
  if (b == 0xE0) return {2, 0xA0};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {2};
  if (b == 0xF0) return {3, 0x90};
  if (b >= 0xF1 && b <= 0xF3) return {3};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {};
}

// UTF-8 with each ill-formed sequence (each maximal subpart of one) replaced by U+FFFD.
std::string utf8Text(const std::uint8_t* at, std::size_t size) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string text;
  std::size_t i = 0;
  while (i < size) {
    if (at[i] < 0x80) {
      text += static_cast<char>(at[i++]);
      continue;
    }
    const Utf8Lead lead = utf8Lead(at[i]);
    std::size_t end = i + 1;
    int seen = 0;
    for (; seen < lead.continuations; ++seen, ++end) {
      const std::uint8_t low = seen == 0 ? lead.low : 0x80;
      const std::uint8_t high = seen == 0 ? lead.high : 0xBF;
      if (end >= size || at[end] < low || at[end] > high) break;
    }
    if (lead.continuations > 0 && seen == lead.continuations) {
      text.append(reinterpret_cast<const char*>(at + i), end - i);
    } else {
      text += kReplacement;  // the byte that broke the sequence starts the next one
    }
    i = end;
  }
  return text;
}

}  // namespace

std::string socks5RefusalMessage(Socks5Refusal refusal) {
  switch (refusal) {
    case Socks5Refusal::noAcceptableMethod:
      return "The SOCKS client offers no method without authentication.";
    case Socks5Refusal::badVersion:
      return "The SOCKS client does not speak SOCKS version 5.";
    case Socks5Refusal::commandNotSupported:
      return "The SOCKS client asked for a command other than CONNECT.";
    case Socks5Refusal::addressTypeNotSupported:
      return "The SOCKS client sent an unknown address type.";
    case Socks5Refusal::portZero:
      return "The SOCKS client asked for port 0.";
    case Socks5Refusal::bufferFull:
      return "The SOCKS client sent more than 64 KiB before its connection was open.";
  }
  return {};
}

std::vector<Socks5Event> Socks5Negotiator::feed(std::span<const std::uint8_t> bytes) {
  std::vector<Socks5Event> events;
  if (closed_) {
    return events;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  switch (state_) {
    case State::greeting:
      parseGreeting(events);
      break;
    case State::request:
      parseRequest(events);
      break;
    case State::established:
      break;
  }
  // A greeting or a request is never near the limit: only bytes past a request reach it.
  if (!closed_ && buffer_.size() > kMaxBuffered) {
    buffer_ = {};
    refuse(events, Socks5Refusal::bufferFull);
  }
  return events;
}

Bytes Socks5Negotiator::reply(Socks5ReplyCode code) {
  return {kVersion, static_cast<std::uint8_t>(code), 0x00, kIPv4, 0, 0, 0, 0, 0, 0};
}

Bytes Socks5Negotiator::takeBuffered() {
  Bytes taken;
  taken.swap(buffer_);
  return taken;
}

void Socks5Negotiator::parseGreeting(std::vector<Socks5Event>& events) {
  // VER (not examined), NMETHODS, METHODS.
  if (buffer_.size() < 2) {
    return;
  }
  const std::size_t length = 2 + std::size_t{buffer_[1]};
  if (buffer_.size() < length) {
    return;
  }
  const bool offered =
      std::find(buffer_.begin() + 2, buffer_.begin() + static_cast<std::ptrdiff_t>(length),
                kNoAuthentication) != buffer_.begin() + static_cast<std::ptrdiff_t>(length);
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
  if (!offered) {
    events.push_back({Socks5Event::Send{{kVersion, kNoAcceptableMethod}}});
    refuse(events, Socks5Refusal::noAcceptableMethod);
    return;
  }
  state_ = State::request;
  events.push_back({Socks5Event::Send{{kVersion, kNoAuthentication}}});
  parseRequest(events);
}

void Socks5Negotiator::parseRequest(std::vector<Socks5Event>& events) {
  // VER, CMD, RSV, ATYP, DST.ADDR, DST.PORT.
  if (buffer_.size() < 4) {
    return;
  }
  if (buffer_[0] != kVersion) {
    refuse(events, Socks5Refusal::badVersion);
    return;
  }
  std::size_t addressEnd = 0;
  std::string host;
  switch (buffer_[3]) {
    case kIPv4:
      addressEnd = 8;
      if (buffer_.size() < addressEnd + 2) return;
      host = ipv4Text(&buffer_[4]);
      break;
    case kDomainName:
      if (buffer_.size() < 5) return;
      addressEnd = 5 + std::size_t{buffer_[4]};
      if (buffer_.size() < addressEnd + 2) return;
      host = utf8Text(buffer_.data() + 5, buffer_[4]);
      break;
    case kIPv6:
      addressEnd = 20;
      if (buffer_.size() < addressEnd + 2) return;
      host = ipv6Text(&buffer_[4]);
      break;
    default:
      events.push_back({Socks5Event::Send{reply(Socks5ReplyCode::addressTypeNotSupported)}});
      refuse(events, Socks5Refusal::addressTypeNotSupported);
      return;
  }
  const auto port =
      static_cast<std::uint16_t>((buffer_[addressEnd] << 8) | buffer_[addressEnd + 1]);
  const std::uint8_t command = buffer_[1];
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(addressEnd + 2));
  state_ = State::established;
  if (command != kConnect) {
    events.push_back({Socks5Event::Send{reply(Socks5ReplyCode::commandNotSupported)}});
    refuse(events, Socks5Refusal::commandNotSupported);
    return;
  }
  // Port 0 names no destination; it never reaches a connect.
  if (port == 0) {
    events.push_back({Socks5Event::Send{reply(Socks5ReplyCode::generalFailure)}});
    refuse(events, Socks5Refusal::portZero);
    return;
  }
  events.push_back({Socks5Event::Connect{std::move(host), port}});
}

void Socks5Negotiator::refuse(std::vector<Socks5Event>& events, Socks5Refusal reason) {
  state_ = State::established;
  closed_ = true;
  // Built in place: moving a braced temporary in makes GCC 12 warn, wrongly, that the
  // variant's other cases may be read uninitialized.
  events.emplace_back().value.emplace<Socks5Event::Close>(Socks5Event::Close{reason});
}

}  // namespace corvanthel::ssh_engine
