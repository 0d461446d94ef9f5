/*
 * Reads a MacInfo out of a raw block by fixed byte offsets, ignoring whatever follows the first 40
 * bytes.
 */
#include "project/mac_info.h"

#include <algorithm>

std::optional<MacInfo> decodeMacInfo(const Bytes &block)
{
    if (block.size() < MacInfo::SIZE)
        return std::nullopt;
    MacInfo info;
    info.info_area = (block[0] & 0x0F) == MacInfo::INFO_AREA;
    info.auto_add = (block[0] >> 4) != 0;
    // The address is stored low byte first: 34 12 00 gives 0x1234.
    info.address = block[1] | block[2] << 8 | block[3] << 16;
    const std::size_t length = std::min<std::size_t>(block[4], MacInfo::DATA_MAX);
    info.data.assign(block.begin() + 5, block.begin() + 5 + static_cast<std::ptrdiff_t>(length));
    info.start_index = block[37];
    info.end_index = block[38];
    info.step = block[39];
    return info;
}
