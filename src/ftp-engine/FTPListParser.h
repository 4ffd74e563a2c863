#pragma once
// Directory listings into entries: MLSD facts and Unix-style LIST lines. Lines that
// cannot be read are skipped; neither parser fails.

#include <string_view>
#include <vector>

#include "ftp-engine/FTPTypes.h"

namespace corvanthel::ftp_engine::FTPListParser {

std::vector<FTPEntry> parseMLSD(std::string_view listing);
std::vector<FTPEntry> parseList(std::string_view listing);

}  // namespace corvanthel::ftp_engine::FTPListParser
