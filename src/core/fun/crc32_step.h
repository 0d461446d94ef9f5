#pragma once

// Steps of a CRC-32 fed in pieces: HEAD for the first piece, MID for the
// pieces between, END for the last; NORMAL for a whole buffer at once.
inline constexpr int CRC32_STEP_HEAD = 0;
inline constexpr int CRC32_STEP_MID = 1;
inline constexpr int CRC32_STEP_END = 2;
inline constexpr int CRC32_NORMAL = 3;
