#pragma once
// The one text of a byte count everywhere the application shows one - file sizes, the
// transfer queue's figures and speeds, the forwardings' traffic, the editor's limits - in
// the platform's format (Qt's formattedDataSize, binary units): "0 bytes", "1 byte",
// "1,000 bytes", "1.5 KiB", "150.0 MiB".

#include <QString>
#include <cstdint>

namespace corvanthel::shell {

QString byteCountText(std::uint64_t bytes);

}  // namespace corvanthel::shell
