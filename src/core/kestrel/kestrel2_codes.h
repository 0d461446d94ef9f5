/*
 * Defines the bytes both ends must agree on: how a programmer is recognised on USB, where the
 * fields of a packet sit, and which values name commands, marks, results and sub-functions. A
 * packet is a command byte, a length byte and up to 62 data bytes. In a multi-packet transfer the
 * data starts with a pack mark, followed by a function code in the first packet of a function
 * transfer. Values repeat between the groups, so a byte has meaning only through its position and
 * the command it came with.
 */
#pragma once

// Protocol constants of the Kestrel programmer, shared by the host and the
// simulator. Constants and enums only: no Qt, no behaviour.

#include "fun/crc32_step.h"

#include <array>
#include <cstddef>
#include <cstdint>

// USB identity ---------------------------------------------------------------

struct HidId {
    // A device has to match both numbers of a pair; one alone is not enough.
    std::uint16_t vendor_id;
    std::uint16_t product_id;
};

// Leaves out the report id, which is why an output report is 65 bytes long.
inline constexpr std::size_t HID_ONCE_PACK_SIZE = 64;  // payload bytes of one report, both directions
// Order matters: a device's position here becomes FoundDevice::idx, which is compared with the two
// indexes below. Swapping the pairs without swapping the indexes would report a bootloader as the
// application.
inline constexpr std::array<HidId, 2> KESTREL2_ID_LIST{{{0x3860, 0x5001}, {0x5632, 0x4B54}}};
inline constexpr int OBJ_DEV_IDX = 0;         // application (normal firmware) mode
inline constexpr int BOOTLOADER_DEV_IDX = 1;  // bootloader mode
// Both strings are used as case-sensitive prefixes, and only for devices whose ids are not in the
// list. Such a device gets index -1 and opens as OPEN_OTHER.
inline constexpr char KESTREL2_manufacturer_str[] = "VELMORA";
inline constexpr char KESTREL2_product_str[] = "KESTREL";

// Packet layout --------------------------------------------------------------

inline constexpr std::size_t ONCE_PACK_SIZE = 64;
inline constexpr std::size_t CMD_IDX = 0;
// The length byte counts the data bytes only, not the command or itself, so a full 64-byte packet
// holds 62 here.
inline constexpr std::size_t PACK_LEN_IDX = 1;
inline constexpr std::size_t PACK_DATA_IDX = 2;
inline constexpr std::size_t PACK_DATA_MAX_LEN = 62;
// The mark takes one data byte, leaving 61. A plain payload of 100 bytes therefore goes out as 61
// + 39.
inline constexpr std::size_t PLAIN_PACK_PAYLOAD_MAX = PACK_DATA_MAX_LEN - 1;      // after the mark
// Mark and function code take two data bytes, leaving 60, but only in the first packet. A payload
// of 150 bytes goes out as 60 + 61 + 29.
inline constexpr std::size_t FUN_PACK_FIRST_PAYLOAD_MAX = PACK_DATA_MAX_LEN - 2;  // after mark and function

// Default wait for one report, in milliseconds. Callers of readRpt and sendCmdAndReadRpt can pass
// another value for slower commands.
inline constexpr int CMD_RPT_WAIT_MS = 200;
inline constexpr std::size_t KESTREL_TEMP_BUFFER_SIZE = 4096;
inline constexpr std::size_t CHIP_TEMP_BUFFER_SIZE = 512;
inline constexpr std::size_t KST_APP_TBUFF_SIZE = 4096;
inline constexpr std::size_t PROJECT_NAME_LEN = 26;
inline constexpr std::size_t PROJECT_ALL_CRC_LEN = 4;
inline constexpr std::size_t PROJECT_PG_NUM_LEN = 1;
// With three bytes, the largest value such a field can hold is 0xFFFFFF.
inline constexpr std::size_t PROJECT_PG_ADDR_LEN = 3;
inline constexpr std::size_t PROJECT_PG_SIZE_LEN = 3;
inline constexpr std::size_t PROJECT_PG_CRC_LEN = 4;
inline constexpr std::size_t PROJECT_PG_CRC32_LEN = 4;
inline constexpr std::size_t PROJECT_PG_MAX_NUM = 8;
inline constexpr std::size_t ONCE_TRAID_CFG_SIZE = 26;

// Result codes (first data byte of most reports).
inline constexpr std::uint8_t KST_RPT_RET_SUCCESS = 0x55;
// The result checks accept only 0x55 by default, so a caller that expects this code must name it
// in its accepted list.
inline constexpr std::uint8_t KST_RPT_RET_ALL_SUCCESS = 0x35;
inline constexpr std::uint8_t KST_RPT_RET_FAIL = 0xAA;

// Pack marks (first data byte of every packet of a multi-packet transfer).
inline constexpr std::uint8_t HEAD_PACK_MARK = 0;
// Neither first nor last: more payload follows this packet.
inline constexpr std::uint8_t MID_PACK_MARK = 1;
// Last packet of a transfer that needed at least two.
inline constexpr std::uint8_t TAIL_PACK_MARK = 2;
// First and last packet in one, used when the whole payload fits. An empty payload sent as the
// first packet gets this mark too.
inline constexpr std::uint8_t FULL_PACK_MARK = 3;
// The pack builders do not write this mark; checkPackCmdRetRpt looks for it in a report, in the
// place where the other marks stand.
inline constexpr std::uint8_t RPT_RET_PACK_MARK = 4;


// Result of finding and opening a programmer.
enum KestrelDeviceMode : int {
    // Nothing matched the search, so no open was tried.
    NO_FINDED = 0,
    OPEN_SUCCESS = 1,
    OPEN_BOOT = 2,
    // Opened, but the device is neither of the two known id pairs, for example one matched by its
    // strings.
    OPEN_OTHER = 3,
    OPEN_FAIL = 4,  // reserved; never returned
    // There were matches, but the list is used up: the remaining ones failed to open or none were
    // left. The device object has been closed.
    OPEN_TO_TAIL = 5,
};

// Command codes --------------------------------------------------------------

inline constexpr std::uint8_t CHECK_KESTREL_CMD = 0x10;
inline constexpr std::uint8_t SEND_DATA_START_CMD = 0x11;
inline constexpr std::uint8_t SEND_DATA_CMD = 0x12;
inline constexpr std::uint8_t SEND_DATA_RUN_CMD = 0x13;
inline constexpr std::uint8_t SEND_DATA_RET_CMD = 0x14;
inline constexpr std::uint8_t READ_DATA_START_CMD = 0x15;
inline constexpr std::uint8_t READ_DATA_RET_CMD = 0x16;
inline constexpr std::uint8_t READ_DATA_READ_CMD = 0x17;
inline constexpr std::uint8_t WR_DATA_START_CMD = 0x18;
inline constexpr std::uint8_t WR_DATA_SEND_CMD = 0x19;
inline constexpr std::uint8_t WR_DATA_RUN_CMD = 0x1A;
inline constexpr std::uint8_t WR_DATA_RET_CMD = 0x1B;
inline constexpr std::uint8_t WR_DATA_READ_CMD = 0x1C;
inline constexpr std::uint8_t SELF_TEST_CMD = 0x20;
inline constexpr std::uint8_t DLD_PJ_TO_KST_CHECK_CMD = 0x30;
inline constexpr std::uint8_t DLD_PJ_TO_KST_ERASE_CMD = 0x31;
inline constexpr std::uint8_t DLD_PJ_TO_KST_SEND_CMD = 0x32;
inline constexpr std::uint8_t DLD_PJ_TO_KST_OVER_CMD = 0x33;
inline constexpr std::uint8_t KST_PJ_OFFL_CTRL_CMD = 0x34;
inline constexpr std::uint8_t KESTREL_PJ_CTRL_CMD = 0x35;
inline constexpr std::uint8_t KST_PJ_MAC_CMD = 0x36;
inline constexpr std::uint8_t KST_TRIAD_CTRL_CMD = 0x37;
inline constexpr std::uint8_t KESTREL_PJ_ENCODE_CMD = 0x38;
inline constexpr std::uint8_t SET_TO_PJ_PG_CMD = 0x3F;
inline constexpr std::uint8_t DLD_PJ_TO_CHIP_START_CMD = 0x40;
inline constexpr std::uint8_t DLD_PJ_TO_CHIP_CMD = 0x41;
// A command code like its neighbours, although its name lacks the usual ending.
inline constexpr std::uint8_t DLD_PJ_TO_CHIP_OVER = 0x42;
inline constexpr std::uint8_t DLD_MAC_TO_CHIP_CMD = 0x43;
inline constexpr std::uint8_t DLD_TRIAD_TO_CHIP_CMD = 0x44;
inline constexpr std::uint8_t DLD_ENCODE_TO_CHIP_CMD = 0x45;
inline constexpr std::uint8_t SET_AUTO_DLD_CMD = 0x4F;
inline constexpr std::uint8_t KST_JUMP_BOOT_CMD = 0x60;
inline constexpr std::uint8_t KST_CHECK_APP_CMD = 0x6A;
inline constexpr std::uint8_t KST_ERASE_APP_CMD = 0x6B;
inline constexpr std::uint8_t KST_DLD_APP_START_CMD = 0x6C;
inline constexpr std::uint8_t KST_DLD_APP_SEND_CMD = 0x6D;
inline constexpr std::uint8_t KST_JUMP_APP_CMD = 0x6E;

// Triad sub-commands (first data byte of KST_TRIAD_CTRL_CMD).
inline constexpr std::uint8_t GET_TRIAD_INFO = 1;
inline constexpr std::uint8_t GET_CUR_TRIAD_DATA = 2;
inline constexpr std::uint8_t INIT_TRIAD_SAVE = 3;
inline constexpr std::uint8_t SAVE_TRIAD_DATA = 4;
inline constexpr std::uint8_t SAVE_TRIAD_IMAGE = 5;
inline constexpr std::uint8_t SET_TRIAD_USED_ONCE = 6;
inline constexpr std::uint8_t CLEAR_TRIAD = 7;
inline constexpr std::uint8_t ERASE_TRIAD_DATA = 8;

// Data-function codes (function byte of the three data tunnels).
inline constexpr std::uint8_t EXT_FLASH_WRITE = 1;
// The function code travels only in the first packet, after the mark. Code 2 with three payload
// bytes starts with [cmd, 5, 3, 2]: length 2 + 3, the full mark, then the code.
inline constexpr std::uint8_t EXT_FLASH_READ = 2;
inline constexpr std::uint8_t EXT_FLASH_ERASE = 3;
inline constexpr std::uint8_t SPI_WRITE = 4;
inline constexpr std::uint8_t SPI_READ = 5;
inline constexpr std::uint8_t SPI_WRITE_READ = 6;
inline constexpr std::uint8_t TWI_WRITE = 7;
inline constexpr std::uint8_t TWI_READ = 8;
inline constexpr std::uint8_t TWI_SPEED = 9;
inline constexpr std::uint8_t UART_WRITE = 10;
inline constexpr std::uint8_t UART_READ = 11;
inline constexpr std::uint8_t IO_CTRL = 12;
inline constexpr std::uint8_t SET_CHIP_FUN = 13;
inline constexpr std::uint8_t GET_CHIP_FUN = 14;

// IO-control sub-codes (parameter of IO_CTRL).
inline constexpr std::uint8_t IO_CTRL_SET_TRIG = 0;
inline constexpr std::uint8_t IO_CTRL_GET_INT = 1;
inline constexpr std::uint8_t IO_CTRL_SET_POW = 2;
inline constexpr std::uint8_t IO_CTRL_SET_VDD = 3;
inline constexpr std::uint8_t IO_CTRL_SET_VDD_VOL = 4;
inline constexpr std::uint8_t IO_CTRL_SET_HPOW = 5;
inline constexpr std::uint8_t IO_CTRL_SET_BEEP = 6;
inline constexpr std::uint8_t IO_CTRL_GET_OUT_VOL = 7;
inline constexpr std::uint8_t IO_CTRL_GET_LOAD_I = 8;
inline constexpr std::uint8_t IO_CTRL_GET_ADC_VOL = 9;

// Chip-function codes (with SET_CHIP_FUN and GET_CHIP_FUN).
inline constexpr std::uint8_t CHIP_CONNECT_CHECK = 0;
inline constexpr std::uint8_t CHIP_RESET = 1;
inline constexpr std::uint8_t CHIP_ERASE = 2;
inline constexpr std::uint8_t READ_CHIP = 3;
inline constexpr std::uint8_t READ_CHIP_EFUSE = 4;
inline constexpr std::uint8_t READ_CHIP_INFO = 5;

// Programmer-link socket: the device side sends one JSON descriptor line with
// these members, then 64-byte input reports; the host sends 65-byte output
// reports (report id 0 first). A link device's path is LINK_PATH_PREFIX + socket path.
inline constexpr char LINK_PATH_PREFIX[] = "link:";
// One more than the input size because of the leading report id. It equals
// HidConnection::OUTPUT_REPORT_SIZE, and the two must change together.
inline constexpr std::size_t LINK_OUTPUT_REPORT_SIZE = 65;
inline constexpr std::size_t LINK_INPUT_REPORT_SIZE = 64;
// The descriptor member names are part of the protocol, so renaming one here breaks the match with
// a device side that still sends the old name.
inline constexpr char LINK_DESC_VENDOR_ID[] = "vendor_id";
inline constexpr char LINK_DESC_PRODUCT_ID[] = "product_id";
inline constexpr char LINK_DESC_MANUFACTURER[] = "manufacturer";
inline constexpr char LINK_DESC_PRODUCT[] = "product";
inline constexpr char LINK_DESC_SERIAL[] = "serial";
