/*
 * Drives the project download part of the programmer facade against a scripted peer and compares
 * the packets it writes byte for byte. A test queues the replies first, in the order the call will
 * read them, then makes the call and checks its result, the packet log and the read timeouts.
 * Queue and log live as long as the peer, so a reply left unread would answer the next call; loops
 * whose cases may leave some unread open a fresh session per case. The helpers at the top build
 * inputs and expected bytes without calling the code under test.
 */
#include <gtest/gtest.h>

#include "kestrel_cmd/fake_peer.h"

namespace {

// Fills a fixed field of PROJECT_NAME_LEN bytes: "demo" becomes its four letters followed by
// zeros, and a longer text is cut at the end of the field. The image sizes in the tests below
// count 26 bytes for it.
Bytes name26(const char *text)
{
    Bytes n(PROJECT_NAME_LEN, 0);
    for (std::size_t i = 0; text[i] && i < n.size(); ++i)
        n[i] = static_cast<std::uint8_t>(text[i]);
    return n;
}

// Flat table of n programs: address, aligned size, checksum, CRC-32.
std::vector<std::uint32_t> table(std::size_t n)
{
    std::vector<std::uint32_t> t;
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::uint32_t>(i);
        // For k = 2 the four words are 0x2010, 0x102, 0x202 and 0xA1B2C3D2. They differ between
        // columns and between programs, so a swapped field or program shows up in the compared
        // bytes.
        t.insert(t.end(), {0x1000 * k + 0x10, 0x100 + k, 0x200 + k, 0xA1B2C3D0 + k});
    }
    return t;
}

// One program record of the image takes 3 + 3 + 4 + 4 = 14 bytes. Address and size must be below
// 0x1000000 here, since le() drops whatever does not fit in three bytes.
Bytes entry(std::uint32_t addr, std::uint32_t size, std::uint32_t crc, std::uint32_t crc32)
{
    return concat({le(addr, 3), le(size, 3), le(crc, 4), le(crc32, 4)});
}

using Progress = std::tuple<int, std::size_t, std::size_t>;

class DownloadTest : public FakeSessionTest {
protected:
    // The base class constructs its session before this member, so the reference is bound to a
    // finished object and stays valid for the whole test.
    Kestrel2Download &dld = s.ctrl.dld;
};

// --- project check ------------------------------------------------------------

TEST(FakePeerHelpers, LittleEndianWiderThanEightBytesEndsInZeros)
{
    EXPECT_EQ(le(0x0102, 3), (Bytes{0x02, 0x01, 0x00}));
    // After eight bytes the value is used up. le() then appends zeros instead of shifting a 64-bit
    // value by 64 bits or more, which C++ leaves undefined.
    EXPECT_EQ(le(0x8877665544332211u, 10), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x00, 0x00}));
}

TEST_F(DownloadTest, OneProgramImageGoesInOnePacket)
{
    // The single packet is answered twice: first with its own mark and 0x55, then with a final
    // report under RPT_RET_PACK_MARK. The 0x55 in that second report is what makes already_stored
    // true.
    peer.reply(DLD_PJ_TO_KST_CHECK_CMD, {FULL_PACK_MARK, 0x55});
    peer.reply(DLD_PJ_TO_KST_CHECK_CMD, {RPT_RET_PACK_MARK, 0x55});
    const auto r = dld.startDldProjectToKestrel(name26("demo"), {0x000000, 0x3000, 0x12345, 0xCAFEBABE});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.already_stored);
    // Image order is name, sum of the checksums, program count, entries: 26 + 4 + 1 + 14 = 45
    // bytes. With the mark in front that is 46 data bytes, below the 62 one packet can carry.
    const Bytes image = concat({name26("demo"), le(0x12345, 4), {1}, entry(0, 0x3000, 0x12345, 0xCAFEBABE)});
    ASSERT_EQ(image.size(), 45u);
    EXPECT_EQ(peer.packets(), (std::vector<Bytes>{packet(DLD_PJ_TO_KST_CHECK_CMD, concat({{FULL_PACK_MARK}, image}))}));
}

TEST_F(DownloadTest, ThreeProgramImageTakesTwoPacketsAndSumsTheChecksums)
{
    const auto t = table(3);
    // The sum is 0x603, and three entries bring the image to 26 + 4 + 1 + 3 * 14 = 73 bytes, too
    // many for one packet.
    const Bytes image = concat({name26("three"), le(0x200 + 0x201 + 0x202, 4), {3}, entry(t[0], t[1], t[2], t[3]),
                                entry(t[4], t[5], t[6], t[7]), entry(t[8], t[9], t[10], t[11])});
    ASSERT_EQ(image.size(), 73u);
    EXPECT_EQ(Kestrel2Download::buildProjectImage(name26("three"), t), image);

    peer.reply(DLD_PJ_TO_KST_CHECK_CMD, {HEAD_PACK_MARK, 0x55});
    // The tail packet has no answer under its own mark; the report after it is already the final
    // one. A bare success means accepted but not yet stored.
    peer.reply(DLD_PJ_TO_KST_CHECK_CMD, {KST_RPT_RET_SUCCESS});
    const auto r = dld.startDldProjectToKestrel(name26("three"), t);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.already_stored);
    const auto p = peer.packets();
    ASSERT_EQ(p.size(), 2u);
    // The mark uses one of the 62 data bytes, so 61 image bytes go first and the other 12 follow
    // under the tail mark. The cut ignores entry limits: the third entry starts at offset 59 and
    // is split after two bytes.
    EXPECT_EQ(p[0], packet(DLD_PJ_TO_KST_CHECK_CMD, concat({{HEAD_PACK_MARK}, Bytes(image.begin(), image.begin() + 61)})));
    EXPECT_EQ(p[1], packet(DLD_PJ_TO_KST_CHECK_CMD, concat({{TAIL_PACK_MARK}, Bytes(image.begin() + 61, image.end())})));
}

TEST_F(DownloadTest, AllCrcOfTwoProgramsIsLittleEndianSum)
{
    // The checksums are the third word of each group of four: 0x200 + 0x126 = 0x326, stored right
    // behind the name as 26 03 00 00.
    const Bytes image = Kestrel2Download::buildProjectImage(name26("x"), {0, 16, 0x200, 0, 0x100, 16, 0x126, 0});
    ASSERT_EQ(image.size(), 26u + 4 + 1 + 28);
    EXPECT_EQ(Bytes(image.begin() + 26, image.begin() + 30), (Bytes{0x26, 0x03, 0x00, 0x00}));
}

TEST_F(DownloadTest, CheckAnswers)
{
    struct Case {
        const char *name;
        std::vector<Bytes> replies;
        bool ok;
        bool same;
    };
    const Bytes first = packet(DLD_PJ_TO_KST_CHECK_CMD, {FULL_PACK_MARK, 0x55});
    // A final 0xAA still gives ok: it says the stored project differs, which is a valid answer and
    // means a download is needed. A missing final report, a refusal of the first packet or an echo
    // of the wrong mark makes the check itself fail.
    const std::vector<Case> cases{
        {"identical", {first, packet(DLD_PJ_TO_KST_CHECK_CMD, {4, 0x55})}, true, true},
        {"differs", {first, packet(DLD_PJ_TO_KST_CHECK_CMD, {4, 0xAA})}, true, false},
        {"plain success", {first, packet(DLD_PJ_TO_KST_CHECK_CMD, {0x55})}, true, false},
        {"no final report", {first}, false, false},
        {"first refused", {packet(DLD_PJ_TO_KST_CHECK_CMD, {FULL_PACK_MARK, 0xAA})}, false, false},
        {"first with wrong mark", {packet(DLD_PJ_TO_KST_CHECK_CMD, {HEAD_PACK_MARK, 0x55})}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSession fresh;
        ASSERT_TRUE(fresh.opened);
        for (const auto &r : c.replies)
            fresh.peer->replyRaw(r);
        const auto r = fresh.ctrl.dld.startDldProjectToKestrel(name26("p"), table(1));
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.already_stored, c.same);
    }
}

TEST_F(DownloadTest, NoImageMeansNothingIsSent)
{
    auto wide = table(1);
    // The first address that no longer fits the three-byte field of an entry.
    wide[0] = 0x1000000;
    // A name must already have its full 26 bytes, and the table must hold whole groups of four
    // words for one to eight programs. These checks come before the first write, so the packet log
    // stays empty.
    EXPECT_FALSE(dld.startDldProjectToKestrel(Bytes(25, 'a'), table(1)).ok);
    EXPECT_FALSE(dld.startDldProjectToKestrel(name26("p"), {}).ok);
    EXPECT_FALSE(dld.startDldProjectToKestrel(name26("p"), table(9)).ok);
    EXPECT_FALSE(dld.startDldProjectToKestrel(name26("p"), {1, 2, 3}).ok);
    EXPECT_FALSE(dld.startDldProjectToKestrel(name26("p"), wide).ok);
    EXPECT_TRUE(peer.packets().empty());
    // Eight programs are the accepted maximum: 26 + 4 + 1 + 8 * 14 = 143 bytes.
    EXPECT_EQ(Kestrel2Download::buildProjectImage(name26("p"), table(8)).size(), 143u);
}

TEST_F(DownloadTest, EraseAwaitsTwoReports)
{
    peer.reply(DLD_PJ_TO_KST_ERASE_CMD, {0x55});
    peer.reply(DLD_PJ_TO_KST_ERASE_CMD, {0x55});
    EXPECT_TRUE(dld.eraseKestrelDldProjectArea());
    EXPECT_EQ(peer.packets(), (std::vector<Bytes>{packet(DLD_PJ_TO_KST_ERASE_CMD)}));
    // The default wait applies to each of the two reads separately, not to the erase as a whole.
    EXPECT_EQ(peer.readTimeouts(), (std::vector<int>{10000, 10000}));

    // With one report queued the second read finds nothing, so a single success is not enough.
    peer.reply(DLD_PJ_TO_KST_ERASE_CMD, {0x55});
    EXPECT_FALSE(dld.eraseKestrelDldProjectArea(50));
}

// --- program data ---------------------------------------------------------------

TEST_F(DownloadTest, ProgramDataIsAcknowledgedPerBlockAndAtTheEnd)
{
    // The host waits three times: at the end of the first program, inside the second and at its
    // end. Only the last answer is the all-success code.
    for (int i = 0; i < 3; ++i)
        peer.reply(DLD_PJ_TO_KST_SEND_CMD, {i == 2 ? KST_RPT_RET_ALL_SUCCESS : KST_RPT_RET_SUCCESS});
    std::vector<Progress> seen;
    const std::vector<Bytes> datas{ramp(4096), ramp(8192, 3)};
    EXPECT_TRUE(dld.dldProjectToKestrel(datas, [&](int i, std::size_t size, std::size_t pos) {
        seen.emplace_back(i, size, pos);
    }));
    // Packets carry 62 bytes, and 4096 is no multiple of that: 66 packets hold 4092 bytes and the
    // 67th reaches 4154, the first position past the block size. The wait falls there, not at 4096
    // exactly. Positions start again at 0 for each program.
    EXPECT_EQ(seen, (std::vector<Progress>{{0, 4096, 0}, {0, 4096, 4096}, {1, 8192, 0}, {1, 8192, 4154}, {1, 8192, 8192}}));
    // 4096 bytes are 66 full packets and one of 4 bytes; 8192 are 132 full ones and one of 8. A
    // program's last packet is not filled up with bytes of the next.
    EXPECT_EQ(peer.packets().size(), 67u + 133u);
    EXPECT_EQ(peer.readTimeouts().size(), 3u);
    // Back to back data packets, the bytes in order.
    Bytes sent;
    for (const auto &p : peer.packets()) {
        ASSERT_EQ(p[0], DLD_PJ_TO_KST_SEND_CMD);
        // The first two bytes are the command and the length; the payload starts behind them.
        sent.insert(sent.end(), p.begin() + 2, p.end());
    }
    EXPECT_EQ(sent, concat({datas[0], datas[1]}));
}

TEST_F(DownloadTest, ProgramDataFailures)
{
    struct Case {
        const char *name;
        std::vector<Bytes> replies;
    };
    const std::vector<Case> cases{
        {"ack refused", {packet(DLD_PJ_TO_KST_SEND_CMD, {0xAA})}},
        {"ack missing", {}},
        {"ack for another command", {packet(DLD_PJ_TO_CHIP_CMD, {0x55})}},
        {"ack without result", {packet(DLD_PJ_TO_KST_SEND_CMD, {})}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSession fresh;
        ASSERT_TRUE(fresh.opened);
        for (const auto &r : c.replies)
            fresh.peer->replyRaw(r);
        // The first program is longer than a block, so the failure falls in its middle: 67 of its
        // 81 packets are out and the second program has not begun.
        EXPECT_FALSE(fresh.ctrl.dld.dldProjectToKestrel({ramp(5000), ramp(100)}));
        // stops at the first acknowledge point
        EXPECT_EQ(fresh.peer->packets().size(), 67u);
    }
    // An empty list counts as a failure, not as a download with nothing to do. This call uses the
    // fixture's own peer, which the loop above did not touch.
    EXPECT_FALSE(dld.dldProjectToKestrel({}));
    EXPECT_TRUE(peer.packets().empty());
}

TEST_F(DownloadTest, StopEndsTheStreamBeforeTheNextPacket)
{
    peer.reply(DLD_PJ_TO_KST_SEND_CMD, {0x55});
    EXPECT_FALSE(dld.dldProjectToKestrel({ramp(8192)}, [&](int, std::size_t, std::size_t pos) {
        // 4154 is the position reported at the first acknowledge point. The stop set there must
        // take effect before packet 68, leaving 4038 bytes unsent and no second report awaited.
        if (pos == 4154)
            s.ctrl.setStop(true);
    }));
    EXPECT_EQ(peer.packets().size(), 67u);
    EXPECT_EQ(peer.readTimeouts().size(), 1u);
}

TEST_F(DownloadTest, DeviceVanishingMidStreamFails)
{
    // Ten packets are fewer than the 67 that lead to the first wait, so the failure has to come
    // from the eleventh write itself. The peer logs successful writes only.
    peer.vanishAfterWrites(10);
    EXPECT_FALSE(dld.dldProjectToKestrel({ramp(4096)}));
    EXPECT_EQ(peer.packets().size(), 10u);
}

// --- single-report requests ----------------------------------------------------------

TEST_F(DownloadTest, RequestsWithExactSuccessAnswer)
{
    const Bytes psw{'a', 'b', 'c', 0, 0, 0, 0, 0};
    const Bytes mac = ramp(KST_MAC_INFO_LEN);
    const Bytes enc = ramp(KST_ENCRYPT_INFO_LEN);
    Bytes long_name(26, 'n');
    // request is the whole expected packet; its first byte also tells the loop which command the
    // scripted answer must carry.
    struct Case {
        const char *name;
        std::function<bool(Kestrel2Download &)> call;
        Bytes request;
    };
    // Where a command serves several operations, the first data byte selects one: 0 selects a
    // project by number and 1 by name, 1 writes the mac and 2 advances it. The number 300 is
    // 0x012C and goes out as 2C 01. Names fill 26 bytes: "abc" is padded with zeros, and 30
    // letters are cut.
    const std::vector<Case> cases{
        {"finish", [](auto &d) { return d.dldProjectToKestrelOver({0x81, 2, 0x03, 0x01}); },
         packet(DLD_PJ_TO_KST_OVER_CMD, {0x81, 2, 3, 1})},
        {"set offline", [&](auto &d) { return d.setProjectOffline(0, 1000, psw); },
         packet(KST_PJ_OFFL_CTRL_CMD, concat({{0, 0}, psw, le(1000, 4), {0}}))},
        {"write mac", [&](auto &d) { return d.dldProjectMacToKestrel(mac); },
         packet(KST_PJ_MAC_CMD, concat({{1}, mac}))},
        {"advance mac", [](auto &d) { return d.setProjectMacIncrease(); }, packet(KST_PJ_MAC_CMD, {2})},
        {"write encryption", [&](auto &d) { return d.dldProjectEncryptToKestrel(enc); },
         packet(KESTREL_PJ_ENCODE_CMD, concat({{1}, enc}))},
        {"select 300", [](auto &d) { return d.setKestrelToNumberProject(300); }, packet(SET_TO_PJ_PG_CMD, {0, 0x2C, 0x01})},
        {"select short name", [](auto &d) { return d.setKestrelToNameProject("abc"); },
         packet(SET_TO_PJ_PG_CMD, concat({{1}, name26("abc")}))},
        {"select long name", [](auto &d) { return d.setKestrelToNameProject(QString(30, 'n')); },
         packet(SET_TO_PJ_PG_CMD, concat({{1}, long_name}))},
        {"prepare triads", [](auto &d) { return d.initKestrelTriadConfigSave(); }, packet(KST_TRIAD_CTRL_CMD, {3})},
        {"commit triads", [](auto &d) { return d.saveTriadConfigImageToKestrel(); }, packet(KST_TRIAD_CTRL_CMD, {5})},
        {"use triad", [](auto &d) { return d.setUsedOnceKestrelTriadConfig(); }, packet(KST_TRIAD_CTRL_CMD, {6})},
        {"clear triads", [](auto &d) { return d.setDelKestrelAllTriadConfig(); }, packet(KST_TRIAD_CTRL_CMD, {7})},
        {"erase triads", [](auto &d) { return d.setEraseKestrelTriadConfigArea(100000); },
         packet(KST_TRIAD_CTRL_CMD, {8})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint8_t cmd = c.request[0];
        peer.clearLog();
        peer.reply(cmd, {0x55});
        EXPECT_TRUE(c.call(dld));
        EXPECT_EQ(peer.packets(), (std::vector<Bytes>{c.request}));
        // only the exact answer counts
        peer.reply(cmd, {0x55, 0});
        EXPECT_FALSE(c.call(dld));
        peer.reply(cmd, {0xAA});
        EXPECT_FALSE(c.call(dld));
        // Four calls use up the three queued replies, so the next case starts with an empty queue
        // although the session is shared.
        EXPECT_FALSE(c.call(dld));  // no answer
    }
    // Holds only while "erase triads" is the last case: the log is cleared at the start of each
    // case, so back() is the wait of that case's final call, the 100000 it passed in.
    EXPECT_EQ(peer.readTimeouts().back(), 100000);
}

TEST_F(DownloadTest, MalformedArgumentsSendNothing)
{
    EXPECT_FALSE(dld.dldProjectToKestrelOver({1, 2, 3}));
    EXPECT_FALSE(dld.setProjectOffline(0, 1, Bytes(7, 0)));
    // The project number has one byte in this packet, so 256 is the first value refused; the
    // selection by number below has two bytes and refuses 0x10000.
    EXPECT_FALSE(dld.setProjectOffline(256, 1, Bytes(8, 0)));
    EXPECT_FALSE(dld.dldProjectMacToKestrel(Bytes(39, 0)));
    EXPECT_FALSE(dld.dldProjectEncryptToKestrel(Bytes(29, 0)));
    EXPECT_FALSE(dld.setKestrelToNumberProject(0x10000));
    EXPECT_FALSE(dld.setKestrelToNameProject(""));
    EXPECT_FALSE(dld.saveTriadConfigDatasToKestrel({}));
    // The list is refused as a whole before the first packet, so no record of it is stored on its
    // own.
    EXPECT_FALSE(dld.saveTriadConfigDatasToKestrel({Bytes(26, 1), Bytes(61, 1)}));
    EXPECT_TRUE(peer.packets().empty());
}

TEST_F(DownloadTest, ReadsOfStoredProjects)
{
    const Bytes mac = ramp(KST_MAC_INFO_LEN);
    peer.reply(KST_PJ_MAC_CMD, concat({{0x55}, mac}));
    EXPECT_EQ(dld.getProjectMacFromKestrel(2), mac);
    // One byte less than the full length makes the read fail instead of returning a short mac.
    peer.reply(KST_PJ_MAC_CMD, concat({{0x55}, Bytes(mac.begin(), mac.end() - 1)}));
    EXPECT_FALSE(dld.getProjectMacFromKestrel());

    peer.reply(KST_PJ_OFFL_CTRL_CMD, concat({{0x55}, le(1000, 4), le(7, 4)}));
    const auto offline = dld.getProjectOffline(3);
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->total, 1000u);
    EXPECT_EQ(offline->used, 7u);
    // This report has the full nine bytes, so only its result byte can make the read fail.
    peer.reply(KST_PJ_OFFL_CTRL_CMD, {0xAA, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(dld.getProjectOffline(3));

    peer.reply(KESTREL_PJ_ENCODE_CMD, {0x55, 9, 8, 7});
    EXPECT_EQ(dld.getProjectEncryptFromKestrel(), (Bytes{9, 8, 7}));

    // The byte behind the result is handed back as it is, 1 and then 0; a report without that byte
    // gives no value.
    peer.reply(KESTREL_PJ_CTRL_CMD, {0x55, 1});
    EXPECT_EQ(dld.deleteKestrelProject(0), 1);
    peer.reply(KESTREL_PJ_CTRL_CMD, {0x55, 0});
    EXPECT_EQ(dld.deleteKestrelProject(5), 0);
    peer.reply(KESTREL_PJ_CTRL_CMD, {0x55});
    EXPECT_FALSE(dld.deleteKestrelProject(5));

    peer.reply(KST_TRIAD_CTRL_CMD, concat({{0x55}, le(12, 4), le(5000, 4)}));
    const auto triads = dld.readKestrelTriadNumImage();
    ASSERT_TRUE(triads);
    EXPECT_EQ(triads->stored, 12u);
    EXPECT_EQ(triads->max, 5000u);
    // Without a maximum the count is still valid, and max becomes 0.
    peer.reply(KST_TRIAD_CTRL_CMD, concat({{0x55}, le(12, 4)}));
    const auto no_max = dld.readKestrelTriadNumImage();
    ASSERT_TRUE(no_max);
    EXPECT_EQ(no_max->stored, 12u);
    EXPECT_EQ(no_max->max, 0u);

    const Bytes record = ramp(ONCE_TRAID_CFG_SIZE);
    peer.reply(KST_TRIAD_CTRL_CMD, concat({{0x55}, record}));
    EXPECT_EQ(dld.getKestrelCurrentTriadConfig(), record);

    // The log spans the whole test: one packet per call, also after a refused or short answer, so
    // nothing is asked twice. The second mac packet shows that the project number defaults to 0.
    EXPECT_EQ(peer.packets(),
              (std::vector<Bytes>{packet(KST_PJ_MAC_CMD, {0, 2}), packet(KST_PJ_MAC_CMD, {0, 0}),
                                  packet(KST_PJ_OFFL_CTRL_CMD, {1, 3}), packet(KST_PJ_OFFL_CTRL_CMD, {1, 3}),
                                  packet(KESTREL_PJ_ENCODE_CMD, {0}), packet(KESTREL_PJ_CTRL_CMD, {0}),
                                  packet(KESTREL_PJ_CTRL_CMD, {5}), packet(KESTREL_PJ_CTRL_CMD, {5}),
                                  packet(KST_TRIAD_CTRL_CMD, {1}), packet(KST_TRIAD_CTRL_CMD, {1}),
                                  packet(KST_TRIAD_CTRL_CMD, {2})}));
}

TEST_F(DownloadTest, TriadCountsTakeTheMaximumFromWhateverFollowsTheStoredCount)
{
    struct Case {
        const char *name;
        Bytes rest;
        // Empty when the call has to fail.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> counts;
    };
    // The stored count needs its full four bytes. The maximum is built from what is left, up to
    // four bytes, least significant first: 88 13 gives 0x1388. A fifth byte makes the report
    // invalid.
    const std::vector<Case> cases{
        {"two-byte maximum", concat({le(3, 4), le(0x1388, 2)}), std::pair{3u, 0x1388u}},
        {"one-byte maximum", concat({le(0x01020304, 4), {9}}), std::pair{0x01020304u, 9u}},
        {"stored count cut short", le(3, 3), std::nullopt},
        {"nothing after the result", {}, std::nullopt},
        {"maximum wider than four bytes", concat({le(3, 4), le(1, 4), {0}}), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        peer.reply(KST_TRIAD_CTRL_CMD, concat({{0x55}, c.rest}));
        const auto r = dld.readKestrelTriadNumImage();
        ASSERT_EQ(r.has_value(), c.counts.has_value());
        if (r) {
            EXPECT_EQ(r->stored, c.counts->first);
            EXPECT_EQ(r->max, c.counts->second);
        }
    }
}

// --- triad records ---------------------------------------------------------------------

TEST_F(DownloadTest, TriadRecordsGoInBatchesOfTwo)
{
    std::vector<Bytes> records;
    // The seed is the first byte of a record, so each record is different and a wrong order would
    // be seen.
    for (std::uint8_t i = 0; i < 5; ++i)
        records.push_back(ramp(ONCE_TRAID_CFG_SIZE, i));
    // Answers come per packet, not per record: five records travel as 2 + 2 + 1 and need three.
    for (int i = 0; i < 3; ++i)
        peer.reply(KST_TRIAD_CTRL_CMD, {0x55});
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    EXPECT_TRUE(dld.saveTriadConfigDatasToKestrel(records, [&](std::size_t total, std::size_t done) {
        // Noted before the throw, so seen holds all five steps although each call ends in an
        // exception. Progress counts records, not packets.
        seen.emplace_back(total, done);
        throw std::runtime_error("display failed");  // must not stop the storing
    }));
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::size_t>>{{5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}}));
    EXPECT_EQ(peer.packets(), (std::vector<Bytes>{packet(KST_TRIAD_CTRL_CMD, concat({{4}, records[0], records[1]})),
                                                  packet(KST_TRIAD_CTRL_CMD, concat({{4}, records[2], records[3]})),
                                                  packet(KST_TRIAD_CTRL_CMD, concat({{4}, records[4]}))}));
}

TEST_F(DownloadTest, FailedTriadBatchEndsTheStoring)
{
    peer.reply(KST_TRIAD_CTRL_CMD, {0x55});
    peer.reply(KST_TRIAD_CTRL_CMD, {0xAA});
    peer.reply(KST_TRIAD_CTRL_CMD, {0x55});
    // Six records make three batches. The second is refused, so the third is not sent and its
    // queued success stays unread.
    EXPECT_FALSE(dld.saveTriadConfigDatasToKestrel(std::vector<Bytes>(6, ramp(ONCE_TRAID_CFG_SIZE))));
    EXPECT_EQ(peer.packets().size(), 2u);
}

}  // namespace
