#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "fun/bytes.h"
#include "kestrel/kestrel2.h"
#include "kestrel/kestrel2_command_pack.h"
#include "kestrel/kestrel2_download.h"

class Kestrel2Control;

inline constexpr int KST_DLD_CHIP_WAIT_MS = 2000;
inline constexpr double KST_AUTO_DLD_WAIT_S = 10.0;
// setAutoDownload modes.
inline constexpr int AUTO_DLD_WITH_COUNT = 1;  // only while offline count is left; a success uses one
inline constexpr int AUTO_DLD_ANY_OFFLINE = 2;

// Answer of a download start: ok, then the verdicts present, in order: project
// check, chip download mode initialisation, erase.
struct ChipDownloadStart {
    bool ok = false;
    std::vector<bool> verdicts;
};

// A progress report the programmer sends while it programs from its store.
struct ChipDownloadProgress {
    int index = 0;
    std::uint32_t size = 0;
    std::uint32_t position = 0;  // complete when equal to size
};

// The MAC as the programmer wrote it into the chip.
struct ChipMacWritten {
    int area = 0;  // 1 = INFO area, otherwise the program area
    std::uint32_t address = 0;
    Bytes data;
};

// Triad write outcomes.
inline constexpr int TRIAD_WRITE_FAILED = 0;
inline constexpr int TRIAD_WRITE_DONE = 1;
inline constexpr int TRIAD_STORE_LACK = 0xFF;  // the programmer's store holds too few triads

// ok is the report's result; selection and outcome are present as far as the report carried them.
struct ChipTriadResult {
    bool ok = false;
    std::optional<int> selection;  // slot mask applied
    std::optional<int> outcome;
};

enum class AutoDownloadResult {
    Done,
    Failed,    // the programmer reported a failure
    TimedOut,  // no result within the time given
    Stopped,   // a stop request ended the wait; the programmer may still be at work
};

// Programming a chip through the programmer, from the project stored in it or
// streamed from the PC, and its automatic offline programming.
class Kestrel2DownloadChip {
public:
    // Called with (timeout in ms, elapsed ms) while waiting, and (100, 100) on success.
    using AutoProgress = std::function<void(int maximum, int value)>;

    Kestrel2DownloadChip(Kestrel2 &kestrel, Kestrel2CommandPack &pack, Kestrel2Control &ctrl);

    // From the programmer's current stored project. Except the start, these
    // read the reports the programmer sends by itself during that download.
    ChipDownloadStart startProjectToChipFromKestrel();
    std::optional<ChipDownloadProgress> dldProjectToChipFromKestrel(int timeout);
    std::optional<ChipMacWritten> dldMacToChipFromKestrel();
    ChipTriadResult dldTriadConfigToChipFromKestrel();
    bool dldEncryptToChipFromKestrel();
    bool dldToChipOverFromKestrel();

    // From the PC. The MAC and encryption calls hand the info block over first,
    // and with empty data later have the values written.
    bool dldMacToChipFromPc(const Bytes &mac_info = {});
    bool dldEncryptToChipFromPc(const Bytes &encrypt_info = {});
    // table: the flat program table of 1 to 8 programs; option_cfg: 4 bytes.
    ChipDownloadStart startProjectToChip(const std::vector<std::uint32_t> &table, const Bytes &option_cfg);
    bool startProgramToChipNoPg(const Bytes &option_cfg);
    // Stops before the next packet when the facade's stop flag is set; a stopped
    // download is not complete and gives false.
    bool dldProjectToChipFronPc(const std::vector<Bytes> &datas, const ProgramProgress &progress = {});
    ChipTriadResult dldTriadConfigToChipFromPc();
    bool dldToChipOverFromPc();

    bool setAutoDownload(int mode);
    AutoDownloadResult checkAutoDownloadResult(const AutoProgress &progress = {},
                                               double timeout_s = KST_AUTO_DLD_WAIT_S);

    // The leading run of 0x55 / 0xAA bytes as passed / failed.
    static std::vector<bool> readVerdicts(std::span<const std::uint8_t> data);

private:
    bool sendExpecting(std::uint8_t cmd, const Bytes &data, const Bytes &expected);
    bool readExpecting(std::uint8_t cmd, const Bytes &expected);
    ChipTriadResult parseTriadReport(const std::optional<HidReport> &rpt);

    Kestrel2 &kestrel_;
    Kestrel2CommandPack &pack_;
    Kestrel2Control &ctrl_;
};
