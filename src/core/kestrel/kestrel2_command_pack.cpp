/*
 * Builds outgoing command packets and checks incoming reports, with no state kept between calls.
 * The multi-packet builders produce one packet per call, so the caller runs the loop: build a
 * packet, ask the matching length function how much payload it took, advance by that much and call
 * again with first set to false. The report checks all go through reportDataView, which verifies
 * the command and length before a data byte is looked at.
 */
#include "kestrel/kestrel2_command_pack.h"

#include "project/program_crc.h"

#include <algorithm>
#include <cstring>


using View = Kestrel2CommandPack::View;

Bytes Kestrel2CommandPack::buildPackCmd(std::uint8_t cmd, View data)
{
    // Data past 62 bytes is dropped without an error, so longer data must be split beforehand. 70
    // bytes give a length byte of 62 and a 64-byte packet.
    const std::size_t n = std::min(data.size(), PACK_DATA_MAX_LEN);
    Bytes packet;
    packet.reserve(PACK_DATA_IDX + n);
    packet.push_back(cmd);
    packet.push_back(static_cast<std::uint8_t>(n));
    packet.insert(packet.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    return packet;
}

// Bytes of out beyond the returned length keep their earlier content, which matters when one
// buffer is reused for packets of different lengths.
std::size_t Kestrel2CommandPack::buildPackCmdInto(HidReport &out, std::uint8_t cmd, View data)
{
    const std::size_t n = std::min(data.size(), PACK_DATA_MAX_LEN);
    out[CMD_IDX] = cmd;
    out[PACK_LEN_IDX] = static_cast<std::uint8_t>(n);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (n > 0)
        std::memcpy(out.data() + PACK_DATA_IDX, data.data(), n);
    return PACK_DATA_IDX + n;
}

std::size_t Kestrel2CommandPack::calcPackDataLen(View packet)
{
    if (packet.size() < PACK_DATA_IDX)
        return 0;
    const std::size_t n = packet[PACK_LEN_IDX];
    // A malformed length and a true length of 0 both give 0, so the caller cannot tell them apart.
    return (n <= PACK_DATA_MAX_LEN && PACK_DATA_IDX + n <= packet.size()) ? n : 0;
}

// The returned view points into report and is valid only as long as those bytes are. Padding after
// the N data bytes is left out.
std::optional<View> Kestrel2CommandPack::reportDataView(std::uint8_t cmd, View report)
{
    if (report.size() < PACK_DATA_IDX || report[CMD_IDX] != cmd)
        return std::nullopt;
    const std::size_t n = report[PACK_LEN_IDX];
    if (n > PACK_DATA_MAX_LEN || PACK_DATA_IDX + n > report.size())
        return std::nullopt;
    return report.subspan(PACK_DATA_IDX, n);
}

std::optional<Bytes> Kestrel2CommandPack::checkAndGetReportDatas(std::uint8_t cmd, View report)
{
    const auto data = reportDataView(cmd, report);
    if (!data)
        return std::nullopt;
    return Bytes(data->begin(), data->end());
}

ResultDatas Kestrel2CommandPack::checkAndGetResultDatas(std::uint8_t cmd, View report,
                                                        std::initializer_list<std::uint8_t> accepted)
{
    ResultDatas out;
    const auto data = reportDataView(cmd, report);
    // Returning here leaves valid false: wrong command, bad length or no result byte. A readable
    // but unaccepted code such as 0xAA instead gives valid true and ok false, with rest still
    // filled.
    if (!data || data->empty())
        return out;
    out.valid = true;
    out.result = (*data)[0];
    out.ok = std::find(accepted.begin(), accepted.end(), out.result) != accepted.end();
    out.rest.assign(data->begin() + 1, data->end());
    return out;
}

bool Kestrel2CommandPack::checkResultRpt(std::uint8_t cmd, View report, std::initializer_list<std::uint8_t> accepted)
{
    const auto data = reportDataView(cmd, report);
    return data && !data->empty() && std::find(accepted.begin(), accepted.end(), (*data)[0]) != accepted.end();
}

bool Kestrel2CommandPack::checkCmdRpt(View report, std::uint8_t cmd, View expected, bool full)
{
    const auto data = reportDataView(cmd, report);
    if (!data)
        return false;
    // The size test must come first, because std::equal reads expected.size() bytes from the
    // report data. Data 55 01 against expected 55 passes as a prefix but fails when full is set.
    if (full ? data->size() != expected.size() : data->size() < expected.size())
        return false;
    return std::equal(expected.begin(), expected.end(), data->begin());
}

bool Kestrel2CommandPack::checkCmdRpt(View report, std::uint8_t cmd, std::initializer_list<std::uint8_t> expected,
                                      bool full)
{
    return checkCmdRpt(report, cmd, View(expected.begin(), expected.size()), full);
}

Bytes Kestrel2CommandPack::getPackDataCmd(std::uint8_t cmd, View payload, bool first)
{
    const bool fits = payload.size() <= PLAIN_PACK_PAYLOAD_MAX;
    // The mark depends on the size of the unsent remainder, so payload must be everything still to
    // send, not one chunk. 130 bytes go out as head with 61, mid with 61 and tail with 8; exactly
    // 61 bytes go as one full packet.
    const std::uint8_t mark = first ? (fits ? FULL_PACK_MARK : HEAD_PACK_MARK) : (fits ? TAIL_PACK_MARK : MID_PACK_MARK);
    const std::size_t take = std::min(payload.size(), PLAIN_PACK_PAYLOAD_MAX);
    Bytes packet{cmd, static_cast<std::uint8_t>(1 + take), mark};
    packet.insert(packet.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(take));
    return packet;
}

std::size_t Kestrel2CommandPack::calcPackCmdDataLen(View packet)
{
    const std::size_t n = calcPackDataLen(packet);
    // Takes off the mark, leaving the payload count by which the sender advances.
    return n > 1 ? n - 1 : 0;
}

Bytes Kestrel2CommandPack::getFunPackDataCmd(std::uint8_t cmd, std::uint8_t fun, View payload, bool first)
{
    if (!first)
        return getPackDataCmd(cmd, payload, false);
    // The limit is one lower than for a plain pack: 61 bytes need a head packet with 60 and a tail
    // with 1.
    const bool fits = payload.size() <= FUN_PACK_FIRST_PAYLOAD_MAX;
    const std::size_t take = std::min(payload.size(), FUN_PACK_FIRST_PAYLOAD_MAX);
    Bytes packet{cmd, static_cast<std::uint8_t>(2 + take), fits ? FULL_PACK_MARK : HEAD_PACK_MARK, fun};
    packet.insert(packet.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(take));
    return packet;
}

std::size_t Kestrel2CommandPack::calcFunPackCmdDataLen(View packet)
{
    const std::size_t n = calcPackDataLen(packet);
    if (n == 0)
        return 0;
    // A nonzero n guarantees that this byte exists. The mark tells how many data bytes are header:
    // two in a first packet, one in a later one. An unknown mark counts as no payload.
    const std::uint8_t mark = packet[PACK_DATA_IDX];
    std::size_t header = 0;
    if (mark == FULL_PACK_MARK || mark == HEAD_PACK_MARK)
        header = 2;
    else if (mark == MID_PACK_MARK || mark == TAIL_PACK_MARK)
        header = 1;
    else
        return 0;
    return n > header ? n - header : 0;
}

bool Kestrel2CommandPack::checkPackCmdRpt(std::uint8_t cmd, std::uint8_t mark, View report)
{
    // The comparison is for the full data, so a report with the right mark and 0x55 but an extra
    // data byte is refused.
    return checkCmdRpt(report, cmd, {mark, KST_RPT_RET_SUCCESS});
}

bool Kestrel2CommandPack::checkPackCmdFullRpt(std::uint8_t cmd, View report)
{
    return checkPackCmdRpt(cmd, FULL_PACK_MARK, report);
}

bool Kestrel2CommandPack::checkPackCmdHeadRpt(std::uint8_t cmd, View report)
{
    return checkPackCmdRpt(cmd, HEAD_PACK_MARK, report);
}

bool Kestrel2CommandPack::checkPackCmdTailRpt(std::uint8_t cmd, View report)
{
    return checkPackCmdRpt(cmd, TAIL_PACK_MARK, report);
}

bool Kestrel2CommandPack::checkPackCmdRetRpt(std::uint8_t cmd, View report)
{
    return checkPackCmdRpt(cmd, RPT_RET_PACK_MARK, report);
}

std::uint64_t Kestrel2CommandPack::calcTranDatasCrc(View data)
{
    std::uint64_t sum = 0;
    // Counting a zero byte as 1 lets the number of zeros affect the sum: 00 00 05 gives 7. The
    // order of the bytes does not affect it.
    for (const std::uint8_t b : data)
        sum += b == 0 ? 1u : b;
    return sum;
}

std::uint64_t Kestrel2CommandPack::calcProgramCrc(View data)
{
    return ProgramCrc::calcProgramCrc(data.data(), data.size());
}

std::uint32_t Kestrel2CommandPack::calcCrc32(std::uint32_t initial, View data, int step)
{
    // Zero can also be a genuine CRC, so the result alone does not show that the step was refused.
    if (step < 0)
        return 0;
    return ProgramCrc::calcProgramCrc32(data.data(), data.size(), initial, step);
}
