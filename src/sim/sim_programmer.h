#pragma once

#include "bootloader.h"
#include "chip_download.h"
#include "fun/bytes.h"
#include "kestrel/hid_backend.h"
#include "kestrel/kestrel2_codes.h"
#include "sim_fault.h"
#include "sim_state.h"
#include "store_commands.h"
#include "tunnels.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct SimOptions {
    int chip_model = 0;  // catalogue index of the attached chip
    bool chip_attached = true;
    // Versions of the installed application [hardware, firmware, chip codes...];
    // empty: the shipped firmware.
    std::vector<int> firmware_version;
    bool start_in_bootloader = false;
    // Time each report takes on the link, each way (full-speed HID: 1 ms).
    int report_delay_ms = 0;
    // Factor on the time the programmer's own work takes (erase, programming,
    // restarts): 0 answers at once, 1 is device time.
    double time_scale = 0;
    std::string serial = "SIM0001";
    // Ids shown instead of the programmer's own: a device that only its
    // manufacturer and product strings identify as a programmer.
    std::optional<HidId> usb_ids;
    std::uint8_t self_test_failures = 0;  // bits of the self-tests that fail
    std::uint32_t triad_max = 1000;
    std::vector<SimFault> faults;
    // Milliseconds after a chip download ends until the chip is taken away;
    // CHIP_SWAP_MS later a new blank chip is put on. None: the chip stays.
    std::optional<int> chip_cycle_ms;
};

// How long the connector stays empty while a chip cycle swaps the chip.
inline constexpr int CHIP_SWAP_MS = 300;

// A simulated Kestrel programmer. It takes 65-byte output reports and produces
// 64-byte input reports, and is safe to use from several threads.
//
// Every connection belongs to one generation of the device: re-enumeration
// (application <-> bootloader) and unplugging start a new generation, and
// reads and writes of an older one fail with -1. After a restart into the
// other mode the device is absent for a while before its new ids appear.
//
// Like the device, it has one receive buffer per data stream: once a buffer
// is full, its acknowledge must be read before more data comes, or the data
// is lost and the transfer fails. When its work takes time (time scale above
// 0), at most UNREAD_REPORT_LIMIT reports wait unread and later ones are lost,
// as with a full HID input buffer; far below device time, the progress
// reports of programming from the store then outrun a host that polls them.
class SimProgrammer {
public:
    static constexpr std::size_t UNREAD_REPORT_LIMIT = 64;

    explicit SimProgrammer(SimOptions options = {});

    // What discovery shows now (path left empty); nothing while unplugged or restarting.
    std::optional<HidDeviceInfo> descriptor() const;
    std::uint64_t generation() const;
    bool present() const;

    // Host side. write returns size, or -1 when the generation is gone; read
    // returns 64, 0 on timeout, or -1 when the generation is gone.
    int write(std::uint64_t generation, const std::uint8_t *report, std::size_t size);
    int read(std::uint64_t generation, std::uint8_t *buf, std::size_t size, int timeout_ms);

    // Inspect or change the device state (chip model, store, triads, flash...).
    // The callbacks run under the programmer's lock: they must not call back into it.
    void edit(const std::function<void(SimState &)> &change);
    void inspect(const std::function<void(const SimState &)> &look) const;
    SimState snapshot() const;

    void addFault(const SimFault &fault);
    void clearFaults();
    void setReportDelay(int ms);
    void unplug();
    void plugIn();
    // Called with every output report received (for tracing).
    void setTrace(std::function<void(const std::uint8_t *report, std::size_t size)> trace);
    // Called with the code and data of every command, under the programmer's lock, just
    // before the device carries it out: a test changes the device there between
    // two commands of one operation (a chip altered behind the host's back).
    void setCommandHook(std::function<void(std::uint8_t code, const Bytes &data, SimState &state)> hook);
    // The chip attached is of the catalogue model the host has chosen: asked
    // before every command, under the programmer's lock; when it names
    // another model, a fresh chip of that model takes the old one's place.
    void followChipModel(std::function<int()> model);

private:
    using Report = std::array<std::uint8_t, HidConnection::INPUT_REPORT_SIZE>;
    struct Queued {
        Report report;
        std::chrono::steady_clock::time_point ready_at;
        std::optional<Mode> then_mode;
        bool disconnect_after = false;
        bool acknowledge = false;  // frees the receive buffer once read
    };

    bool presentNow() const;
    void dispatch(std::uint8_t code, const Bytes &data, Replies &out);
    void overrun(std::uint8_t code, Replies &out);
    void general(std::uint8_t code, const Bytes &data, Replies &out);
    void queue(const Reply &r, bool acknowledge);
    // Loses the reports that became ready while the unread ones filled the limit.
    void settle(std::chrono::steady_clock::time_point now);
    // Applies what a report does once it has gone out (read or lost).
    void sent(const Queued &q);
    void reenumerate(std::optional<Mode> mode);
    // Takes the chip away and puts the next one on as the chip cycle's times come.
    void cycleChip(std::chrono::steady_clock::time_point now);

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    SimState state_;
    FaultPlan faults_;
    Tunnels tunnels_;
    StoreCommands store_;
    ChipDownload download_;
    Bootloader boot_;
    std::deque<Queued> queue_;
    std::uint64_t generation_ = 1;
    bool present_ = true;
    int report_delay_ms_ = 0;
    double time_scale_ = 0;
    std::size_t unread_acks_ = 0;
    // Absent from the bus until then after a restart.
    std::chrono::steady_clock::time_point absent_until_{};
    std::string serial_;
    std::optional<HidId> usb_ids_;
    std::chrono::steady_clock::time_point last_ready_{};
    std::chrono::steady_clock::time_point last_arrival_{};
    std::function<void(const std::uint8_t *, std::size_t)> trace_;
    std::function<void(std::uint8_t, const Bytes &, SimState &)> command_hook_;
    std::function<int()> chosen_chip_model_;  // the chip the tool has chosen, when it follows one
    int chip_model_ = 0;
    std::optional<std::chrono::milliseconds> chip_cycle_;
    std::optional<std::chrono::steady_clock::time_point> chip_away_at_;
    std::optional<std::chrono::steady_clock::time_point> chip_back_at_;
};

} // namespace sim
