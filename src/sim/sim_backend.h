#pragma once

#include "kestrel/hid_backend.h"
#include "sim_programmer.h"

#include <memory>
#include <string>
#include <vector>

namespace sim {

// The in-process simulator as a HID backend: the programmers appear to
// discovery exactly like real devices.
//
//     sim::SimProgrammer prog;                 // chip attached, current firmware
//     sim::SimBackend backend(prog);           // path "sim:<pid>.<n>:0"
//     auto conn = backend.open(backend.enumerate().front().path);
//     prog.inspect([](const sim::SimState &s) { /* s.chip.flash() ... */ });
//
// A programmer that re-enumerates (application <-> bootloader) or is unplugged
// ends its open connections (read and write give -1) and shows its new ids in
// the next enumerate(). The programmers must outlive the backend.
//
// Paths name the process and the backend instance: a simulated programmer
// belongs to one process, so two processes (or two backends) never compete
// for the same device lock.
class SimBackend : public HidBackend {
public:
    static constexpr char PATH_PREFIX[] = "sim:";

    explicit SimBackend(SimProgrammer &programmer);
    explicit SimBackend(std::vector<SimProgrammer *> programmers);

    // "sim:<pid>.<instance>:"; every device path of this backend starts with it.
    const std::string &pathPrefix() const { return prefix_; }

    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidConnection> open(const std::string &path) override;

private:
    std::vector<SimProgrammer *> programmers_;
    std::string prefix_;
};

// One open connection to a simulated programmer.
class SimConnection : public HidConnection {
public:
    SimConnection(SimProgrammer &programmer, std::uint64_t generation);

    int write(const std::uint8_t *report, std::size_t size) override;
    int read(std::uint8_t *buf, std::size_t size, int timeout_ms) override;

private:
    SimProgrammer &programmer_;
    std::uint64_t generation_;
};

} // namespace sim
