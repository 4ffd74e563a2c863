#pragma once
// Directory listings into entries: MLSD facts and Unix-style LIST lines. Lines that
// cannot be read are skipped; neither parser fails. Times are taken as UTC.

#include <chrono>
#include <string_view>
#include <vector>

#include "ftp-engine/FTPTypes.h"

namespace corvanthel::ftp_engine::FTPListParser {

std::vector<FTPEntry> parseMLSD(std::string_view listing);
// A LIST date without a year ("Dec 18 05:12", as ls writes the last six months) is in the
// year that puts it at most a day after `now` (a day for the server's clock and zone).
std::vector<FTPEntry> parseList(
    std::string_view listing,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace corvanthel::ftp_engine::FTPListParser
