// Feeds arbitrary bytes to the reply parser (as the control channel does, cutting
// reply after reply) and to both listing parsers.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FTPEngine/FTPClient.h"
#include "FTPEngine/FTPListParser.h"
#include "FTPEngine/FTPResponseParser.h"
#include "base/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = base::repairUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string_view buffer = text;
  while (auto reply = ftp::FTPResponseParser::parse(buffer)) {
    if (reply->consumed == 0 || reply->consumed > buffer.size()) __builtin_trap();
    (void)ftp::parseEPSVPort(reply->response.text());
    (void)ftp::parsePASVPort(reply->response.text());
    (void)ftp::parsePWD(reply->response.text());
    buffer.remove_prefix(reply->consumed);
  }
  for (const auto& entry : ftp::FTPListParser::parseMLSD(text)) {
    if (entry.name.empty()) __builtin_trap();
  }
  (void)ftp::FTPListParser::parseList(text);
  return 0;
}
