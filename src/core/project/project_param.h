#pragma once

#include <cstddef>
#include <cstdint>

// Constants shared by the project record and its options.
inline constexpr char PROJECT_CONFIG[] = "386x";
inline constexpr int PROJECT_NAME_MAX_SIZE = 26;
inline constexpr int PROJECT_MAX_PG_NUM = 8;
// Every program file extension, in the order of programFileTypes.
inline constexpr const char *PROGRAM_FILE_FMT[] = {".bin", ".hex", ".elf", ".axf", ".out",
                                                   ".s19", ".s28", ".s37", ".srec", ".mot"};

// Addresses, sizes and checksums are 32-bit fields of the project file.
inline constexpr std::int64_t WORD_MAX = 0xFFFFFFFF;
inline constexpr bool inWord(std::int64_t v, std::int64_t low = 0) { return v >= low && v <= WORD_MAX; }

inline constexpr int MAC_MAX_SIZE = 32;
inline constexpr int FLASH_AREA = 0;
inline constexpr int INFO_AREA = 1;
inline constexpr int MAC_HEX = 0;
inline constexpr int MAC_DEC = 1;
inline constexpr int MAC_ASCII = 2;

inline constexpr int TRIAD_MAC_SIZE = 6;
inline constexpr int TRIAD_ID_SIZE = 4;
inline constexpr int TRIAD_SEC_SIZE = 16;
inline constexpr int TRIAD_ONCE_SIZE = TRIAD_MAC_SIZE + TRIAD_ID_SIZE + TRIAD_SEC_SIZE;
inline constexpr int TRIAD_MAX_NUM = 9;
inline constexpr int TRIAD_ADDR = 0x0C01;

inline constexpr int AES_KEY_SIZE = 16;
inline constexpr int SWD_DEBUG_KEY_SIZE = 8;
inline constexpr const char *ENCRYPT_FILE_FMT[] = {".yaml", ".bin"};

inline constexpr int DLD_KST_CHIP = 0;
inline constexpr int DLD_KST = 1;
inline constexpr int DLD_CHIP = 2;

inline constexpr int OFFLINE_TMAX = 9999999;
inline constexpr int OFFLINE_KLMAX = 8;

inline constexpr int INFO_ST_ADDR = 0x100;
inline constexpr int INFO_ED_ADDR = 0x3FF;

// What a byte block reader reports: whether the block was taken and how
// many bytes it used, so the next block can be read behind it.
struct BlockRead {
    bool ok = false;
    std::size_t used = 0;
};
