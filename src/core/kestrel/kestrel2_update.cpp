/*
 * Carries out the single steps of a firmware update: entering the bootloader, checking, erasing,
 * sending and starting the application. No method calls the next step, so the order is up to the
 * caller. An image is identified by its size and byte sum, which must describe the same data in
 * each step.
 */
#include "kestrel/kestrel2_update.h"

#include "kestrel/kestrel2_transfer.h"

Kestrel2Update::Kestrel2Update(Kestrel2 &kestrel, Kestrel2CommandPack &pack) : kestrel_(kestrel), pack_(pack) {}

// Adds all bytes modulo 2^24: three bytes of 0xFF give 0x2FD. An empty image gives size 0 and sum
// 0.
AppSizeSum Kestrel2Update::calcAppSizeSum(std::span<const std::uint8_t> image)
{
    std::uint32_t sum = 0;
    for (const std::uint8_t b : image)
        sum = (sum + b) & 0xFFFFFFu;
    return {static_cast<std::uint32_t>(image.size()), sum};
}

// Three little-endian bytes each: size 0x012345 with sum 0x2FD becomes 45 23 01 FD 02 00. Size 0
// yields no bytes at all, whatever the sum, and the command then goes out without data.
Bytes Kestrel2Update::sizeSumParam(std::uint32_t size, std::uint32_t sum)
{
    if (size == 0)
        return {};
    return {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size >> 16),
            static_cast<std::uint8_t>(sum),  static_cast<std::uint8_t>(sum >> 8),  static_cast<std::uint8_t>(sum >> 16)};
}

bool Kestrel2Update::commandExpecting(std::uint8_t cmd, std::span<const std::uint8_t> data,
                                      std::initializer_list<std::uint8_t> expected, int timeout_ms)
{
    const auto report = kestrel_.sendCmdAndReadRpt(pack_.buildPackCmd(cmd, data), timeout_ms);
    return report && pack_.checkCmdRpt(*report, cmd, expected);
}

bool Kestrel2Update::jumpToBootloader(int timeout_ms)
{
    return commandExpecting(KST_JUMP_BOOT_CMD, {}, {KST_RPT_RET_SUCCESS}, timeout_ms);
}

// Separates three outcomes: no usable answer, a valid application, and any other answer, which
// counts as invalid.
int Kestrel2Update::checkApp(std::span<const std::uint8_t> image, int timeout_ms)
{
    const AppSizeSum app = calcAppSizeSum(image);
    const auto report =
        kestrel_.sendCmdAndReadRpt(pack_.buildPackCmd(KST_CHECK_APP_CMD, sizeSumParam(app.size, app.sum)), timeout_ms);
    if (!report)
        return KST_APP_CHECK_NO_ANSWER;
    const ResultDatas result = pack_.checkAndGetResultDatas(KST_CHECK_APP_CMD, *report);
    if (!result.ok)
        return KST_APP_CHECK_NO_ANSWER;
    return result.rest == Bytes{KST_RPT_RET_SUCCESS} ? KST_APP_CHECK_VALID : KST_APP_CHECK_INVALID;
}

bool Kestrel2Update::eraseApp(std::uint32_t size, std::uint32_t sum, int timeout_ms)
{
    return commandExpecting(KST_ERASE_APP_CMD, sizeSumParam(size, sum), {KST_RPT_RET_SUCCESS, KST_RPT_RET_SUCCESS},
                            timeout_ms);
}

bool Kestrel2Update::startDldApp(std::uint32_t size, std::uint32_t sum, int timeout_ms)
{
    return commandExpecting(KST_DLD_APP_START_CMD, sizeSumParam(size, sum), {KST_RPT_RET_SUCCESS}, timeout_ms);
}

bool Kestrel2Update::dldApp(std::span<const std::uint8_t> image, const Progress &progress, int timeout_ms)
{
    // Reports zero progress before the first packet. An empty image gets this call too, and the
    // transfer then returns false.
    if (progress)
        progress(image.size(), 0);
    AckedStream stream;
    stream.cmd = KST_DLD_APP_SEND_CMD;
    stream.buffer_size = KST_APP_TBUFF_SIZE;
    stream.timeout_ms = timeout_ms;
    stream.ack_ok = [](const HidReport &r) {
        return Kestrel2CommandPack::checkCmdRpt(r, KST_DLD_APP_SEND_CMD, {KST_RPT_RET_SUCCESS});
    };
    stream.progress = progress;
    // Progress then moves with each packet and not just at each full device buffer. No stop test
    // is set, so the transfer ends only as acknowledged or failed.
    stream.progress_every_packet = true;
    return sendAckedStream(kestrel_, stream, image) == StreamEnd::Acked;
}

bool Kestrel2Update::checkAppAndJumpRun(std::uint32_t size, std::uint32_t sum, int timeout_ms)
{
    // Two success bytes are required, as in eraseApp; an answer with a different second byte gives
    // false.
    return commandExpecting(KST_JUMP_APP_CMD, sizeSumParam(size, sum), {KST_RPT_RET_SUCCESS, KST_RPT_RET_SUCCESS},
                            timeout_ms);
}
