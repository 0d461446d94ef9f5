// kestrel-sim: serves simulated Kestrel programmers on programmer-link sockets.
#include "firmware_image.h"
#include "link_server.h"
#include "sim_programmer.h"
#include "platform/file_writer.h"
#include "version/version.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns the command line into one set of simulator options, then either writes a firmware file and
// exits or serves one simulated programmer per socket path until SIGINT or SIGTERM. Options are
// collected before any programmer is created, so one given after a --socket still applies to it.
// The parsers return false on text they cannot use, and main turns that into a message and exit
// code 2. Each programmer gets its own copy of the options and is paired with a link server that
// keeps a reference to it, so the programmers must outlive the servers.
constexpr char USAGE[] = R"(Usage: kestrel-sim --socket PATH [options]
       kestrel-sim --make-firmware OUT [--firmware-version LIST]

Serves one simulated Kestrel programmer on each --socket until SIGINT or SIGTERM.

  --socket PATH            listen on this Unix-domain socket (repeatable)
  --chip-model N           catalogue index of the attached chip: 0 256K, 1 512K, 2 1M (default 0)
  --no-chip                start without a chip attached
  --chip-cycle MS          MS ms after a chip download ends the chip is taken away, and
                           300 ms later a new blank chip is put on (a line's handler)
  --firmware-version LIST  versions of the installed application, e.g. 2,9,3860,3810
                           (default: the shipped firmware)
  --bootloader             start in the bootloader
  --report-delay MS        link time per report, each way (default 1, full-speed HID)
  --time-scale FACTOR      factor on the time of the programmer's own work: erase,
                           programming, restarts (default 1, device time; 0 answers at once)
  --serial TEXT            serial number (programmer i > 0 gets TEXT-i)
  --usb-ids VID:PID        show these ids instead of the programmer's own, e.g. 0x1234:0x5678
                           (a device found only by its strings)
  --self-test-fail MASK    self-test bits (0-6) that report a failure
  --triad-max N            capacity of the triad store (default 1000)
  --fault FAULT            inject a fault (repeatable); CODE is a report or command code,
                           N the n-th match (default 1, 0 = every one):
                             drop:CODE[:N]                 the report is never sent
                             delay:CODE:MS[:N]             the report is held back MS ms
                             corrupt:CODE:OFFSET[:MASK[:N]] XOR a report byte (mask 0xFF)
                             fail:CODE[:N]                 answer the command with 0xAA
                             disconnect:N                  unplug after N reports
                             weak:ADDRESS[:MASK]           the chip's flash byte loses those bits
                                                           (mask 0x01) after each download from the PC
                           CODE "any" matches every code
  --trace                  log every report received to stderr
  --make-firmware OUT      write the firmware file (bootloader area + application) and exit
  --version                show the version of the tool this simulator comes with
  --help                   show this text
)";

// Succeeds only when the whole text is one number, so "1.5x" fails. The range is left to the
// caller: from_chars also accepts "inf" and "nan", and main's test for 0 to 100 turns both away.
bool parseFactor(const std::string &text, double &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Reads decimal, or hexadecimal after 0x; a leading zero does not mean octal, so "010" is 10.
// Negative numbers pass, so callers check the range themselves. The value may be written even when
// the result is false ("12x" stores 12), so it must not be used without checking the result.
bool parseNumber(const std::string &text, long long &value)
{
    int base = 10;
    std::string digits = text;
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) {
        base = 16;
        digits = digits.substr(2);
    }
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The end test rejects trailing characters, and the empty test covers a bare "0x". A number
    // too large for long long sets error.
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
}

// getline yields no part after a final separator, so "2,9," gives two parts and an empty text
// gives none. An empty part in the middle is kept, and parseNumber then refuses it.
std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, sep);)
        parts.push_back(part);
    return parts;
}

// Replaces the list, so a repeated option does not append to the earlier one. For "2,9,3860,3810"
// the hardware version is 2, the firmware version is 9 and the rest are chip type codes.
bool parseVersions(const std::string &text, std::vector<int> &out)
{
    out.clear();
    for (const std::string &part : split(text, ',')) {
        long long v = 0;
        if (!parseNumber(part, v) || v < 0 || v > 0xFFFF)
            return false;
        out.push_back(static_cast<int>(v));
    }
    // The hardware and firmware versions are required; the chip type codes may be absent.
    return out.size() >= 2;
}

bool parseIds(const std::string &text, sim::SimOptions &options)
{
    const std::vector<std::string> ids = split(text, ':');
    long long vid = 0, pid = 0;
    // The range test comes before the casts below, which would otherwise silently drop the upper
    // bits of a larger id.
    if (ids.size() != 2 || !parseNumber(ids[0], vid) || !parseNumber(ids[1], pid) || vid < 0 || vid > 0xFFFF ||
        pid < 0 || pid > 0xFFFF)
        return false;
    options.usb_ids = HidId{static_cast<std::uint16_t>(vid), static_cast<std::uint16_t>(pid)};
    return true;
}

// Splits KIND:FIELD:... and converts the fields after the kind to numbers, so n[i] comes from f[i
// + 1]. The kind and the number of fields together select the fault; a combination that matches no
// branch returns false.
bool parseFault(const std::string &text, sim::SimFault &fault)
{
    using Kind = sim::SimFault::Kind;
    const std::vector<std::string> f = split(text, ':');
    if (f.empty())
        return false;
    std::vector<long long> n;
    for (std::size_t i = 1; i < f.size(); ++i) {
        // "any" is accepted only as the first field and stays -1, which becomes the code that
        // matches every report or command. "drop:any:2" gives n = {-1, 2}: any code, second match.
        long long v = -1;
        if (!(i == 1 && f[i] == "any") && !parseNumber(f[i], v))
            return false;
        n.push_back(v);
    }
    // Supplies the default for an optional trailing field that was left out.
    const auto at = [&](std::size_t i, long long fallback) { return i < n.size() ? n[i] : fallback; };
    fault = sim::SimFault{};
    if (f[0] == "disconnect" && n.size() == 1) {
        fault.kind = Kind::DisconnectAfter;
        fault.count = static_cast<int>(n[0]);
        return true;
    }
    if (n.empty())
        return false;
    // The address must not be negative, which also keeps "any" out: "weak:any" matches nothing
    // further down and is refused.
    if (f[0] == "weak" && n.size() <= 2 && n[0] >= 0) {
        fault.kind = Kind::WeakFlash;
        fault.address = static_cast<std::uint32_t>(n[0]);
        fault.mask = static_cast<std::uint8_t>(at(1, 0x01));
        return true;
    }
    fault.code = static_cast<int>(n[0]);
    if ((f[0] == "drop" || f[0] == "fail") && n.size() <= 2) {
        fault.kind = f[0] == "drop" ? Kind::DropReport : Kind::FailCommand;
        fault.occurrence = static_cast<int>(at(1, 1));
        return true;
    }
    if (f[0] == "delay" && n.size() >= 2 && n.size() <= 3) {
        fault.kind = Kind::DelayReport;
        fault.delay_ms = static_cast<int>(n[1]);
        fault.occurrence = static_cast<int>(at(2, 1));
        return true;
    }
    // "corrupt:0x10:5:0x80" gives n = {16, 5, 128}: byte 5 is XORed with 0x80, and the missing
    // fourth field makes it the first match.
    if (f[0] == "corrupt" && n.size() >= 2 && n.size() <= 4) {
        fault.kind = Kind::CorruptField;
        fault.offset = static_cast<int>(n[1]);
        fault.mask = static_cast<std::uint8_t>(at(2, 0xFF));
        fault.occurrence = static_cast<int>(at(3, 1));
        return true;
    }
    return false;
}

// Index 0 is skipped because the packet starts at index 1, with its length at index 2. A length of
// 4 gives shown = 7, so the code, the length and four data bytes are printed. The length byte
// comes from the host, so it is capped at 62 and the total at size. The report must hold at least
// three bytes.
void traceReport(std::size_t index, const std::uint8_t *report, std::size_t size)
{
    // The packet is [code, length, data]; the padding is left out.
    const std::size_t shown = std::min<std::size_t>(size, 3 + std::min<std::size_t>(report[2], 62));
    std::string line = "sim[" + std::to_string(index) + "] <-";
    // Room for a space, two hex digits and the terminating zero.
    char hex[4];
    for (std::size_t i = 1; i < shown; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", report[i]);
        line += hex;
    }
    std::cerr << line << '\n';
}

// Returns the exit code so that main can report and leave in one statement.
int fail(const std::string &message)
{
    std::cerr << "kestrel-sim: " << message << "\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> sockets;
    sim::SimOptions options;
    // These two match the defaults promised in the usage text; the options below override them.
    options.report_delay_ms = 1;
    options.time_scale = 1;
    std::string make_firmware;
    bool trace = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and advances i, so the loop does not read it as an option. With
        // no argument left it returns false.
        const auto value = [&](std::string &out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        const auto number = [&](long long &out) {
            std::string text;
            return value(text) && parseNumber(text, out);
        };
        std::string text;
        long long n = 0;
        // Each branch tests the option name first, then fetches and checks its value within the
        // condition. When that check fails no later name matches, so control reaches the final
        // else and the message names the option. Branches with an empty body have already stored
        // their result through the parser.
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        } else if (arg == "--version") {
            std::cout << "kestrel-sim " << Version().tool_name.toStdString() << '\n';
            return 0;
        } else if (arg == "--socket" && value(text)) {
            sockets.push_back(text);
        } else if (arg == "--chip-model" && number(n) && n >= 0 && n <= 2) {
            options.chip_model = static_cast<int>(n);
        } else if (arg == "--chip-cycle" && number(n) && n >= 0 && n <= 3600000) {
            options.chip_cycle_ms = static_cast<int>(n);
        } else if (arg == "--no-chip") {
            options.chip_attached = false;
        } else if (arg == "--firmware-version" && value(text) && parseVersions(text, options.firmware_version)) {
        } else if (arg == "--bootloader") {
            options.start_in_bootloader = true;
        } else if (arg == "--report-delay" && number(n) && n >= 0 && n <= 10000) {
            options.report_delay_ms = static_cast<int>(n);
        } else if (arg == "--time-scale" && value(text) && parseFactor(text, options.time_scale) &&
                   options.time_scale >= 0 && options.time_scale <= 100) {
        } else if (arg == "--usb-ids" && value(text) && parseIds(text, options)) {
        } else if (arg == "--serial" && value(text)) {
            options.serial = text;
        } else if (arg == "--self-test-fail" && number(n) && n >= 0 && n <= 0x7F) {
            options.self_test_failures = static_cast<std::uint8_t>(n);
        } else if (arg == "--triad-max" && number(n) && n >= 0 && n <= 0xFFFFFFFF) {
            // The upper limit of 0xFFFFFFFF keeps this cast lossless.
            options.triad_max = static_cast<std::uint32_t>(n);
        } else if (arg == "--fault" && value(text)) {
            sim::SimFault fault;
            if (!parseFault(text, fault))
                return fail("bad fault: " + text + " (see --help)");
            options.faults.push_back(fault);
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--make-firmware" && value(text)) {
            make_firmware = text;
        } else {
            return fail("bad argument: " + arg + " (see --help)");
        }
    }

    // Comes before the socket check because writing the file needs no socket; sockets given as
    // well are ignored.
    if (!make_firmware.empty()) {
        const std::vector<int> versions =
            options.firmware_version.empty() ? sim::shippedFirmwareVersions() : options.firmware_version;
        if (!FileWriter::write(QString::fromStdString(make_firmware), sim::FirmwareImage::buildFile(versions)))
            return fail("cannot write " + make_firmware);
        return 0;
    }
    if (sockets.empty())
        return fail("no --socket given (see --help)");

    // Signals are taken by sigwait below; block them before any thread starts.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // New threads inherit this mask, so no server thread takes the signal with its default action,
    // which would end the process before the servers are stopped. A signal that arrives during
    // startup stays pending until sigwait collects it.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // Declared before the servers so that it is destroyed after them. The unique_ptr keeps each
    // programmer at a fixed address while the vector grows, which the servers' references depend
    // on.
    std::vector<std::unique_ptr<sim::SimProgrammer>> programmers;
    std::vector<std::unique_ptr<sim::LinkServer>> servers;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        // A fresh copy for each programmer keeps the suffixes from piling up: with serial K, three
        // sockets get K, K-1 and K-2.
        sim::SimOptions own = options;
        if (i > 0)
            own.serial += "-" + std::to_string(i);
        programmers.push_back(std::make_unique<sim::SimProgrammer>(own));
        // Set before the server starts, so the first report is already logged. The index is
        // captured by value because the loop variable is gone by the time reports arrive.
        if (trace)
            programmers.back()->setTrace(
                [i](const std::uint8_t *report, std::size_t size) { traceReport(i, report, size); });
        servers.push_back(std::make_unique<sim::LinkServer>(*programmers.back(), sockets[i]));
        // One socket that cannot be opened ends the whole program with code 2, rather than leaving
        // only some of the programmers served.
        if (!servers.back()->start())
            return fail(servers.back()->error());
    }

    int received = 0;
    // The main thread sleeps here while the servers' own threads do the work.
    sigwait(&stop_signals, &received);
    for (auto &server : servers)
        server->stop();
    return 0;
}
