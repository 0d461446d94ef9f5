#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "fun/bytes.h"
#include "kestrel/kestrel2_codes.h"
#include "kestrel/usb_hid_device.h"

// checkAndGetResultDatas: valid when the report carried a result byte;
// ok when that byte was accepted; rest is the data after it.
struct ResultDatas {
    bool ok = false;
    bool valid = false;
    std::uint8_t result = 0;
    Bytes rest;
};

// Packet builder and report checker. Pure functions of their arguments.
class Kestrel2CommandPack {
public:
    using View = std::span<const std::uint8_t>;

    // [code, N, first N data bytes], N = min(size, 62).
    static Bytes buildPackCmd(std::uint8_t cmd, View data = {});
    // The same into a fixed buffer, for streaming without allocation; returns 2 + N.
    static std::size_t buildPackCmdInto(HidReport &out, std::uint8_t cmd, View data);
    // The packet's length field when it fits the packet and 62, else 0.
    static std::size_t calcPackDataLen(View packet);

    // The report's N data bytes when byte 0 is cmd and N fits.
    static std::optional<Bytes> checkAndGetReportDatas(std::uint8_t cmd, View report);
    // Non-allocating form of checkAndGetReportDatas.
    static std::optional<View> reportDataView(std::uint8_t cmd, View report);
    static ResultDatas checkAndGetResultDatas(std::uint8_t cmd, View report,
                                              std::initializer_list<std::uint8_t> accepted = {KST_RPT_RET_SUCCESS});
    // True when the report checks and its first data byte is among accepted.
    static bool checkResultRpt(std::uint8_t cmd, View report,
                               std::initializer_list<std::uint8_t> accepted = {KST_RPT_RET_SUCCESS});
    // Report data equals expected (full) or begins with it.
    static bool checkCmdRpt(View report, std::uint8_t cmd, View expected = {}, bool full = true);
    static bool checkCmdRpt(View report, std::uint8_t cmd, std::initializer_list<std::uint8_t> expected,
                            bool full = true);

    // Plain pack: [mark, up to 61 payload bytes].
    static Bytes getPackDataCmd(std::uint8_t cmd, View payload, bool first);
    static std::size_t calcPackCmdDataLen(View packet);
    // Function pack: first [mark, fun, up to 60], later [mark, up to 61].
    static Bytes getFunPackDataCmd(std::uint8_t cmd, std::uint8_t fun, View payload, bool first);
    static std::size_t calcFunPackCmdDataLen(View packet);

    static bool checkPackCmdRpt(std::uint8_t cmd, std::uint8_t mark, View report);
    static bool checkPackCmdFullRpt(std::uint8_t cmd, View report);
    static bool checkPackCmdHeadRpt(std::uint8_t cmd, View report);
    static bool checkPackCmdTailRpt(std::uint8_t cmd, View report);
    static bool checkPackCmdRetRpt(std::uint8_t cmd, View report);

    // Sum of bytes, a 0 byte counting 1.
    static std::uint64_t calcTranDatasCrc(View data);
    // Sum of bytes, a 0 byte counting 256.
    static std::uint64_t calcProgramCrc(View data);
    // IEEE 802.3 CRC-32, computable in pieces by step; a negative step gives 0.
    static std::uint32_t calcCrc32(std::uint32_t initial, View data, int step = CRC32_NORMAL);
};
