#pragma once

#include "fun/bytes.h"
#include "project_store.h"
#include "sim_reply.h"
#include "sim_state.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// Programming the chip: from the project store (the programmer reports each
// phase by itself), from the PC (start, data, MAC, triad, encryption, finish),
// and automatic offline programming.
class ChipDownload {
public:
    // Option word bits.
    static constexpr std::uint8_t OPT_FULL_ERASE = 0x01;
    static constexpr std::uint8_t OPT_RESET = 0x02;
    static constexpr std::uint8_t OPT_MAC = 0x04;
    static constexpr std::uint8_t OPT_TRIAD = 0x08;
    static constexpr std::uint8_t OPT_ENCRYPT = 0x10;
    // First INFO address of triad slot 0; slots are one record long.
    static constexpr std::uint32_t TRIAD_ADDR = 0x0C01;
    static constexpr int TRIAD_MAX_NUM = 9;
    // Triad outcomes.
    static constexpr std::uint8_t TRIAD_WRITE_FAILED = 0, TRIAD_WRITTEN = 1, TRIAD_LACK = 0xFF;

    bool handle(std::uint8_t code, const Bytes &data, SimState &s, Replies &out);
    // Program data arrived while the receive buffer was still full: the
    // download ends with the failure answer.
    void overrun(Replies &out);

private:
    void startFromStore(const Bytes &data, SimState &s, Replies &out);
    void startFromPc(const Bytes &data, SimState &s, Replies &out);
    void beginPcSession(SimState &s, Replies &out);
    void pcData(const Bytes &data, SimState &s, Replies &out);
    void automatic(const Bytes &data, SimState &s, Replies &out);

    // The shared phases; each leaves the chip as a real download would.
    // Verdicts of the project check, the chip's download mode and the erase,
    // up to the first that fails; the erase's device time is added to work_ms.
    static Bytes startVerdicts(SimState &s, bool project_ok, const std::vector<ProgramEntry> &programs,
                               std::uint8_t option, const std::optional<Bytes> &encryption, double &work_ms);
    static std::optional<Bytes> writeMac(SimState &s, const Bytes &block);
    static std::uint8_t writeTriads(SimState &s, std::uint16_t selection);
    // Runs a whole download of a stored project; with reports, the phase reports are
    // queued. The device time not yet spent on a report is added to unreported_ms.
    static bool programStored(SimState &s, StoredProject &p, Replies *reports, double &unreported_ms);

    struct PcSession {
        bool active = false;
        std::vector<ProgramEntry> programs;
        Bytes config;
        std::size_t program = 0;
        Bytes received;  // the data of the current program so far
        bool failed = false;
        std::size_t acked = 0;  // bytes of the current program already in the chip
    };
    Bytes start_payload_;
    bool start_open_ = false;
    PcSession pc_;
    std::optional<Bytes> pc_mac_;
    std::optional<Bytes> pc_encryption_;
};

} // namespace sim
