// The simulated programmer holds the host to the device's limits: receive
// buffers that must be acknowledged, a bounded input queue, work that takes
// time and restarts that leave the bus for a while.
#include "sim_host.h"

#include "sim/device_time.h"
#include "sim/firmware_image.h"

#include <chrono>
#include <functional>

using sim::SimOptions;
using sim::SimProgrammer;
using sim::SimState;

namespace {

using Clock = std::chrono::steady_clock;

// Builds the six bytes that announce an image: its size, then its checksum, each as three bytes
// with the low byte first. An image of 6200 bytes (0x1838) starts with 38 18 00. Three bytes hold
// sizes up to 0xFFFFFF.
Bytes sizeAndSum(const Bytes &app)
{
    Bytes d;
    sim::appendLe(d, static_cast<std::uint32_t>(app.size()), 3);
    sim::appendLe(d, sim::applicationSum(app), 3);
    return d;
}

// Every report waiting now, in order.
Bytes drainResults(SimHost &host, std::uint8_t code)
{
    Bytes results;
    // The first wait of 50 ms that brings nothing ends the loop. Reports for other commands are
    // read and dropped, so they are gone for later calls too, and the size check keeps r[2] within
    // the report.
    for (Bytes r = host.recv(50); !r.empty(); r = host.recv(50))
        if (r[0] == code && r.size() > 2)
            results.push_back(r[2]);
    return results;
}

// Prepares a transfer of one data stream and says whether its data arrived.
struct StreamCase {
    const char *name;
    std::uint8_t code;
    std::size_t buffer;
    std::size_t size;
    // Brings a new programmer to the point where it takes data. It returns void because the ASSERT
    // macros used inside leave the enclosing function with a plain return.
    std::function<void(SimProgrammer &, SimHost &, const Bytes &)> begin;
    // Compares a snapshot of the device with the data sent. It must be true after a paced transfer
    // and false after one that lost data, so it has to cope with a transfer that stored nothing.
    std::function<bool(const SimState &, const Bytes &)> holds;
};

// One program at address 0, the form in which the project image, the program table and the paced
// sender all take the data.
std::vector<TestProgram> atZero(const Bytes &data)
{
    return {{0x0000, data}};
}

std::vector<StreamCase> streamCases()
{
    return {
        {"store", DLD_PJ_TO_KST_SEND_CMD, KESTREL_TEMP_BUFFER_SIZE, 0x3000,
         [](SimProgrammer &, SimHost &host, const Bytes &data) {
             checkProject(host, projectImage("flow", atZero(data)));
             // The erase is answered twice with the same bytes, first at once and then when the
             // work is done. Both are read here so that the second is not still waiting when the
             // data starts.
             ASSERT_EQ(host.exchange(DLD_PJ_TO_KST_ERASE_CMD), rpt(DLD_PJ_TO_KST_ERASE_CMD, {0x55}));
             ASSERT_EQ(host.recv(), rpt(DLD_PJ_TO_KST_ERASE_CMD, {0x55}));
         },
         [](const SimState &s, const Bytes &data) {
             // The project may be absent after a failed transfer, so the pointer is tested before
             // its data is compared.
             const sim::StoredProject *p = s.store.find(0);
             return p && p->data.size() == 1 && p->data[0] == data;
         }},
        {"chip", DLD_PJ_TO_CHIP_CMD, CHIP_TEMP_BUFFER_SIZE, 0x0C00,
         [](SimProgrammer &, SimHost &host, const Bytes &data) {
             Bytes start{FULL_PACK_MARK, 1};
             const Bytes table = programTable(atZero(data));
             start.insert(start.end(), table.begin(), table.end());
             start.insert(start.end(), {0, 0, 0, 0});
             ASSERT_EQ(host.exchange(DLD_PJ_TO_CHIP_START_CMD, start),
                       rpt(DLD_PJ_TO_CHIP_START_CMD, {FULL_PACK_MARK, 0x55}));
             ASSERT_EQ(host.recv(), rpt(DLD_PJ_TO_CHIP_START_CMD, {0x55, 1, 0x55, 0x55, 0x55}));
         },
         [](const SimState &s, const Bytes &data) {
             // The program was placed at address 0, so the comparison starts at the beginning of
             // the flash and covers just the length sent.
             return Bytes(s.chip.flash().begin(), s.chip.flash().begin() + data.size()) == data;
         }},
        {"firmware", KST_DLD_APP_SEND_CMD, KST_APP_TBUFF_SIZE, 0x2400,
         [](SimProgrammer &prog, SimHost &host, const Bytes &data) {
             // Switches the mode directly in the simulated state, which spares this case the
             // restart and its time off the bus.
             prog.edit([](SimState &s) { s.mode = sim::Mode::Bootloader; });
             // The check carries the size and checksum, so it comes before the erase and the
             // start. The size is what lets the bootloader acknowledge a last buffer that is only
             // partly filled.
             host.exchange(KST_CHECK_APP_CMD, sizeAndSum(data));
             ASSERT_EQ(host.exchange(KST_ERASE_APP_CMD), rpt(KST_ERASE_APP_CMD, {0x55, 0x55}));
             ASSERT_EQ(host.exchange(KST_DLD_APP_START_CMD), rpt(KST_DLD_APP_START_CMD, {0x55}));
         },
         [](const SimState &s, const Bytes &data) { return s.installed_app == data; }},
    };
}

} // namespace

TEST(SimStrict, DataSentWithoutWaitingForTheAcknowledgeIsLostAndTheTransferFails)
{
    for (const StreamCase &c : streamCases()) {
        for (const bool paced : {true, false}) {
            // A new programmer for each run, so that data stored by the paced run cannot make the
            // unpaced one look successful.
            SimProgrammer prog;
            SimHost host(prog);
            const Bytes data = c.code == KST_DLD_APP_SEND_CMD
                                   ? sim::FirmwareImage::buildApp(sim::shippedFirmwareVersions(), c.size)
                                   : pattern(c.size, 7);
            c.begin(prog, host, data);
            Bytes results;
            if (paced) {
                results = streamPrograms(host, c.code, atZero(data), c.buffer);
            } else {
                host.stream(c.code, data);  // a host that never waits
                results = drainResults(host, c.code);
            }
            // The store transfer has a closing command, sent in both runs before the snapshot is
            // taken. Its answer is not compared here, since the results and the stored data
            // decide.
            if (c.code == DLD_PJ_TO_KST_SEND_CMD)
                host.exchange(DLD_PJ_TO_KST_OVER_CMD, {0, 0, 0, 0});
            // One acknowledge for each full buffer and one for a remainder, which is a division
            // rounded up. With a buffer of 4096 bytes, 0x2400 (9216) bytes would give 2 full
            // buffers and a rest of 1024, so 3.
            const std::size_t acks = c.size / c.buffer + (c.size % c.buffer != 0 ? 1 : 0);
            if (paced) {
                EXPECT_EQ(results.size(), acks) << c.name;
                EXPECT_EQ(std::count(results.begin(), results.end(), KST_RPT_RET_FAIL), 0) << c.name;
                EXPECT_TRUE(c.holds(prog.snapshot(), data)) << c.name;
            } else {
                // The first buffer is acknowledged, the data after it is lost.
                EXPECT_EQ(results, (Bytes{KST_RPT_RET_SUCCESS, KST_RPT_RET_FAIL})) << c.name;
                EXPECT_FALSE(c.holds(prog.snapshot(), data)) << c.name;
            }
        }
    }
}

TEST(SimStrict, HostThatNeverReadsLosesTheReportsBeyondTheLimit)
{
    SimOptions options;
    options.time_scale = 1;
    SimProgrammer prog(options);
    SimHost host(prog);
    // Ten more than the queue holds. Each send must still succeed, because it is the reports that
    // get lost and not the commands.
    const std::size_t sent = SimProgrammer::UNREAD_REPORT_LIMIT + 10;
    for (std::size_t i = 0; i < sent; ++i)
        ASSERT_TRUE(host.send(CHECK_KESTREL_CMD));
    // Counting starts only after the last send, as reading in between would make room in the
    // queue. It ends when 30 ms pass without a report.
    std::size_t received = 0;
    while (!host.recv(30).empty())
        ++received;
    EXPECT_EQ(received, SimProgrammer::UNREAD_REPORT_LIMIT);
    // Once read, the queue takes reports again.
    EXPECT_FALSE(host.exchange(CHECK_KESTREL_CMD).empty());
}

TEST(SimStrict, WorkTakesDeviceTimeScaledByTheTimeScale)
{
    // 16 KiB, matched by the four sector erases of 0x1000 bytes each in the expected time below.
    // The lambda that stores the project refers to this object, so it must outlive the cases.
    const Bytes stored = pattern(0x4000, 4);
    struct Case {
        const char *name;
        std::function<void(SimProgrammer &, SimHost &)> prepare;
        std::uint8_t code;  // sent (with data) once prepared
        Bytes data;
        Bytes first;  // the answer that comes at once, if any
        Bytes done;   // the report that waits for the work
        double device_ms;
    } cases[] = {
        {"store erase of 64 KiB",
         [](SimProgrammer &, SimHost &host) { checkProject(host, projectImage("timed", {{0, pattern(0x10000, 3)}})); },
         DLD_PJ_TO_KST_ERASE_CMD, {}, rpt(DLD_PJ_TO_KST_ERASE_CMD, {0x55}), rpt(DLD_PJ_TO_KST_ERASE_CMD, {0x55}),
         sim::device_time::storeErase(0x10000)},
        {"application area erase", [](SimProgrammer &prog, SimHost &) {
             prog.edit([](SimState &s) { s.mode = sim::Mode::Bootloader; });
         },
         KST_ERASE_APP_CMD, {}, {}, rpt(KST_ERASE_APP_CMD, {0x55, 0x55}), sim::device_time::APP_AREA_ERASE_MS},
        {"automatic download of 16 KiB",
         [&stored](SimProgrammer &prog, SimHost &) {
             // Puts a complete project straight into the store. The size, sum and CRC in its
             // program entry are computed from the same bytes that become its data, and the slot
             // that is filled is also the one selected.
             prog.edit([&stored](SimState &s) {
                 sim::StoredProject p;
                 p.image.name = Bytes(PROJECT_NAME_LEN, 'a');
                 p.image.programs = {{0, static_cast<std::uint32_t>(stored.size()), sim::programSum(stored),
                                      sim::crc32Of(stored)}};
                 p.data = {stored};
                 p.option_config = {0, 0, 0, 0};
                 p.offline_total = 1;
                 s.store.put(1, p);
                 s.store.select(1);
             });
         },
         SET_AUTO_DLD_CMD, {1}, rpt(SET_AUTO_DLD_CMD, {0x55}), rpt(SET_AUTO_DLD_CMD, {KST_RPT_RET_ALL_SUCCESS}),
         4 * sim::device_time::CHIP_SECTOR_ERASE_MS + sim::device_time::chipWrite(0x4000)},
    };
    for (const Case &c : cases) {
        // Scale 0 shows that the work can finish without any waiting, and 0.5 that it takes half
        // the device time.
        for (const double scale : {0.0, 0.5}) {
            SimOptions options;
            options.time_scale = scale;
            SimProgrammer prog(options);
            SimHost host(prog);
            c.prepare(prog, host);
            const double wait_ms = c.device_ms * scale;
            // The clock starts before the command is sent. Started later, it could miss part of
            // the work and measure less than wait_ms although the device kept its time.
            const auto begin = Clock::now();
            ASSERT_TRUE(host.send(c.code, c.data)) << c.name;
            if (!c.first.empty()) {
                ASSERT_EQ(host.recv(), c.first) << c.name;
            }
            // At scale 0 the final report may already be there, and this receive would take it
            // away from the check below. Otherwise a quarter of the time must pass in silence: for
            // work of 400 ms at scale 0.5, wait_ms is 200 and the silence 50 ms.
            if (scale > 0) {
                EXPECT_TRUE(host.recv(static_cast<int>(wait_ms / 4)).empty()) << c.name << ": done too early";
            }
            // The extra 2000 ms leave room for a slow machine. Being late within that limit is
            // accepted, being early is not.
            ASSERT_EQ(host.recv(static_cast<int>(wait_ms) + 2000), c.done) << c.name;
            const auto took = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            EXPECT_GE(took, wait_ms) << c.name << " at " << scale;
        }
    }
}

TEST(SimStrict, RestartLeavesTheBusForTheReenumerationGap)
{
    SimOptions options;
    options.time_scale = 0.1;
    SimProgrammer prog(options);
    SimHost host(prog);
    ASSERT_EQ(host.exchange(KST_JUMP_BOOT_CMD), rpt(KST_JUMP_BOOT_CMD, {0x55}));
    const auto restarted = Clock::now();
    EXPECT_TRUE(host.backend().enumerate().empty());
    // Reopening during the gap finds no device, so the host has to stay disconnected.
    host.reopen();
    EXPECT_FALSE(host.connected());
    // Polls without a pause until the device is listed again. The limit of 5 seconds turns a
    // device that stays away into a failure instead of an endless loop.
    while (host.backend().enumerate().empty())
        ASSERT_LT(Clock::now() - restarted, std::chrono::seconds(5));
    const auto gap = std::chrono::duration<double, std::milli>(Clock::now() - restarted).count();
    // The gap began a moment before the acknowledge was back here.
    EXPECT_GE(gap, sim::device_time::REENUMERATION_MS * 0.1 / 2);
    EXPECT_EQ(host.backend().enumerate().front().product_id, 0x4B54);
}

TEST(SimStrict, BootloaderEndsAnyImageAtTheAnnouncedSize)
{
    // A foreign image of whole packets, no header of ours: 100 packets.
    const Bytes image = pattern(62 * 100, 5);
    // Both runs send the same packets and differ only in whether the check carries the size and
    // sum.
    for (const bool announced : {true, false}) {
        SimOptions options;
        options.start_in_bootloader = true;
        SimProgrammer prog(options);
        SimHost host(prog);
        // The check is where the host announces size and checksum.
        ASSERT_EQ(host.exchange(KST_CHECK_APP_CMD, announced ? sizeAndSum(image) : Bytes{}).size(), 4u);
        ASSERT_EQ(host.exchange(KST_ERASE_APP_CMD), rpt(KST_ERASE_APP_CMD, {0x55, 0x55}));
        ASSERT_EQ(host.exchange(KST_DLD_APP_START_CMD), rpt(KST_DLD_APP_START_CMD, {0x55}));
        std::size_t sent = 0;
        Bytes acks;
        while (sent < image.size()) {
            // The image is a whole number of 62-byte packets, so the end of this range never
            // passes the end of the image.
            host.send(KST_DLD_APP_SEND_CMD, Bytes(image.begin() + sent, image.begin() + sent + 62));
            const std::size_t before = sent;
            sent += 62;
            // Waits for a report only where one can be due: when a packet crosses a multiple of
            // 4096, and after the last packet. Packet 67 takes the total from 4092 to 4154, so the
            // quotient goes from 0 to 1. Packet 100 reaches 6200, the end. Sending on without
            // waiting at the first point would lose data.
            if (sent / 4096 > before / 4096 || sent == image.size()) {
                // Without an announced size nothing comes after the last packet. The 100 ms then
                // run out and no acknowledge is added.
                const Bytes r = host.recv(100);
                if (!r.empty())
                    acks.push_back(r[2]);
            }
        }
        // Without a size, only the filled buffer is acknowledged: never the end.
        const Bytes expected = announced ? Bytes{0x55, 0x55} : Bytes{0x55};
        EXPECT_EQ(acks, expected) << announced;
        // Holds in both runs: leaving out the size costs the last acknowledge but none of the
        // data.
        EXPECT_EQ(prog.snapshot().installed_app, image);
    }
}
