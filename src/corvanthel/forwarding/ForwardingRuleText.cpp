#include "corvanthel/forwarding/ForwardingRuleText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "corvanthel/forwarding/ListenAddress.h"

namespace corvanthel::forwarding {

namespace {

struct Unit {
  const char* name;
  int fractionDigits;
};
constexpr std::array<Unit, 6> kUnits{
    {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};

// Rounded to the unit's digits, with trailing zeros (and a bare point) dropped.
std::string decimal(double value, int fractionDigits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", fractionDigits, value);
  std::string s(text);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

}  // namespace

std::string ruleSummary(const vault_store::ForwardingRuleRecord& rule) {
  std::string text = listenAddress(rule.bindAddr) + ":" + std::to_string(rule.bindPort);
  if (rule.type == vault_core::ForwardingType::dynamic) return text + " (SOCKS)";
  return text + " \u2192 " + rule.destAddr.value_or("?") + ":" +
         std::to_string(rule.destPort.value_or(0));
}

std::string typeBadge(vault_core::ForwardingType type) {
  std::string badge(text(type));
  std::transform(badge.begin(), badge.end(), badge.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return badge;
}

std::string byteCountText(std::int64_t bytes) {
  if (bytes == 0) return "Zero KB";
  const std::string sign = bytes < 0 ? "-" : "";
  const double magnitude = std::fabs(static_cast<double>(bytes));
  if (magnitude == 1) return sign + "1 byte";
  if (magnitude < 1024)
    return sign + std::to_string(static_cast<std::int64_t>(magnitude)) + " bytes";
  double value = magnitude / 1024;
  std::size_t unit = 0;
  // A value that rounds up to 1024 of one unit reads as 1 of the next.
  while (unit + 1 < kUnits.size() &&
         std::stod(decimal(value, kUnits[unit].fractionDigits)) >= 1024) {
    value /= 1024;
    ++unit;
  }
  return sign + decimal(value, kUnits[unit].fractionDigits) + " " + kUnits[unit].name;
}

std::string trafficText(const ssh_engine::TunnelCounters& counters) {
  return "\u2191" + byteCountText(counters.bytesUp) + " \u2193" + byteCountText(counters.bytesDown);
}

}  // namespace corvanthel::forwarding
