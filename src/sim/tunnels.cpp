/*
 * Moves data between the host and the functions of the simulated device in three kinds of
 * transfer. A send or write-read announces length, checksum and parameter, collects unanswered
 * data packets and then runs; a read runs at its announcement. Read and write-read results wait in
 * the object until a fetch command collects them. A new announcement discards the earlier transfer
 * of its kind, and for the two reading kinds also the waiting result.
 */
#include "tunnels.h"

#include "checksums.h"
#include "device_functions.h"
#include "kestrel/kestrel2_codes.h"

#include <algorithm>

namespace sim {

namespace {

// Announces a result before it is fetched: function, success, four bytes of length and four of
// checksum. The receiver needs both to know when the data is complete and intact.
Bytes resultHeader(std::uint8_t function, const Bytes &result)
{
    Bytes data{function, KST_RPT_RET_SUCCESS};
    appendLe(data, static_cast<std::uint32_t>(result.size()), 4);
    appendLe(data, transferSum(result), 4);
    return data;
}

Bytes status(std::uint8_t function, bool ok)
{
    return {function, ok ? KST_RPT_RET_SUCCESS : KST_RPT_RET_FAIL};
}

// Refuses a packet that would pass the announced length and leaves the buffer as it was. Both
// callers then clear the active flag, so later packets are refused too and the run fails.
bool appendData(bool active, Bytes &into, std::uint32_t length, const Bytes &data)
{
    if (!active || into.size() + data.size() > length)
        return false;
    into.insert(into.end(), data.begin(), data.end());
    return true;
}

} // namespace

bool Tunnels::handle(std::uint8_t code, const Bytes &data, SimState &s, Replies &out)
{
    switch (code) {
    case SEND_DATA_START_CMD:
        sendStart(data, out);
        return true;
    case SEND_DATA_CMD:
        // Data packets are not answered; an overrun spoils the transfer.
        if (!appendData(send_.active, send_.data, send_.length, data))
            send_.active = false;
        return true;
    case SEND_DATA_RUN_CMD:
        sendRun(data, s, out);
        return true;
    case READ_DATA_START_CMD:
        readStart(data, s, out);
        return true;
    case READ_DATA_READ_CMD:
        fetch(READ_DATA_READ_CMD, read_function_, data, read_result_, read_ready_, out);
        return true;
    case WR_DATA_START_CMD:
        writeReadStart(data, out);
        return true;
    case WR_DATA_SEND_CMD:
        if (!appendData(write_read_.active, write_read_.data, write_read_.length, data))
            write_read_.active = false;
        return true;
    case WR_DATA_RUN_CMD:
        writeReadRun(data, s, out);
        return true;
    case WR_DATA_READ_CMD:
        fetch(WR_DATA_READ_CMD, wr_function_, data, wr_result_, wr_ready_, out);
        return true;
    default:
        return false;
    }
}

void Tunnels::sendStart(const Bytes &data, Replies &out)
{
    // Reset before the length check, so even a malformed announcement ends the previous transfer.
    send_ = Incoming{};
    // One function byte and three four-byte values: 1 + 3 * 4 = 13.
    if (data.size() != 13) {
        reply(out, SEND_DATA_START_CMD, status(data.empty() ? 0 : data[0], false));
        return;
    }
    send_ = Incoming{true, data[0], readLe(&data[1], 4), readLe(&data[5], 4), readLe(&data[9], 4), {}};
    reply(out, SEND_DATA_START_CMD, status(send_.function, true));
}

void Tunnels::sendRun(const Bytes &data, SimState &s, Replies &out)
{
    const std::uint8_t function = data.empty() ? 0 : data[0];
    // A run needs an unspoiled transfer, the announced function, exactly the announced number of
    // bytes and a matching sum.
    const bool complete = send_.active && data.size() == 1 && function == send_.function &&
                          send_.data.size() == send_.length && transferSum(send_.data) == send_.checksum;
    reply(out, SEND_DATA_RUN_CMD, status(function, complete));
    // The report above accepts or refuses the run; this second one carries the outcome and goes
    // out after the time the work takes. A refused run gets just the first.
    if (complete)
        replyAfter(out, sendFunctionWorkMs(function, send_.param, send_.data), SEND_DATA_RET_CMD,
                   status(function, runSendFunction(s, function, send_.param, send_.data)));
    // The run uses the transfer up, even when refused; another needs a new announcement.
    send_ = Incoming{};
}

void Tunnels::readStart(const Bytes &data, SimState &s, Replies &out)
{
    // Cleared first so that a refused or failed read cannot leave an older result to fetch.
    read_ready_ = false;
    read_result_.clear();
    if (data.size() != 9) {
        reply(out, READ_DATA_START_CMD, status(data.empty() ? 0 : data[0], false));
        return;
    }
    read_function_ = data[0];
    reply(out, READ_DATA_START_CMD, status(read_function_, true));
    const auto result = runReadFunction(s, read_function_, readLe(&data[5], 4), readLe(&data[1], 4));
    if (!result) {
        reply(out, READ_DATA_RET_CMD, status(read_function_, false));
        return;
    }
    read_result_ = *result;
    read_ready_ = true;
    reply(out, READ_DATA_RET_CMD, resultHeader(read_function_, read_result_));
}

void Tunnels::writeReadStart(const Bytes &data, Replies &out)
{
    write_read_ = Incoming{};
    wr_ready_ = false;
    wr_result_.clear();
    if (data.size() != 13) {
        reply(out, WR_DATA_START_CMD, status(data.empty() ? 0 : data[0], false));
        return;
    }
    write_read_ = Incoming{true, data[0], readLe(&data[1], 4), readLe(&data[5], 4), readLe(&data[9], 4), {}};
    reply(out, WR_DATA_START_CMD, status(write_read_.function, true));
}

void Tunnels::writeReadRun(const Bytes &data, SimState &s, Replies &out)
{
    // Same acceptance rule as sendRun(), but a successful function leaves a result for
    // WR_DATA_READ_CMD instead of finishing with a status.
    const std::uint8_t function = data.empty() ? 0 : data[0];
    const bool complete = write_read_.active && data.size() == 1 && function == write_read_.function &&
                          write_read_.data.size() == write_read_.length &&
                          transferSum(write_read_.data) == write_read_.checksum;
    reply(out, WR_DATA_RUN_CMD, status(function, complete));
    if (complete) {
        wr_function_ = function;
        const auto result = runWriteReadFunction(s, function, write_read_.data, write_read_.param);
        if (result) {
            wr_result_ = *result;
            wr_ready_ = true;
            reply(out, WR_DATA_RET_CMD, resultHeader(function, wr_result_));
        } else {
            reply(out, WR_DATA_RET_CMD, status(function, false));
        }
    }
    write_read_ = Incoming{};
}

void Tunnels::fetch(std::uint8_t code, std::uint8_t expected, const Bytes &data, Bytes &pending, bool &ready, Replies &out)
{
    const std::uint8_t function = data.empty() ? 0 : data[0];
    // A wrong request leaves the result in place, and the host may ask again.
    if (!ready || data.size() != 1 || function != expected) {
        reply(out, code, status(function, false));
        return;
    }
    std::size_t at = 0;
    // The body runs at least once, so an empty result still produces one empty report. A result of
    // 100 bytes goes out as 62 and 38.
    do {
        const std::size_t n = std::min(PACK_DATA_MAX_LEN, pending.size() - at);
        reply(out, code, Bytes(pending.begin() + at, pending.begin() + at + n));
        at += n;
    } while (at < pending.size());
    // These are references to the members of the calling tunnel: a result can be fetched once.
    pending.clear();
    ready = false;
}

} // namespace sim
