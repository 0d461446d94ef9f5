#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// One injected fault. Report faults match the reports the programmer sends,
// FailCommand matches the commands it receives.
struct SimFault {
    enum class Kind {
        DropReport,       // the matching report is never sent
        DelayReport,      // the matching report is held back delay_ms (later ones queue behind it)
        CorruptField,     // byte `offset` of the matching report is XORed with `mask`
        FailCommand,      // the matching command is answered [code, 1, 0xAA] and not executed
        DisconnectAfter,  // the device is unplugged once `count` reports have gone out
        DisconnectAt,     // the device is unplugged instead of sending the matching report
        WeakFlash,        // the chip's flash byte at `address` loses the bits of `mask` once a download ends
    };
    Kind kind = Kind::DropReport;
    int code = -1;        // command or report code it applies to; -1 any
    int occurrence = 1;   // the n-th match (1 = first); 0 = every match
    int offset = 0;       // CorruptField: position in the 64-byte report
    std::uint8_t mask = 0xFF;
    int delay_ms = 0;
    int count = 0;        // DisconnectAfter
    std::uint32_t address = 0;  // WeakFlash
};

// Decides, report by report and command by command, which faults fire.
class FaultPlan {
public:
    void add(const SimFault &fault) { faults_.push_back(Entry{fault, 0}); }
    void clear()
    {
        faults_.clear();
        reports_sent_ = 0;
    }

    struct ReportEffect {
        bool drop = false;
        int delay_ms = 0;
        bool disconnect_after = false;  // unplug once this report has gone out
        bool disconnect_now = false;    // unplug instead of sending this report
    };
    // Applies the faults to an outgoing 64-byte report.
    ReportEffect onReport(std::uint8_t *report);
    // True when the incoming command must be refused.
    bool failCommand(std::uint8_t code);

private:
    struct Entry {
        SimFault fault;
        int matches;
    };
    static bool fires(Entry &e, std::uint8_t code);

    std::vector<Entry> faults_;
    int reports_sent_ = 0;
};

} // namespace sim
