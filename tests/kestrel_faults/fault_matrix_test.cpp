// Every command family of the programmer link against the simulator, with one
// fault injected at one step: the operation must end with a failure, within a
// bound taken from its report timeouts, whatever the fault. A vanishing
// programmer is also tried behind a link socket, where it closes the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <QTemporaryDir>

#include "kestrel/link_socket_backend.h"
#include "kestrel_e2e/e2e_support.h"
#include "sim/firmware_image.h"
#include "sim/link_server.h"
#include "sim/sim_backend.h"
#include "sim/sim_programmer.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Kind = sim::SimFault::Kind;

// Wait of the families whose operations take a timeout.
constexpr int SHORT_WAIT_MS = 250;
// A late report comes this much after the wait that expects it.
constexpr int LATE_BY_MS = 500;
constexpr double AUTO_WAIT_S = 0.5;
constexpr int STORE_POLL_MS = 100;

const std::vector<TestProgram> PROGRAMS{{0x000000, pattern(0x1800, 3)}, {0x010000, pattern(0x0A00, 9)}};
const std::vector<int> OUTDATED_FIRMWARE{2, 9, 3860, 3810};

enum class Transport { InProcess, Socket };

// The programmer and the facade that talks to it, directly or through a link socket.
class Bench {
public:
    Bench(const sim::SimOptions &options, Transport transport) : prog(options), ctrl(backend(transport)) {}
    bool serving() const { return !server_ || listening_; }

    sim::SimProgrammer prog;

private:
    std::shared_ptr<HidBackend> backend(Transport transport)
    {
        if (transport == Transport::InProcess)
            return std::make_shared<sim::SimBackend>(prog);
        const std::string path = dir_.filePath("prog.sock").toStdString();
        server_ = std::make_unique<sim::LinkServer>(prog, path);
        listening_ = server_->start();
        return std::make_shared<LinkSocketBackend>(std::vector<std::string>{path});
    }

    QTemporaryDir dir_;
    std::unique_ptr<sim::LinkServer> server_;
    bool listening_ = false;

public:
    Kestrel2Control ctrl;  // last: its backend needs the server
};

enum class Family { Link, SendTunnel, ReadTunnel, Store, ChipFromPc, ChipFromStore, AutoOffline, Update };

struct FamilyRun {
    Family family;
    const char *name;
    int wait_ms;                 // the longest single report wait of the run
    bool (*prepare)(Bench &);    // fault-free set-up; may be null
    bool (*run)(Bench &);        // the host operation; true on success
    bool outdated_firmware = false;
};

bool storeRun(Bench &b)
{
    Kestrel2Download &dld = b.ctrl.dld;
    const auto check = dld.startDldProjectToKestrel(projectName("faulty"), programTable(PROGRAMS));
    return check.ok && !check.already_stored && dld.eraseKestrelDldProjectArea(KST_DLD_WAIT_MS) &&
           dld.dldProjectToKestrel(programDatas(PROGRAMS)) && dld.dldProjectToKestrelOver(optionConfig(0));
}

bool chipFromStoreRun(Bench &b)
{
    Kestrel2DownloadChip &chip = b.ctrl.dld_chip;
    const auto start = chip.startProjectToChipFromKestrel();
    if (!start.ok || start.verdicts != std::vector<bool>{true, true, true})
        return false;
    // The programmer sends its progress by itself; every poll must bring one.
    std::vector<bool> done(PROGRAMS.size(), false);
    while (!(done[0] && done[1])) {
        const auto r = chip.dldProjectToChipFromKestrel(STORE_POLL_MS);
        if (!r || r->index < 0 || r->index >= static_cast<int>(PROGRAMS.size()))
            return false;
        done[static_cast<std::size_t>(r->index)] = r->position == r->size;
    }
    return chip.dldToChipOverFromKestrel();
}

bool storedOffline(Bench &b)
{
    return storeProject(b.ctrl, "offline", PROGRAMS, optionConfig(0)) &&
           b.ctrl.dld.setProjectOffline(0, 2, Bytes(KST_OFFLINE_PSW_LEN, '1'));
}

const Bytes &updateImage()
{
    // Three acknowledges: after 4154 and 8246 bytes and after the last packet.
    static const Bytes image = sim::FirmwareImage::buildApp({2, 10, 3860, 3810}, 9000);
    return image;
}

bool updateRun(Bench &b)
{
    Kestrel2Update &u = b.ctrl.update;
    const Bytes &image = updateImage();
    return u.jumpToBootloader(SHORT_WAIT_MS) && b.ctrl.kestrel.findAndOpenBootloader() &&
           u.checkApp(image, SHORT_WAIT_MS) == KST_APP_CHECK_INVALID && u.eraseApp(0, 0, SHORT_WAIT_MS) &&
           u.startDldApp(0, 0, SHORT_WAIT_MS) && u.dldApp(image, {}, SHORT_WAIT_MS) &&
           u.checkAppAndJumpRun(0, 0, SHORT_WAIT_MS);
}

const std::vector<FamilyRun> &families()
{
    static const std::vector<FamilyRun> all{
        {Family::Link, "link", SHORT_WAIT_MS, nullptr,
         [](Bench &b) { return b.ctrl.normal.checkKestrel({}, SHORT_WAIT_MS).has_value(); }},
        {Family::SendTunnel, "send", SHORT_WAIT_MS, nullptr,
         [](Bench &b) { return b.ctrl.normal.writeExtFlash(0x2000, pattern(300, 5), SHORT_WAIT_MS); }},
        {Family::ReadTunnel, "read", SHORT_WAIT_MS, nullptr,
         [](Bench &b) { return b.ctrl.normal.readChipFlash(0, 1024, 0, SHORT_WAIT_MS).has_value(); }},
        {Family::Store, "store", KST_DLD_WAIT_MS, nullptr, storeRun},
        {Family::ChipFromPc, "pc", KST_DLD_CHIP_WAIT_MS, nullptr,
         [](Bench &b) {
             Kestrel2DownloadChip &chip = b.ctrl.dld_chip;
             return chip.startProjectToChip(programTable(PROGRAMS), optionConfig(0)).ok &&
                    chip.dldProjectToChipFronPc(programDatas(PROGRAMS)) && chip.dldToChipOverFromPc();
         }},
        {Family::ChipFromStore, "kst", KST_DLD_CHIP_WAIT_MS,
         [](Bench &b) { return storeProject(b.ctrl, "stored", PROGRAMS, optionConfig(0)); }, chipFromStoreRun},
        {Family::AutoOffline, "auto", KST_DLD_CHIP_WAIT_MS, storedOffline,
         [](Bench &b) {
             return b.ctrl.dld_chip.setAutoDownload(AUTO_DLD_WITH_COUNT) &&
                    b.ctrl.dld_chip.checkAutoDownloadResult({}, AUTO_WAIT_S) == AutoDownloadResult::Done;
         }},
        {Family::Update, "update", SHORT_WAIT_MS, nullptr, updateRun, true},
    };
    return all;
}

const FamilyRun &familyRun(Family f)
{
    for (const FamilyRun &r : families())
        if (r.family == f)
            return r;
    return families().front();
}

void PrintTo(const FamilyRun &f, std::ostream *os)
{
    *os << f.name;
}

struct Outcome {
    bool finished = false;  // false: still running when the bound was reached
    bool ok = false;
    Clock::duration elapsed{};
};

// Runs on a thread of its own so that a hang fails the case instead of blocking it.
Outcome runWithin(const std::shared_ptr<Bench> &bench, bool (*run)(Bench &), Clock::duration bound)
{
    auto result = std::make_shared<std::promise<bool>>();
    auto answered = result->get_future();
    const auto begin = Clock::now();
    std::thread worker([bench, run, result] { result->set_value(run(*bench)); });
    if (answered.wait_for(bound) != std::future_status::ready) {
        // The hung operation keeps its own bench alive; the failed test ends the process.
        worker.detach();
        return {false, false, Clock::now() - begin};
    }
    worker.join();
    return {true, answered.get(), Clock::now() - begin};
}

long long msOf(Clock::duration d)
{
    return std::chrono::duration_cast<milliseconds>(d).count();
}

// The bound on a run: three times its longest report wait.
Clock::duration boundOf(const FamilyRun &f)
{
    return milliseconds(3 * f.wait_ms);
}

std::shared_ptr<Bench> openBench(const FamilyRun &f, Transport transport)
{
    sim::SimOptions options;
    if (f.outdated_firmware)
        options.firmware_version = OUTDATED_FIRMWARE;
    auto bench = std::make_shared<Bench>(options, transport);
    if (!bench->serving() || bench->ctrl.kestrel.findAndOpen() != OPEN_SUCCESS)
        return nullptr;
    if (f.prepare && !f.prepare(*bench))
        return nullptr;
    return bench;
}

const char *transportName(Transport t)
{
    return t == Transport::Socket ? "socket" : "in_process";
}

using Baseline = std::tuple<FamilyRun, Transport>;

class FamilyBaseline : public ::testing::TestWithParam<Baseline> {};

// Without it a fault case could pass because the run never worked.
TEST_P(FamilyBaseline, SucceedsWithoutFaults)
{
    const auto &[f, transport] = GetParam();
    const auto bench = openBench(f, transport);
    ASSERT_NE(bench, nullptr) << "set-up failed";
    const Outcome o = runWithin(bench, f.run, boundOf(f));
    ASSERT_TRUE(o.finished) << "still running after " << 3 * f.wait_ms << " ms";
    EXPECT_TRUE(o.ok) << "failed after " << msOf(o.elapsed) << " ms";
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyBaseline,
                         ::testing::Combine(::testing::ValuesIn(families()),
                                            ::testing::Values(Transport::InProcess, Transport::Socket)),
                         [](const ::testing::TestParamInfo<Baseline> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    transportName(std::get<1>(info.param));
                         });

// --- the fault matrix --------------------------------------------------------------

enum class StepKind { Start, Data, Ack, Result };

enum Fault : unsigned {
    DROPPED = 1u << 0,    // the report never comes
    LATE = 1u << 1,       // it comes after the wait for it is over
    CORRUPTED = 1u << 2,  // a field of it is wrong
    SHORT = 1u << 3,      // it carries no data
    FOREIGN = 1u << 4,    // it names another command
    REFUSED = 1u << 5,    // the programmer answers 0xAA
    UNPLUGGED = 1u << 6,  // the programmer vanishes in the middle of the step
};
constexpr unsigned REPORT_FAULTS = DROPPED | LATE | CORRUPTED | SHORT | FOREIGN | REFUSED | UNPLUGGED;
constexpr unsigned PACKET_FAULTS = REFUSED | UNPLUGGED;

constexpr std::uint8_t CORRUPT_MASK = 0x04;   // changes a result byte and any byte's checksum weight
constexpr std::uint8_t FOREIGN_MASK = 0x01;   // turns a code into a neighbouring command's

// One step of a run. A data step sends packets that get no report of their own.
struct Step {
    Family family;
    StepKind kind;
    const char *name;
    std::uint8_t code;     // the command of the step, and of its report
    int report;            // the step's report among the reports of `code`; 0: none
    int command;           // the packet of `code` the report answers; 0: the programmer sends it by itself
    int length;            // data bytes of the report
    int corrupt_at;        // offset of a field the host checks; 0: none
    int verdict_at;        // offset of the result byte; 0: none
    std::uint8_t verdict;  // its success value
    int reports_before;    // data step: reports out before the programmer vanishes mid-data
    unsigned faults;
};

const Step STEPS[] = {
    // family, kind, name, code, report, command, length, corrupt_at, verdict_at, verdict, reports_before, faults
    {Family::Link, StepKind::Result, "answer", CHECK_KESTREL_CMD, 1, 1, 12, 5, 0, 0, 0, REPORT_FAULTS},
    {Family::SendTunnel, StepKind::Start, "start", SEND_DATA_START_CMD, 1, 1, 2, 3, 3, 0x55, 0, REPORT_FAULTS},
    {Family::SendTunnel, StepKind::Data, "data", SEND_DATA_CMD, 0, 2, 0, 0, 0, 0, 1, PACKET_FAULTS},
    {Family::SendTunnel, StepKind::Ack, "run", SEND_DATA_RUN_CMD, 1, 1, 2, 3, 3, 0x55, 0, REPORT_FAULTS},
    {Family::SendTunnel, StepKind::Result, "done", SEND_DATA_RET_CMD, 1, 0, 2, 3, 3, 0x55, 0, REPORT_FAULTS},
    {Family::ReadTunnel, StepKind::Start, "start", READ_DATA_START_CMD, 1, 1, 2, 3, 3, 0x55, 0, REPORT_FAULTS},
    // Corrupted: the announced length (1024) no longer matches the length asked for.
    {Family::ReadTunnel, StepKind::Result, "length", READ_DATA_RET_CMD, 1, 0, 10, 4, 3, 0x55, 0, REPORT_FAULTS},
    // The third of the 17 data reports; the 0xAA answer goes to the fetch command.
    {Family::ReadTunnel, StepKind::Data, "piece", READ_DATA_READ_CMD, 3, 1, 62, 2, 0, 0, 0, REPORT_FAULTS},
    {Family::Store, StepKind::Start, "check", DLD_PJ_TO_KST_CHECK_CMD, 1, 1, 2, 3, 3, 0x55, 0, REPORT_FAULTS},
    // Any answer of the check itself only decides whether the project is stored again.
    {Family::Store, StepKind::Result, "check_verdict", DLD_PJ_TO_KST_CHECK_CMD, 2, 0, 2, 0, 0, 0, 0,
     DROPPED | LATE | FOREIGN | UNPLUGGED},
    // The second erase report comes when the area is erased.
    {Family::Store, StepKind::Start, "erase_done", DLD_PJ_TO_KST_ERASE_CMD, 2, 0, 1, 2, 2, 0x55, 0, REPORT_FAULTS},
    // Check answer and verdict, two erase reports and the first acknowledge, then the link is gone.
    {Family::Store, StepKind::Data, "data", DLD_PJ_TO_KST_SEND_CMD, 0, 2, 0, 0, 0, 0, 5, PACKET_FAULTS},
    // Packet 67 takes the count past 4096.
    {Family::Store, StepKind::Ack, "ack", DLD_PJ_TO_KST_SEND_CMD, 1, 67, 1, 2, 2, 0x55, 0, REPORT_FAULTS},
    {Family::Store, StepKind::Result, "over", DLD_PJ_TO_KST_OVER_CMD, 1, 1, 1, 2, 2, 0x55, 0, REPORT_FAULTS},
    {Family::ChipFromPc, StepKind::Start, "start", DLD_PJ_TO_CHIP_START_CMD, 1, 1, 2, 3, 3, 0x55, 0, REPORT_FAULTS},
    {Family::ChipFromPc, StepKind::Start, "verdicts", DLD_PJ_TO_CHIP_START_CMD, 2, 0, 5, 2, 2, 0x55, 0,
     REPORT_FAULTS},
    // Start answer and verdicts and the first acknowledge.
    {Family::ChipFromPc, StepKind::Data, "data", DLD_PJ_TO_CHIP_CMD, 0, 2, 0, 0, 0, 0, 3, PACKET_FAULTS},
    // Packet 9 takes the count past 512.
    {Family::ChipFromPc, StepKind::Ack, "ack", DLD_PJ_TO_CHIP_CMD, 1, 9, 1, 2, 2, 0x55, 0, REPORT_FAULTS},
    {Family::ChipFromPc, StepKind::Result, "over", DLD_PJ_TO_CHIP_OVER, 1, 1, 1, 2, 2, 0x55, 0, REPORT_FAULTS},
    {Family::ChipFromStore, StepKind::Start, "start", DLD_PJ_TO_CHIP_START_CMD, 1, 1, 2, 3, 3, 0x55, 0,
     REPORT_FAULTS},
    {Family::ChipFromStore, StepKind::Start, "verdicts", DLD_PJ_TO_CHIP_START_CMD, 2, 0, 4, 2, 2, 0x55, 0,
     REPORT_FAULTS},
    // The second progress report completes the first program.
    {Family::ChipFromStore, StepKind::Data, "progress", DLD_PJ_TO_CHIP_CMD, 2, 0, 8, 2, 2, 0x55, 0, REPORT_FAULTS},
    {Family::ChipFromStore, StepKind::Result, "over", DLD_PJ_TO_CHIP_OVER, 1, 0, 1, 2, 2, 0x55, 0, REPORT_FAULTS},
    {Family::AutoOffline, StepKind::Start, "start", SET_AUTO_DLD_CMD, 1, 1, 1, 2, 2, 0x55, 0, REPORT_FAULTS},
    {Family::AutoOffline, StepKind::Result, "result", SET_AUTO_DLD_CMD, 2, 0, 1, 2, 2, 0x35, 0, REPORT_FAULTS},
    {Family::Update, StepKind::Start, "jump", KST_JUMP_BOOT_CMD, 1, 1, 1, 2, 2, 0x55, 0, REPORT_FAULTS},
    {Family::Update, StepKind::Start, "check", KST_CHECK_APP_CMD, 1, 1, 2, 2, 2, 0x55, 0, REPORT_FAULTS},
    {Family::Update, StepKind::Start, "start", KST_DLD_APP_START_CMD, 1, 1, 1, 2, 2, 0x55, 0, REPORT_FAULTS},
    // Jump, check, erase, start and the first acknowledge.
    {Family::Update, StepKind::Data, "data", KST_DLD_APP_SEND_CMD, 0, 2, 0, 0, 0, 0, 5, PACKET_FAULTS},
    {Family::Update, StepKind::Ack, "ack", KST_DLD_APP_SEND_CMD, 1, 67, 1, 2, 2, 0x55, 0, REPORT_FAULTS},
    {Family::Update, StepKind::Result, "run", KST_JUMP_APP_CMD, 1, 1, 2, 3, 3, 0x55, 0, REPORT_FAULTS},
};

struct FaultCase {
    std::string name;
    Family family;
    sim::SimFault fault;
    Transport transport;
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

const char *kindName(StepKind k)
{
    switch (k) {
    case StepKind::Start:
        return "start";
    case StepKind::Data:
        return "data";
    case StepKind::Ack:
        return "ack";
    case StepKind::Result:
        return "result";
    }
    return "";
}

sim::SimFault reportFault(Kind kind, const Step &s)
{
    sim::SimFault f;
    f.kind = kind;
    f.code = s.code;
    f.occurrence = s.report;
    return f;
}

sim::SimFault corrupt(const Step &s, int offset, std::uint8_t mask)
{
    sim::SimFault f = reportFault(Kind::CorruptField, s);
    f.offset = offset;
    f.mask = mask;
    return f;
}

// The simulator fault that brings `fault` about at step s.
sim::SimFault injection(Fault fault, const Step &s)
{
    switch (fault) {
    case DROPPED:
        return reportFault(Kind::DropReport, s);
    case LATE: {
        sim::SimFault f = reportFault(Kind::DelayReport, s);
        f.delay_ms = familyRun(s.family).wait_ms + LATE_BY_MS;
        return f;
    }
    case CORRUPTED:
        return corrupt(s, s.corrupt_at, CORRUPT_MASK);
    case SHORT:
        return corrupt(s, static_cast<int>(PACK_LEN_IDX), static_cast<std::uint8_t>(s.length));
    case FOREIGN:
        return corrupt(s, static_cast<int>(CMD_IDX), FOREIGN_MASK);
    case REFUSED:
        if (s.command > 0) {
            sim::SimFault f;
            f.kind = Kind::FailCommand;
            f.code = s.code;
            f.occurrence = s.command;
            return f;
        }
        return corrupt(s, s.verdict_at, static_cast<std::uint8_t>(s.verdict ^ KST_RPT_RET_FAIL));
    case UNPLUGGED:
        if (s.report > 0)
            return reportFault(Kind::DisconnectAt, s);
        {
            sim::SimFault f;
            f.kind = Kind::DisconnectAfter;
            f.count = s.reports_before;
            return f;
        }
    }
    return {};
}

const char *faultName(Fault f)
{
    switch (f) {
    case DROPPED:
        return "dropped";
    case LATE:
        return "late";
    case CORRUPTED:
        return "corrupted";
    case SHORT:
        return "short";
    case FOREIGN:
        return "foreign";
    case REFUSED:
        return "refused";
    case UNPLUGGED:
        return "unplugged";
    }
    return "";
}

bool applies(Fault f, const Step &s)
{
    if (!(s.faults & f))
        return false;
    if (f == CORRUPTED)
        return s.corrupt_at > 0;
    if (f == REFUSED)
        return s.command > 0 || s.verdict_at > 0;
    return true;
}

std::vector<FaultCase> matrix()
{
    std::vector<FaultCase> cases;
    for (const Step &s : STEPS) {
        for (const Fault f : {DROPPED, LATE, CORRUPTED, SHORT, FOREIGN, REFUSED, UNPLUGGED}) {
            if (!applies(f, s))
                continue;
            const std::string name =
                std::string(familyRun(s.family).name) + "_" + kindName(s.kind) + "_" + s.name + "_" + faultName(f);
            cases.push_back({name, s.family, injection(f, s), Transport::InProcess});
            // Behind a socket the vanishing programmer is a closed connection.
            if (f == UNPLUGGED)
                cases.push_back({name + "_socket", s.family, injection(f, s), Transport::Socket});
        }
    }
    return cases;
}

class FaultMatrix : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultMatrix, EndsTheOperationWithFailureInTime)
{
    const FaultCase &c = GetParam();
    const FamilyRun &f = familyRun(c.family);
    const auto bench = openBench(f, c.transport);
    ASSERT_NE(bench, nullptr) << "set-up failed";
    // Counts of reports start with the run.
    bench->prog.clearFaults();
    bench->prog.addFault(c.fault);

    const Outcome o = runWithin(bench, f.run, boundOf(f));
    ASSERT_TRUE(o.finished) << "still running after " << 3 * f.wait_ms << " ms";
    EXPECT_FALSE(o.ok) << "reported success after " << msOf(o.elapsed) << " ms";
    if (c.fault.kind == Kind::DisconnectAt || c.fault.kind == Kind::DisconnectAfter) {
        EXPECT_FALSE(bench->prog.present()) << "the programmer never vanished";
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, FaultMatrix, ::testing::ValuesIn(matrix()),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

}  // namespace
