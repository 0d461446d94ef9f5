#include <gtest/gtest.h>

#include <chrono>

#include "kestrel_cmd/fake_peer.h"

namespace {

// Four configuration bytes that follow the program table in a start from the PC. A configuration
// of two bytes is refused further down.
const Bytes CFG{0x81, 1, 0x07, 0x00};

// Four words for each program, with the index worked into three of them so that swapped entries
// are noticed. Program 1 is 0x2000, 0x200, 0x301, 0x11223345.
std::vector<std::uint32_t> chipPrograms(std::size_t n)
{
    std::vector<std::uint32_t> t;
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::uint32_t>(i);
        t.insert(t.end(), {0x2000 * k, 0x200, 0x300 + k, 0x11223344 + k});
    }
    return t;
}

// Builds the expected table: one count byte, then 3 + 3 + 4 + 4 = 14 bytes for each program. t
// must hold a multiple of four words, or the loop reads past its end.
Bytes chipTable(const std::vector<std::uint32_t> &t)
{
    Bytes out{static_cast<std::uint8_t>(t.size() / 4)};
    for (std::size_t i = 0; i < t.size(); i += 4)
        out = concat({out, le(t[i], 3), le(t[i + 1], 3), le(t[i + 2], 4), le(t[i + 3], 4)});
    return out;
}

// The reference is bound when the fixture is built, which works because the base class with its
// session is constructed first.
class DownloadChipTest : public FakeSessionTest {
protected:
    Kestrel2DownloadChip &chip = s.ctrl.dld_chip;
};

// --- start from the PC ----------------------------------------------------------

TEST_F(DownloadChipTest, ThreeProgramsStartInOnePacket)
{
    const auto t = chipPrograms(3);
    const Bytes payload = concat({chipTable(t), CFG});
    // 1 count byte, 3 * 14 table bytes and 4 configuration bytes make 47, which fits into one
    // packet.
    ASSERT_EQ(payload.size(), 47u);
    peer.reply(DLD_PJ_TO_CHIP_START_CMD, {FULL_PACK_MARK, 0x55});
    // The first byte is the overall result and the verdicts begin at the third, so 0x55, 0x55,
    // 0xAA read as passed, passed, failed. The second byte is no verdict.
    peer.reply(DLD_PJ_TO_CHIP_START_CMD, {0x55, 0x00, 0x55, 0x55, 0xAA});
    const auto r = chip.startProjectToChip(t, CFG);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.verdicts, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(peer.packets(), (std::vector<Bytes>{packet(DLD_PJ_TO_CHIP_START_CMD, concat({{FULL_PACK_MARK, 1}, payload}))}));
}

TEST_F(DownloadChipTest, FourProgramsStartInTwoPackets)
{
    const auto t = chipPrograms(4);
    const Bytes payload = concat({chipTable(t), CFG});
    // 1 + 4 * 14 + 4 = 61 bytes, one more than the 60 that the head packet carries, so the last
    // byte travels alone in the tail.
    ASSERT_EQ(payload.size(), 61u);
    peer.reply(DLD_PJ_TO_CHIP_START_CMD, {HEAD_PACK_MARK, 0x55});
    // Two packets go out, but a single answer carrying the head mark is enough before the result
    // report.
    peer.reply(DLD_PJ_TO_CHIP_START_CMD, {0xAA, 0x00, 0x55});
    const auto r = chip.startProjectToChip(t, CFG);
    EXPECT_FALSE(r.ok);
    // The verdicts are read even when the overall result is a failure, so a caller can tell which
    // program passed.
    EXPECT_EQ(r.verdicts, (std::vector<bool>{true}));
    const auto p = peer.packets();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], packet(DLD_PJ_TO_CHIP_START_CMD,
                           concat({{HEAD_PACK_MARK, 1}, Bytes(payload.begin(), payload.begin() + 60)})));
    // The tail has no second header byte: the payload follows the mark directly, while the head
    // packet has a 1 in between.
    EXPECT_EQ(p[1], packet(DLD_PJ_TO_CHIP_START_CMD, {TAIL_PACK_MARK, payload.back()}));
}

TEST_F(DownloadChipTest, StartFromPcFailures)
{
    EXPECT_FALSE(chip.startProjectToChip({}, CFG).ok);
    EXPECT_FALSE(chip.startProjectToChip(chipPrograms(9), CFG).ok);
    EXPECT_FALSE(chip.startProjectToChip(chipPrograms(1), {1, 2}).ok);
    // No programs, nine programs and a short configuration are all turned down before anything is
    // sent.
    EXPECT_TRUE(peer.packets().empty());

    peer.reply(DLD_PJ_TO_CHIP_START_CMD, {HEAD_PACK_MARK, 0x55});  // wrong mark for one packet
    EXPECT_FALSE(chip.startProjectToChip(chipPrograms(1), CFG).ok);
    peer.reply(DLD_PJ_TO_CHIP_START_CMD, {FULL_PACK_MARK, 0x55});  // no result report
    const auto r = chip.startProjectToChip(chipPrograms(1), CFG);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.verdicts.empty());
}

TEST_F(DownloadChipTest, StartWithoutProgramsSendsTheOptionConfiguration)
{
    peer.reply(DLD_PJ_TO_CHIP_START_CMD, {FULL_PACK_MARK, 0x55});
    // The first report only accepts the packet; this one-byte report decides the return value.
    // Without programs there are no verdicts to read.
    peer.reply(DLD_PJ_TO_CHIP_START_CMD, {0x55});
    EXPECT_TRUE(chip.startProgramToChipNoPg(CFG));
    EXPECT_EQ(peer.packets(), (std::vector<Bytes>{packet(DLD_PJ_TO_CHIP_START_CMD, concat({{3, 1}, CFG}))}));

    peer.reply(DLD_PJ_TO_CHIP_START_CMD, {FULL_PACK_MARK, 0x55});
    peer.reply(DLD_PJ_TO_CHIP_START_CMD, {0xAA});
    EXPECT_FALSE(chip.startProgramToChipNoPg(CFG));
}

// --- start from the programmer ---------------------------------------------------

TEST_F(DownloadChipTest, StartFromStoreReadsVerdicts)
{
    struct Case {
        const char *name;
        std::vector<Bytes> replies;
        bool ok;
        std::vector<bool> verdicts;
    };
    const Bytes first = packet(DLD_PJ_TO_CHIP_START_CMD, {FULL_PACK_MARK, 0x55});
    const std::vector<Case> cases{
        {"passed and failed", {first, packet(DLD_PJ_TO_CHIP_START_CMD, {0x55, 0x55, 0xAA})}, true, {true, false}},
        {"run ends at other byte", {first, packet(DLD_PJ_TO_CHIP_START_CMD, {0x55, 0x55, 0x00, 0x55})}, true, {true}},
        {"refused with verdicts", {first, packet(DLD_PJ_TO_CHIP_START_CMD, {0xAA, 0xAA})}, false, {false}},
        {"no second report", {first}, false, {}},
        {"second report empty", {first, packet(DLD_PJ_TO_CHIP_START_CMD, {})}, false, {}},
        {"first answer wrong", {packet(DLD_PJ_TO_CHIP_START_CMD, {FULL_PACK_MARK, 0xAA})}, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own session, since a case that ends early could leave reports queued
        // for the next one.
        FakeSession fresh;
        ASSERT_TRUE(fresh.opened);
        for (const auto &r : c.replies)
            fresh.peer->replyRaw(r);
        const auto r = fresh.ctrl.dld_chip.startProjectToChipFromKestrel();
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.verdicts, c.verdicts);
        // The byte after the mark is 0 for a start from the store, where a start from the PC sends
        // 1.
        EXPECT_EQ(fresh.peer->packets().at(0), packet(DLD_PJ_TO_CHIP_START_CMD, {FULL_PACK_MARK, 0}));
    }
}

TEST_F(DownloadChipTest, ReportsSentByTheProgrammerDuringItsDownload)
{
    // Layout: result, index, then size and position in three bytes each. 0x1000 of 0x3000 is
    // progress midway, and the next report, with 0x35, has the position equal to the size.
    peer.reply(DLD_PJ_TO_CHIP_CMD, concat({{0x55, 1}, le(0x3000, 3), le(0x1000, 3)}));
    peer.reply(DLD_PJ_TO_CHIP_CMD, concat({{0x35, 1}, le(0x3000, 3), le(0x3000, 3)}));
    peer.reply(DLD_PJ_TO_CHIP_CMD, concat({{0xAA, 1}, le(0x3000, 3), le(0x3000, 3)}));
    peer.reply(DLD_PJ_TO_CHIP_CMD, {0x55, 1, 0, 0});
    const auto a = chip.dldProjectToChipFromKestrel(100);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->index, 1);
    EXPECT_EQ(a->size, 0x3000u);
    EXPECT_EQ(a->position, 0x1000u);
    const auto b = chip.dldProjectToChipFromKestrel(100);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->position, b->size);
    EXPECT_FALSE(chip.dldProjectToChipFromKestrel(100));  // failure report
    EXPECT_FALSE(chip.dldProjectToChipFromKestrel(100));  // short report
    EXPECT_FALSE(chip.dldProjectToChipFromKestrel(100));  // none
    // Five calls make five reads, each with the caller's timeout, so even a bad or missing report
    // costs one read and no retry.
    EXPECT_EQ(peer.readTimeouts(), (std::vector<int>(5, 100)));

    // After result and area come three address bytes, lowest first: 00 01 00 is 0x100. The
    // remaining bytes are the data.
    peer.reply(DLD_MAC_TO_CHIP_CMD, {0x55, 1, 0x00, 0x01, 0x00, 0xAA, 0xBB, 0xCC});
    const auto mac = chip.dldMacToChipFromKestrel();
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->area, 1);
    EXPECT_EQ(mac->address, 0x100u);
    EXPECT_EQ(mac->data, (Bytes{0xAA, 0xBB, 0xCC}));
    peer.reply(DLD_MAC_TO_CHIP_CMD, {0xAA, 1, 0, 1, 0});
    EXPECT_FALSE(chip.dldMacToChipFromKestrel());

    peer.reply(DLD_ENCODE_TO_CHIP_CMD, {0x55});
    EXPECT_TRUE(chip.dldEncryptToChipFromKestrel());
    peer.reply(DLD_PJ_TO_CHIP_OVER, {0x55});
    EXPECT_TRUE(chip.dldToChipOverFromKestrel());
    // An extra byte makes the finish report fail even though it begins with 0x55.
    peer.reply(DLD_PJ_TO_CHIP_OVER, {0x55, 0x55});
    EXPECT_FALSE(chip.dldToChipOverFromKestrel());
    peer.reply(DLD_PJ_TO_CHIP_CMD, {0x55});  // foreign report for the finish
    EXPECT_FALSE(chip.dldToChipOverFromKestrel());
    // The PC only listened in all of these calls; nothing was sent.
    EXPECT_TRUE(peer.packets().empty());
}

TEST_F(DownloadChipTest, TriadReportGivesAsMuchAsItCarries)
{
    struct Case {
        const char *name;
        Bytes report;
        bool ok;
        std::optional<int> selection;
        std::optional<int> outcome;
    };
    const std::vector<Case> cases{
        {"written", packet(DLD_TRIAD_TO_CHIP_CMD, {0x55, 0x05, 0x01, 1}), true, 0x105, TRIAD_WRITE_DONE},
        {"store lacks triads", packet(DLD_TRIAD_TO_CHIP_CMD, {0x55, 0x03, 0x00, 0xFF}), true, 3, TRIAD_STORE_LACK},
        {"write failed", packet(DLD_TRIAD_TO_CHIP_CMD, {0xAA, 0x03, 0x00, 0}), false, 3, TRIAD_WRITE_FAILED},
        {"no outcome", packet(DLD_TRIAD_TO_CHIP_CMD, {0x55, 0x03, 0x00}), true, 3, {}},
        {"result only", packet(DLD_TRIAD_TO_CHIP_CMD, {0x55, 0x03}), true, {}, {}},
        {"foreign", packet(DLD_MAC_TO_CHIP_CMD, {0x55, 0x03, 0x00, 1}), false, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int from_pc = 0; from_pc < 2; ++from_pc) {
            peer.replyRaw(c.report);
            const auto r = from_pc ? chip.dldTriadConfigToChipFromPc() : chip.dldTriadConfigToChipFromKestrel();
            EXPECT_EQ(r.ok, c.ok);
            EXPECT_EQ(r.selection, c.selection);
            EXPECT_EQ(r.outcome, c.outcome);
        }
    }
    // Two calls for each case but one packet: only the variant for the PC sends a request, and it
    // does so with an empty payload.
    EXPECT_EQ(peer.packets(), (std::vector<Bytes>(cases.size(), packet(DLD_TRIAD_TO_CHIP_CMD))));
}

// --- values and writes from the PC ------------------------------------------------------

TEST_F(DownloadChipTest, MacEncryptionAndFinishFromPc)
{
    const Bytes mac = ramp(KST_MAC_INFO_LEN);
    const Bytes enc = ramp(KST_ENCRYPT_INFO_LEN);
    // Two answers for the address, two for the encryption and one for the finish, in the order of
    // the calls below.
    for (int i = 0; i < 5; ++i)
        peer.reply(i < 2 ? DLD_MAC_TO_CHIP_CMD : i < 4 ? DLD_ENCODE_TO_CHIP_CMD : DLD_PJ_TO_CHIP_OVER, {0x55});
    EXPECT_TRUE(chip.dldMacToChipFromPc(mac));
    // Called without a value, the method sends the bare command with no payload.
    EXPECT_TRUE(chip.dldMacToChipFromPc());
    EXPECT_TRUE(chip.dldEncryptToChipFromPc(enc));
    EXPECT_TRUE(chip.dldEncryptToChipFromPc());
    EXPECT_TRUE(chip.dldToChipOverFromPc());
    EXPECT_EQ(peer.packets(),
              (std::vector<Bytes>{packet(DLD_MAC_TO_CHIP_CMD, mac), packet(DLD_MAC_TO_CHIP_CMD),
                                  packet(DLD_ENCODE_TO_CHIP_CMD, enc), packet(DLD_ENCODE_TO_CHIP_CMD),
                                  packet(DLD_PJ_TO_CHIP_OVER)}));

    peer.clearLog();
    // Wrong lengths are refused before sending, which is why the log was cleared first.
    EXPECT_FALSE(chip.dldMacToChipFromPc(Bytes(41, 0)));
    EXPECT_FALSE(chip.dldEncryptToChipFromPc(Bytes(27, 0)));
    EXPECT_TRUE(peer.packets().empty());
    peer.reply(DLD_MAC_TO_CHIP_CMD, {0xAA});
    EXPECT_FALSE(chip.dldMacToChipFromPc());
    // Nothing is queued for this call, so a missing answer counts as failure.
    EXPECT_FALSE(chip.dldToChipOverFromPc());
}

TEST_F(DownloadChipTest, ProgramDataToChipIsAcknowledgedEvery512Bytes)
{
    // 1000 bytes: the packet reaching 558 and the last one are acknowledged
    peer.reply(DLD_PJ_TO_CHIP_CMD, {0x55});
    peer.reply(DLD_PJ_TO_CHIP_CMD, {0x35});
    std::vector<std::size_t> positions;
    EXPECT_TRUE(chip.dldProjectToChipFronPc({ramp(1000)}, [&](int i, std::size_t size, std::size_t pos) {
        EXPECT_EQ(i, 0);
        EXPECT_EQ(size, 1000u);
        positions.push_back(pos);
    }));
    // Packets carry 62 bytes. Eight of them make 496, below 512, and the ninth reaches 558, where
    // the first answer is awaited. The next 512 would end at 1070, so the second wait comes at the
    // end of the data.
    EXPECT_EQ(positions, (std::vector<std::size_t>{0, 558, 1000}));
    // 16 * 62 = 992 bytes, and a seventeenth packet takes the remaining 8.
    EXPECT_EQ(peer.packets().size(), 17u);
    EXPECT_EQ(peer.pendingReports(), 0u);
}

TEST_F(DownloadChipTest, StopDuringChipDataAwaitsNoAcknowledge)
{
    peer.reply(DLD_PJ_TO_CHIP_CMD, {0x55});
    int calls = 0;
    EXPECT_FALSE(chip.dldProjectToChipFronPc({ramp(1000)}, [&](int, std::size_t, std::size_t) {
        // The second call reports position 558, after the first answer was read. Stopping there
        // leaves nine packets sent and one read.
        if (++calls == 2)
            s.ctrl.setStop(true);
    }));
    EXPECT_EQ(peer.packets().size(), 9u);
    EXPECT_EQ(peer.readTimeouts().size(), 1u);

    peer.clearLog();
    EXPECT_FALSE(chip.dldProjectToChipFronPc({ramp(100)}));  // still stopped: nothing goes out
    EXPECT_TRUE(peer.packets().empty());
}

// --- automatic offline programming ---------------------------------------------------

TEST_F(DownloadChipTest, AutoDownloadStartAndResult)
{
    peer.reply(SET_AUTO_DLD_CMD, {0x55});
    EXPECT_TRUE(chip.setAutoDownload(AUTO_DLD_WITH_COUNT));
    EXPECT_EQ(peer.packets(), (std::vector<Bytes>{packet(SET_AUTO_DLD_CMD, {1})}));
    peer.reply(SET_AUTO_DLD_CMD, {0xAA});
    EXPECT_FALSE(chip.setAutoDownload(AUTO_DLD_ANY_OFFLINE));

    struct Case {
        const char *name;
        Bytes report;
        AutoDownloadResult result;
    };
    const std::vector<Case> cases{
        {"done", packet(SET_AUTO_DLD_CMD, {0x35}), AutoDownloadResult::Done},
        {"failed", packet(SET_AUTO_DLD_CMD, {0xAA}), AutoDownloadResult::Failed},
        {"plain success is not done", packet(SET_AUTO_DLD_CMD, {0x55}), AutoDownloadResult::Failed},
        {"foreign report", packet(CHECK_KESTREL_CMD, {0x35}), AutoDownloadResult::Failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        peer.replyRaw(c.report);
        std::vector<std::pair<int, int>> seen;
        EXPECT_EQ(chip.checkAutoDownloadResult([&](int max, int v) { seen.emplace_back(max, v); }, 20), c.result);
        ASSERT_FALSE(seen.empty());
        // The wait is passed in seconds and reported in milliseconds, so 20 gives a maximum of
        // 20000.
        EXPECT_EQ(seen.front().first, 20000);
        // A closing report of 100 out of 100 must appear for Done and for no other result, so a
        // failed run never ends on a full bar.
        EXPECT_EQ(seen.back() == std::make_pair(100, 100), c.result == AutoDownloadResult::Done);
    }
}

TEST_F(DownloadChipTest, AutoDownloadTimesOutWithoutReport)
{
    peer.setRealWait(true);
    const auto start = std::chrono::steady_clock::now();
    int last = -1;
    EXPECT_EQ(chip.checkAutoDownloadResult([&](int max, int v) {
        EXPECT_EQ(max, 500);
        // The value may stand still between two calls but must not go back.
        EXPECT_GE(v, last);
        last = v;
    }, 0.5), AutoDownloadResult::TimedOut);
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, std::chrono::milliseconds(500));
    EXPECT_LT(spent, std::chrono::seconds(5));  // a hang guard, not a speed check
    // The whole wait is made up of reads with the ordinary report timeout, not one long read, so
    // progress can be shown in between.
    for (int t : peer.readTimeouts())
        EXPECT_EQ(t, CMD_RPT_WAIT_MS);
}

// A stop request ends the wait for the programmer's own download long
// before its time is up, without a verdict on the chip.
TEST_F(DownloadChipTest, AutoDownloadWaitEndsOnAStopRequest)
{
    peer.setRealWait(true);
    s.ctrl.setStop(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(chip.checkAutoDownloadResult({}, 20), AutoDownloadResult::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // a hang guard, not a speed check
    s.ctrl.setStop(false);
}

TEST_F(DownloadChipTest, AutoDownloadEndsWhenTheDeviceVanishes)
{
    // With 0 writes allowed, the device is gone by the first command, so the start already fails.
    peer.vanishAfterWrites(0);
    EXPECT_FALSE(chip.setAutoDownload(1));
    const auto start = std::chrono::steady_clock::now();
    // An empty callback is accepted, for callers that show no progress.
    EXPECT_EQ(chip.checkAutoDownloadResult({}, 20), AutoDownloadResult::Failed);
    // Well before the 20 s wait: the vanished device ends it, not the clock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
