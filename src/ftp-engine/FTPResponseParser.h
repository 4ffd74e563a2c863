#pragma once
// Cuts replies out of the text received on the control connection.

#include <cstddef>
#include <optional>
#include <string_view>

#include "ftp-engine/FTPTypes.h"

namespace corvanthel::ftp_engine {

struct ParsedReply {
  FTPResponse response;
  size_t consumed;  // bytes of the buffer the reply took, up to and including its last CR LF
};

namespace FTPResponseParser {
// The first complete reply at the front of `buffer`, or nothing while there is none
// (also for text that can never begin a reply; the caller's time-out ends that wait).
std::optional<ParsedReply> parse(std::string_view buffer);
}  // namespace FTPResponseParser

}  // namespace corvanthel::ftp_engine
