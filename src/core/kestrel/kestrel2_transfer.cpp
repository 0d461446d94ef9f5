/*
 * Sends payloads larger than one packet in two ways. Marked transfers have their first packet
 * answered and then run unanswered up to one final report, which goes back to the caller unjudged.
 * Acknowledged streams pause for a report each time another device buffer's worth of data has gone
 * out.
 */
#include "kestrel/kestrel2_transfer.h"

#include "kestrel/kestrel2_command_pack.h"

namespace {

using Pack = Kestrel2CommandPack;

// Sends the packets built by next(rest, first) and answers the final report.
template <typename Build, typename Count>
std::optional<HidReport> sendMarkedTransfer(Kestrel2 &kestrel, std::uint8_t cmd, std::span<const std::uint8_t> payload,
                                            int timeout_ms, Build build, Count count)
{
    Bytes packet = build(payload, true);
    const auto first = kestrel.sendCmdAndReadRpt(packet, timeout_ms);
    // The builder puts the mark in the first data byte of the packet, and the device has to echo
    // it. Reading it back from the packet keeps this code independent of whether the payload
    // fitted.
    const std::uint8_t expected_mark = packet[PACK_DATA_IDX];
    if (!first || !Pack::checkPackCmdRpt(cmd, expected_mark, *first))
        return std::nullopt;
    // The first packet already carried payload, so the rest starts after it. If it held
    // everything, the loop is skipped and only the final report remains.
    std::size_t sent = count(packet);
    while (sent < payload.size()) {
        packet = build(payload.subspan(sent), false);
        if (!kestrel.sendPack(packet))
            return std::nullopt;
        sent += count(packet);
    }
    return kestrel.readRpt(timeout_ms);
}

}  // namespace

std::optional<HidReport> sendPlainPackTransfer(Kestrel2 &kestrel, std::uint8_t cmd,
                                               std::span<const std::uint8_t> payload, int timeout_ms)
{
    return sendMarkedTransfer(
        kestrel, cmd, payload, timeout_ms,
        [cmd](std::span<const std::uint8_t> rest, bool first) { return Pack::getPackDataCmd(cmd, rest, first); },
        [](const Bytes &p) { return Pack::calcPackCmdDataLen(p); });
}

std::optional<HidReport> sendFunPackTransfer(Kestrel2 &kestrel, std::uint8_t cmd, std::uint8_t fun,
                                             std::span<const std::uint8_t> payload, int timeout_ms)
{
    return sendMarkedTransfer(
        kestrel, cmd, payload, timeout_ms,
        [cmd, fun](std::span<const std::uint8_t> rest, bool first) {
            // Function packs carry an extra code, so they are paired with their own length count;
            // using the plain one would shift the next piece.
            return Pack::getFunPackDataCmd(cmd, fun, rest, first);
        },
        [](const Bytes &p) { return Pack::calcFunPackCmdDataLen(p); });
}

StreamEnd sendAckedStream(Kestrel2 &kestrel, const AckedStream &stream, std::span<const std::uint8_t> data)
{
    // A zero buffer_size would divide by zero below, and calling an empty ack_ok would throw.
    if (data.empty() || stream.buffer_size == 0 || !stream.ack_ok)
        return StreamEnd::Failed;
    HidReport packet{};
    std::size_t sent = 0;
    std::size_t blocks_acked = 0;
    while (sent < data.size()) {
        if (stream.stopped && stream.stopped())
            return StreamEnd::Stopped;
        const std::size_t size = Pack::buildPackCmdInto(packet, stream.cmd, data.subspan(sent));
        if (!kestrel.sendPack(std::span<const std::uint8_t>(packet.data(), size)))
            return StreamEnd::Failed;
        sent += size - PACK_DATA_IDX;
        // Whole buffers filled so far. With 256-byte buffers and 62-byte packets, the fifth packet
        // brings sent to 310 and is the first to wait. A last packet that also fills a buffer
        // waits only once.
        const std::size_t blocks = sent / stream.buffer_size;
        if (blocks > blocks_acked || sent == data.size()) {
            blocks_acked = blocks;
            const auto ack = kestrel.readRpt(stream.timeout_ms);
            if (!ack || !stream.ack_ok(*ack))
                return StreamEnd::Failed;
            if (stream.progress)
                stream.progress(data.size(), sent);
        } else if (stream.progress_every_packet && stream.progress) {
            stream.progress(data.size(), sent);
        }
    }
    return StreamEnd::Acked;
}
