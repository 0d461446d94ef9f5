/*
 * Drives a simulated programmer through its packet interface and checks the link check, the
 * self-test, device lookup and the firmware update by way of the bootloader. Most requests go out
 * through SimHost, and replies are largely compared whole with rpt(), where the result follows the
 * code and the length byte. A successful jump between application and bootloader ends the open
 * connection, so a test calls reopen() before it goes on. State beyond the reports is read with
 * snapshot() and changed with edit().
 */
#include "sim_host.h"

#include "sim/checksums.h"
#include "sim/firmware_image.h"

#include <unistd.h>

using sim::SimOptions;
using sim::SimProgrammer;

namespace {

// The data starts at r[2]: one byte, a 16-bit little-endian number, a count in r[5], then that
// many 16-bit numbers from r[6] on. With a count of 2 the last one ends at r[9], so the chip state
// begins at r[10]. The indexes are not checked; the report must be long enough.
std::vector<int> linkVersions(const Bytes &r)
{
    std::vector<int> v{r[2], r[3] | r[4] << 8};
    for (int i = 0; i < r[5]; ++i)
        v.push_back(r[6 + 2 * i] | r[7 + 2 * i] << 8);
    return v;
}

} // namespace

TEST(SimProgrammer, LinkCheckReportsVersionsChipStateAndCurrent)
{
    SimProgrammer prog;
    SimHost host(prog);
    const Bytes r = host.exchange(CHECK_KESTREL_CMD, {0x95});
    // Stops here on a short report, because the indexing below would run past its end.
    ASSERT_EQ(r.size(), 2u + 12u);
    EXPECT_EQ(linkVersions(r), (std::vector<int>{2, 10, 3860, 3810}));
    EXPECT_EQ(r[10], 1);                  // chip connected
    EXPECT_EQ(r[11], 1);                  // connection checked
    EXPECT_EQ(r[12] | r[13] << 8, 1250);  // 12.5 mA
    EXPECT_EQ(prog.snapshot().link_request, 0x95);

    prog.edit([](sim::SimState &s) { s.chip_attached = false; });
    const Bytes none = host.exchange(CHECK_KESTREL_CMD);
    EXPECT_EQ(none[10], 0);
    EXPECT_EQ(none[12] | none[13] << 8, 0);
}

TEST(SimProgrammer, RefusesUnknownAndMalformedCommands)
{
    SimProgrammer prog;
    SimHost host(prog);
    EXPECT_EQ(host.exchange(0x7E), rpt(0x7E, {KST_RPT_RET_FAIL}));
    // A length field beyond 62 cannot be a packet.
    std::uint8_t report[65] = {0, CHECK_KESTREL_CMD, 63};
    // SimHost::send() derives the length byte from its data, so the false length 63 needs a
    // hand-made report on a second connection, which also receives the answer.
    auto conn = host.backend().open(host.backend().enumerate().front().path);
    ASSERT_EQ(conn->write(report, sizeof report), 65);
    std::uint8_t in[64];
    ASSERT_EQ(conn->read(in, sizeof in, 200), 64);
    EXPECT_EQ(Bytes(in, in + 3), rpt(CHECK_KESTREL_CMD, {KST_RPT_RET_FAIL}));
    // Only whole output reports are taken.
    EXPECT_EQ(conn->write(report, 64), -1);
}

TEST(SimProgrammer, SelfTestReportsEachSelectedTestAndTheOnesToldToFail)
{
    SimOptions options;
    options.self_test_failures = 0x04;
    SimProgrammer prog(options);
    SimHost host(prog);
    // 0x85 selects bits 0, 2 and 7. After the acknowledge come separate reports for tests 0 and 2,
    // and test 2 fails because its bit is set in the 0x04 above.
    EXPECT_EQ(host.exchange(SELF_TEST_CMD, {0x85}), rpt(SELF_TEST_CMD, {KST_RPT_RET_SUCCESS}));
    EXPECT_EQ(host.recv(), rpt(SELF_TEST_CMD, {0, KST_RPT_RET_SUCCESS}));
    EXPECT_EQ(host.recv(), rpt(SELF_TEST_CMD, {2, KST_RPT_RET_FAIL}));
    // Bit 7 (high-voltage output) sends no report.
    EXPECT_TRUE(host.recv(30).empty());
}

TEST(SimProgrammer, BackendFindsNothingForUnknownPathsAndUnpluggedDevices)
{
    SimProgrammer prog;
    sim::SimBackend backend(prog);
    const std::string prefix = backend.pathPrefix();
    EXPECT_EQ(backend.open(prefix + "1"), nullptr);
    // The prefix must be followed by exactly "0"; one trailing character is enough to miss.
    EXPECT_EQ(backend.open(prefix + "0x"), nullptr);
    EXPECT_EQ(backend.open("sim:0"), nullptr);
    EXPECT_EQ(backend.open("link:/x"), nullptr);
    const auto devices = backend.enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].path, prefix + "0");
    EXPECT_EQ(devices[0].vendor_id, 0x3860);
    EXPECT_EQ(devices[0].product_id, 0x5001);
    // rfind with position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(devices[0].manufacturer.rfind("VELMORA", 0), 0u);
    EXPECT_EQ(devices[0].product.rfind("KESTREL", 0), 0u);
    prog.unplug();
    EXPECT_TRUE(backend.enumerate().empty());
    EXPECT_EQ(backend.open(prefix + "0"), nullptr);
    prog.plugIn();
    EXPECT_NE(backend.open(prefix + "0"), nullptr);
}

TEST(SimProgrammer, EveryBackendHasPathsOfItsOwn)
{
    // Device locks are taken by path across processes; simulated programmers
    // of different backends or processes must never share one.
    SimProgrammer prog;
    sim::SimBackend first(prog);
    sim::SimBackend second(prog);
    EXPECT_NE(first.pathPrefix(), second.pathPrefix());
    EXPECT_NE(first.pathPrefix().find(std::to_string(::getpid())), std::string::npos);
    EXPECT_EQ(second.open(first.enumerate().front().path), nullptr);
}

// Runs the bootloader's update sequence with the given application image.
void updateThroughBootloader(SimHost &host, const Bytes &app, int &acks)
{
    // A failed ASSERT returns from this function alone, which must therefore be void; the count
    // comes back through acks.
    ASSERT_EQ(host.exchange(KST_ERASE_APP_CMD), rpt(KST_ERASE_APP_CMD, {0x55, 0x55}));
    ASSERT_EQ(host.exchange(KST_DLD_APP_START_CMD), rpt(KST_DLD_APP_START_CMD, {0x55}));
    acks = 0;
    std::size_t sent = 0;
    while (sent < app.size()) {
        const std::size_t n = std::min<std::size_t>(62, app.size() - sent);
        ASSERT_TRUE(host.send(KST_DLD_APP_SEND_CMD, Bytes(app.begin() + sent, app.begin() + sent + n)));
        const std::size_t before = sent;
        sent += n;
        // An acknowledge is due when a packet reaches or crosses a multiple of 4096, or ends the
        // image. Since 62 does not divide 4096, the first comes after packet 67, at 4154 bytes.
        // Waiting at other points would time out or leave a report behind for the next read.
        if (sent / 4096 > before / 4096 || sent == app.size()) {
            ASSERT_EQ(host.recv(), rpt(KST_DLD_APP_SEND_CMD, {0x55})) << "at " << sent;
            ++acks;
        }
    }
}

TEST(SimProgrammer, OutdatedFirmwareIsReallyUpdatedThroughTheBootloader)
{
    SimOptions options;
    options.firmware_version = {2, 9, 3860, 3810};
    SimProgrammer prog(options);
    SimHost host(prog);
    EXPECT_EQ(linkVersions(host.exchange(CHECK_KESTREL_CMD))[1], 9);

    // The acknowledge still arrives; then the old connection is gone.
    EXPECT_EQ(host.exchange(KST_JUMP_BOOT_CMD), rpt(KST_JUMP_BOOT_CMD, {0x55}));
    EXPECT_FALSE(host.send(CHECK_KESTREL_CMD));
    host.reopen();
    ASSERT_TRUE(host.connected());
    const auto boot = host.backend().enumerate();
    EXPECT_EQ(boot[0].vendor_id, 0x5632);
    EXPECT_EQ(boot[0].product_id, 0x4B54);
    // The bootloader does not answer the application's commands.
    ASSERT_TRUE(host.send(CHECK_KESTREL_CMD));
    EXPECT_TRUE(host.recv(30).empty());

    const Bytes app = sim::FirmwareImage::buildApp(sim::shippedFirmwareVersions());
    Bytes size_and_sum;
    sim::appendLe(size_and_sum, static_cast<std::uint32_t>(app.size()), 3);
    sim::appendLe(size_and_sum, sim::applicationSum(app), 3);
    // Before the upload the bootloader cannot confirm this size and sum; the same request succeeds
    // after it.
    EXPECT_EQ(host.exchange(KST_CHECK_APP_CMD, size_and_sum), rpt(KST_CHECK_APP_CMD, {0x55, 0xAA}));

    int acks = 0;
    updateThroughBootloader(host, app, acks);
    EXPECT_EQ(acks, 29);
    EXPECT_EQ(host.exchange(KST_CHECK_APP_CMD, size_and_sum), rpt(KST_CHECK_APP_CMD, {0x55, 0x55}));
    EXPECT_EQ(host.exchange(KST_JUMP_APP_CMD), rpt(KST_JUMP_APP_CMD, {0x55, 0x55}));
    host.reopen();
    EXPECT_EQ(host.backend().enumerate()[0].product_id, 0x5001);
    // The version now comes from the uploaded image and no longer from the 2.9 in the options.
    EXPECT_EQ(linkVersions(host.exchange(CHECK_KESTREL_CMD)), (std::vector<int>{2, 10, 3860, 3810}));
}

TEST(SimProgrammer, BootloaderRefusesToStartABrokenImage)
{
    SimOptions options;
    options.start_in_bootloader = true;
    SimProgrammer prog(options);
    SimHost host(prog);
    Bytes app = sim::FirmwareImage::buildApp(sim::shippedFirmwareVersions(), 5000);
    // The bit is flipped before size and sum are taken, so both are worked out from the altered
    // image, and the bootloader is still expected to refuse it.
    app[4000] ^= 0x01;
    Bytes size_and_sum;
    sim::appendLe(size_and_sum, static_cast<std::uint32_t>(app.size()), 3);
    sim::appendLe(size_and_sum, sim::applicationSum(app), 3);
    EXPECT_EQ(host.exchange(KST_CHECK_APP_CMD, size_and_sum), rpt(KST_CHECK_APP_CMD, {0x55, 0xAA}));
    int acks = 0;
    updateThroughBootloader(host, app, acks);
    // 5000 bytes give one acknowledge at 4154 and one at the end.
    EXPECT_EQ(acks, 2);
    EXPECT_EQ(host.exchange(KST_CHECK_APP_CMD), rpt(KST_CHECK_APP_CMD, {0x55, 0xAA}));
    EXPECT_EQ(host.exchange(KST_JUMP_APP_CMD), rpt(KST_JUMP_APP_CMD, {0x55, 0xAA}));
    // Still the bootloader on the same connection.
    EXPECT_TRUE(host.send(KST_CHECK_APP_CMD));
    EXPECT_EQ(host.recv(), rpt(KST_CHECK_APP_CMD, {0x55, 0xAA}));
    EXPECT_EQ(prog.descriptor()->product_id, 0x4B54);
}
