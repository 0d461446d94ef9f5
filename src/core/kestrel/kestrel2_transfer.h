#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "kestrel/kestrel2.h"

// Multi-packet transfers shared by the command families.
//
// Plain and function packs: the first packet is answered ([3, 0x55] when it
// held everything, else [0, 0x55]); later packets are not; then one final
// report is read and returned. Empty on a failed send, a wrong first answer
// or a missing final report.
std::optional<HidReport> sendPlainPackTransfer(Kestrel2 &kestrel, std::uint8_t cmd,
                                               std::span<const std::uint8_t> payload,
                                               int timeout_ms = CMD_RPT_WAIT_MS);
std::optional<HidReport> sendFunPackTransfer(Kestrel2 &kestrel, std::uint8_t cmd, std::uint8_t fun,
                                             std::span<const std::uint8_t> payload,
                                             int timeout_ms = CMD_RPT_WAIT_MS);

enum class StreamEnd { Acked, Failed, Stopped };

// Acknowledged streaming: [cmd, N, up to 62 bytes] back to back, one report
// after the packet whose byte count first reaches a new multiple of
// buffer_size, and after the last packet.
struct AckedStream {
    std::uint8_t cmd = 0;
    std::size_t buffer_size = KESTREL_TEMP_BUFFER_SIZE;
    int timeout_ms = CMD_RPT_WAIT_MS;
    std::function<bool(const HidReport &)> ack_ok;                    // required
    std::function<void(std::size_t total, std::size_t sent)> progress;  // optional
    bool progress_every_packet = false;  // else only at each acknowledge
    std::function<bool()> stopped;       // optional; tested before every packet
};

// Stopped when the stop test fired before a packet (no acknowledge is awaited
// for what was already sent); Failed on a failed send, a missing or a
// refused acknowledge; Failed for empty data.
StreamEnd sendAckedStream(Kestrel2 &kestrel, const AckedStream &stream, std::span<const std::uint8_t> data);
