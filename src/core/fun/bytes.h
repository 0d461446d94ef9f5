#pragma once

#include <cstdint>
#include <vector>

// The one byte-string type of the core: program images, packets, file blocks.
using Bytes = std::vector<std::uint8_t>;
