#pragma once

#include <cstdint>

// Largest program image any chip of the catalogue can hold (the 1M model's
// flash). Program files spanning more are refused before anything is
// allocated for them.
inline constexpr std::int64_t PROGRAM_FILE_MAX_SIZE = 0xFF000;
