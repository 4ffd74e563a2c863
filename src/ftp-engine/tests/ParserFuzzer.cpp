// Feeds arbitrary bytes to the reply parser (as the control channel does, cutting
// reply after reply) and to both listing parsers.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ftp-engine/FTPClient.h"
#include "ftp-engine/FTPListParser.h"
#include "ftp-engine/FTPResponseParser.h"
#include "base/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = corvanthel::base::repairUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string_view buffer = text;
  while (auto reply = corvanthel::ftp_engine::FTPResponseParser::parse(buffer)) {
    if (reply->consumed == 0 || reply->consumed > buffer.size()) __builtin_trap();
    (void)corvanthel::ftp_engine::parseEPSVPort(reply->response.text());
    (void)corvanthel::ftp_engine::parsePASVPort(reply->response.text());
    (void)corvanthel::ftp_engine::parsePWD(reply->response.text());
    buffer.remove_prefix(reply->consumed);
  }
  for (const auto& entry : corvanthel::ftp_engine::FTPListParser::parseMLSD(text)) {
    if (entry.name.empty()) __builtin_trap();
  }
  (void)corvanthel::ftp_engine::FTPListParser::parseList(text);
  return 0;
}
