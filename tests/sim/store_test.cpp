/*
 * Checks what the simulated programmer keeps between commands: stored projects with their options,
 * offline counts, MAC and encryption settings, and the triad records. Projects are put in place
 * with storeProject() or, where the single steps matter, with checkProject(), an erase and
 * streamPrograms(). The commands that follow work on the current project or on one chosen by
 * number or name, and snapshot() then shows the resulting store. In the replies 0x55 means
 * accepted, 0xAA refused and 0x35 finished, and long operations answer twice: once on acceptance
 * and once at the end.
 */
#include "sim_host.h"

using sim::SimProgrammer;
using sim::SimState;

namespace {

const Bytes STORED_SAME = rpt(DLD_PJ_TO_KST_CHECK_CMD, {RPT_RET_PACK_MARK, KST_RPT_RET_SUCCESS});
// An invalid image gets this same answer as a new one; the two differ in whether the erase that
// follows is accepted.
const Bytes MUST_STORE = rpt(DLD_PJ_TO_KST_CHECK_CMD, {RPT_RET_PACK_MARK, KST_RPT_RET_FAIL});

Bytes offlineSet(std::uint8_t number, const std::string &password, std::uint32_t count)
{
    // Layout: 0 for "set", the project number, the password in 8 bytes (zero-padded or cut), a
    // 4-byte little-endian count and a closing 0, 15 bytes in all.
    Bytes d{0, number};
    Bytes pw(password.begin(), password.end());
    pw.resize(8, 0);
    d.insert(d.end(), pw.begin(), pw.end());
    sim::appendLe(d, count, 4);
    d.push_back(0);
    return d;
}

Bytes macBlock(std::uint8_t option, std::uint32_t address, const Bytes &value, std::uint8_t sidx,
               std::uint8_t eidx, std::uint8_t step)
{
    Bytes b{option};
    sim::appendLe(b, address, 3);
    b.push_back(static_cast<std::uint8_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
    // Option, address and length take 5 bytes and the value field 32, so unused value bytes become
    // 0xFF and the three index bytes sit at 37 to 39. The block has 40 bytes whatever the value's
    // length.
    b.resize(37, 0xFF);
    b.insert(b.end(), {sidx, eidx, step});
    return b;
}

} // namespace

TEST(SimStore, StoresProjectsUnderNumbersAndDetectsIdenticalImages)
{
    // Expected acknowledges with 62-byte packets: the 8192-byte program gets one at 4154 and one
    // at its end, the other two one each at their end, which makes four results.
    SimProgrammer prog;
    SimHost host(prog);
    // Three programs: an image of 73 bytes in two packets; 8192 bytes get two acknowledges.
    const std::vector<TestProgram> a{{0x0000, pattern(8192, 1)}, {0x4000, pattern(4096, 2)}, {0x8000, pattern(100, 3)}};
    EXPECT_EQ(checkProject(host, projectImage("alpha", a)), MUST_STORE);
    ASSERT_EQ(host.exchange(DLD_PJ_TO_KST_ERASE_CMD), rpt(DLD_PJ_TO_KST_ERASE_CMD, {0x55}));
    // The erase reports twice, first accepted and then done; both must be read before data is
    // sent.
    ASSERT_EQ(host.recv(), rpt(DLD_PJ_TO_KST_ERASE_CMD, {0x55}));
    // The end of the last program is acknowledged with "all done".
    EXPECT_EQ(streamPrograms(host, DLD_PJ_TO_KST_SEND_CMD, a, 4096), (Bytes{0x55, 0x55, 0x55, 0x35}));
    ASSERT_EQ(host.exchange(DLD_PJ_TO_KST_OVER_CMD, {0x05, 1, 0, 0}), rpt(DLD_PJ_TO_KST_OVER_CMD, {0x55}));

    const std::vector<TestProgram> b{{0x1000, pattern(300, 9)}};
    ASSERT_TRUE(storeProject(host, "beta", b));
    // The same image again: nothing to erase or send, the project becomes current.
    EXPECT_EQ(checkProject(host, projectImage("alpha", a)), STORED_SAME);
    // The finish is needed even when nothing was sent: it makes the project current and replaces
    // its stored options, here 0x05 by 0x01.
    EXPECT_EQ(host.exchange(DLD_PJ_TO_KST_OVER_CMD, {0x01, 1, 0, 0}), rpt(DLD_PJ_TO_KST_OVER_CMD, {0x55}));

    const SimState s = prog.snapshot();
    ASSERT_EQ(s.store.projects().size(), 2u);
    EXPECT_EQ(s.store.current(), 1);
    const sim::StoredProject &alpha = s.store.projects().at(1);
    EXPECT_EQ(alpha.data[0], a[0].data);
    EXPECT_EQ(alpha.data[2], a[2].data);
    EXPECT_EQ(alpha.option_config, (Bytes{0x01, 1, 0, 0}));
    EXPECT_EQ(s.store.projects().at(2).image.programs[0].address, 0x1000u);

    // A new image under a stored name replaces that project.
    ASSERT_TRUE(storeProject(host, "beta", {{0x2000, pattern(64, 4)}}));
    // The count stays at 2 and beta keeps number 2, so replacing does not append.
    EXPECT_EQ(prog.snapshot().store.projects().size(), 2u);
    EXPECT_EQ(prog.snapshot().store.current(), 2);
}

TEST(SimStore, RefusesDataThatDoesNotMatchTheImage)
{
    SimProgrammer prog;
    SimHost host(prog);
    // The data sent below has the same address and size but another seed, so the contents alone
    // give the mismatch away.
    const std::vector<TestProgram> declared{{0, pattern(1000, 1)}};
    EXPECT_EQ(checkProject(host, projectImage("p", declared)), MUST_STORE);
    ASSERT_EQ(host.exchange(DLD_PJ_TO_KST_ERASE_CMD), rpt(DLD_PJ_TO_KST_ERASE_CMD, {0x55}));
    // Takes the second erase report. Left unread, it would be taken for the data acknowledge, and
    // its different code would put 0 in the results instead of 0xAA.
    host.recv();
    EXPECT_EQ(streamPrograms(host, DLD_PJ_TO_KST_SEND_CMD, {{0, pattern(1000, 2)}}, 4096), (Bytes{0xAA}));
    EXPECT_EQ(host.exchange(DLD_PJ_TO_KST_OVER_CMD, {0, 0, 0, 0}), rpt(DLD_PJ_TO_KST_OVER_CMD, {0xAA}));
    EXPECT_TRUE(prog.snapshot().store.projects().empty());

    // A broken all-CRC makes the image invalid: nothing may be erased.
    Bytes image = projectImage("p", declared);
    // Byte 26 is the first one after the name field and belongs to the sum over the programs.
    image[26] ^= 1;
    EXPECT_EQ(checkProject(host, image), MUST_STORE);
    EXPECT_EQ(host.exchange(DLD_PJ_TO_KST_ERASE_CMD), rpt(DLD_PJ_TO_KST_ERASE_CMD, {0xAA}));
    // A program beyond the chip's flash is refused at the finish.
    EXPECT_FALSE(storeProject(host, "big", {{0x3F000, pattern(16, 1)}}, {0, 0, 0, 0}));
    // Same address and data as the refused project; the second option byte, 2 instead of 0, is
    // what makes it fit.
    EXPECT_TRUE(storeProject(host, "big", {{0x3F000, pattern(16, 1)}}, {0, 2, 0, 0}));
}

TEST(SimStore, SelectsAndDeletesByNumberAndName)
{
    SimProgrammer prog;
    SimHost host(prog);
    ASSERT_TRUE(storeProject(host, "one", {{0, pattern(10, 1)}}));
    ASSERT_TRUE(storeProject(host, "two", {{0, pattern(10, 2)}}));
    EXPECT_EQ(host.exchange(SET_TO_PJ_PG_CMD, {0, 1, 0}), rpt(SET_TO_PJ_PG_CMD, {0x55}));
    EXPECT_EQ(prog.snapshot().store.current(), 1);
    // Selecting by name takes a leading 1 and the name padded with zeros to 26 bytes, the width it
    // has in the image.
    Bytes by_name{1, 't', 'w', 'o'};
    by_name.resize(27, 0);
    EXPECT_EQ(host.exchange(SET_TO_PJ_PG_CMD, by_name), rpt(SET_TO_PJ_PG_CMD, {0x55}));
    EXPECT_EQ(prog.snapshot().store.current(), 2);
    // The number is 16-bit little-endian: 0x2C, 0x01 is 300, which no project has.
    EXPECT_EQ(host.exchange(SET_TO_PJ_PG_CMD, {0, 0x2C, 0x01}), rpt(SET_TO_PJ_PG_CMD, {0xAA}));

    // {2} removes the current project and leaves none current. Its repeat therefore finds nothing
    // and answers 0, although project "one" is still stored.
    EXPECT_EQ(host.exchange(KESTREL_PJ_CTRL_CMD, {2}), rpt(KESTREL_PJ_CTRL_CMD, {0x55, 1}));
    EXPECT_EQ(host.exchange(KESTREL_PJ_CTRL_CMD, {2}), rpt(KESTREL_PJ_CTRL_CMD, {0x55, 0}));
    EXPECT_EQ(prog.snapshot().store.current(), 0);
    // {0} still finds project "one" and removes it, so the second call has nothing left and
    // answers 0.
    EXPECT_EQ(host.exchange(KESTREL_PJ_CTRL_CMD, {0}), rpt(KESTREL_PJ_CTRL_CMD, {0x55, 1}));
    EXPECT_EQ(host.exchange(KESTREL_PJ_CTRL_CMD, {0}), rpt(KESTREL_PJ_CTRL_CMD, {0x55, 0}));
}

TEST(SimStore, OfflineCountIsSetWithItsPasswordAndUsedByAutomaticDownloads)
{
    SimProgrammer prog;
    SimHost host(prog);
    ASSERT_TRUE(storeProject(host, "off", {{0, pattern(5000, 7)}}));
    EXPECT_EQ(host.exchange(SET_AUTO_DLD_CMD, {1}), rpt(SET_AUTO_DLD_CMD, {0xAA}));  // no count yet
    // Number 0 lands on project 1 here, the current one, as the find(1) below shows.
    EXPECT_EQ(host.exchange(KST_PJ_OFFL_CTRL_CMD, offlineSet(0, "old", 9)), rpt(KST_PJ_OFFL_CTRL_CMD, {0x55}));
    // A later set replaces both count and password.
    EXPECT_EQ(host.exchange(KST_PJ_OFFL_CTRL_CMD, offlineSet(0, "pw", 2)), rpt(KST_PJ_OFFL_CTRL_CMD, {0x55}));
    EXPECT_EQ(prog.snapshot().store.find(1)->offline_password, (Bytes{'p', 'w', 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(host.exchange(KST_PJ_OFFL_CTRL_CMD, offlineSet(7, "pw", 2)), rpt(KST_PJ_OFFL_CTRL_CMD, {0xAA}));  // no such project

    for (int i = 0; i < 2; ++i) {
        // The first report accepts the download, the second tells that it has finished. Each
        // finished run uses one of the two counts.
        EXPECT_EQ(host.exchange(SET_AUTO_DLD_CMD, {1}), rpt(SET_AUTO_DLD_CMD, {0x55}));
        EXPECT_EQ(host.recv(), rpt(SET_AUTO_DLD_CMD, {0x35}));
    }
    // The reply holds total and used as 4-byte little-endian numbers, both 2 by now, which is why
    // the next start is refused.
    EXPECT_EQ(host.exchange(KST_PJ_OFFL_CTRL_CMD, {1, 1}), rpt(KST_PJ_OFFL_CTRL_CMD, {0x55, 2, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(host.exchange(SET_AUTO_DLD_CMD, {1}), rpt(SET_AUTO_DLD_CMD, {0xAA}));  // used up
    // Mode 2 needs no count; a failed download uses none.
    prog.edit([](SimState &s) { s.chip_attached = false; });
    // The missing chip does not stop the start from being accepted; the failure comes in the
    // second report.
    EXPECT_EQ(host.exchange(SET_AUTO_DLD_CMD, {2}), rpt(SET_AUTO_DLD_CMD, {0x55}));
    EXPECT_EQ(host.recv(), rpt(SET_AUTO_DLD_CMD, {0xAA}));
    // A new count starts over.
    EXPECT_EQ(host.exchange(KST_PJ_OFFL_CTRL_CMD, offlineSet(1, "pw", 5)), rpt(KST_PJ_OFFL_CTRL_CMD, {0x55}));
    // Two automatic downloads are counted: the refused starts and the failed one add nothing. The
    // flash still holds the data of the earlier runs.
    const SimState s = prog.snapshot();
    EXPECT_EQ(s.auto_downloads, 2);
    EXPECT_EQ(s.store.find(1)->offline_total, 5u);
    EXPECT_EQ(s.store.find(1)->offline_used, 0u);
    EXPECT_EQ(Bytes(s.chip.flash().begin(), s.chip.flash().begin() + 5000), pattern(5000, 7));
    EXPECT_EQ(host.exchange(KST_PJ_OFFL_CTRL_CMD, {1, 4}), rpt(KST_PJ_OFFL_CTRL_CMD, {0xAA}));
}

TEST(SimStore, MacAndEncryptionSettingsOfTheCurrentProject)
{
    SimProgrammer prog;
    SimHost host(prog);
    // The indexes 3 to 5 mark the part of the value that counts up, by a step of 1.
    const Bytes mac = macBlock(0x11, 0x100, {0x00, 0x11, 0x22, 0x33, 0x44, 0xFF}, 3, 5, 1);
    EXPECT_EQ(host.exchange(KST_PJ_MAC_CMD, with(1, mac)), rpt(KST_PJ_MAC_CMD, {0xAA}));  // no project
    ASSERT_TRUE(storeProject(host, "m", {{0, pattern(10, 1)}}));
    EXPECT_EQ(host.exchange(KST_PJ_MAC_CMD, {0, 0}), rpt(KST_PJ_MAC_CMD, {0xAA}));  // no MAC yet
    EXPECT_EQ(host.exchange(KST_PJ_MAC_CMD, with(1, mac)), rpt(KST_PJ_MAC_CMD, {0x55}));
    EXPECT_EQ(host.exchange(KST_PJ_MAC_CMD, {2}), rpt(KST_PJ_MAC_CMD, {0x55}));
    Bytes advanced = mac;
    // Values start at offset 5 of the block. Index 5 is the lowest digit: 0xFF + 1 gives 0x00 and
    // carries into index 4, so 0x44 becomes 0x45, while 0x33 at index 3 stays.
    advanced[5 + 4] = 0x45;
    advanced[5 + 5] = 0x00;
    EXPECT_EQ(host.exchange(KST_PJ_MAC_CMD, {0, 1}), rpt(KST_PJ_MAC_CMD, with(0x55, advanced)));
    // A field outside the INFO page, or longer than 32 bytes, is refused.
    EXPECT_EQ(host.exchange(KST_PJ_MAC_CMD, with(1, macBlock(0x01, 0xFFE, {1, 2, 3}, 0, 2, 0))),
              rpt(KST_PJ_MAC_CMD, {0xAA}));

    Bytes encryption(28, 0x11);
    // Reading is refused until encryption data has been set; afterwards the same 28 bytes come
    // back behind the 0x55.
    EXPECT_EQ(host.exchange(KESTREL_PJ_ENCODE_CMD, {0}), rpt(KESTREL_PJ_ENCODE_CMD, {0xAA}));
    EXPECT_EQ(host.exchange(KESTREL_PJ_ENCODE_CMD, with(1, encryption)), rpt(KESTREL_PJ_ENCODE_CMD, {0x55}));
    EXPECT_EQ(host.exchange(KESTREL_PJ_ENCODE_CMD, {0}), rpt(KESTREL_PJ_ENCODE_CMD, with(0x55, encryption)));
}

TEST(SimStore, TriadStoreKeepsCountsAndRefusesOverflow)
{
    sim::SimOptions options;
    options.triad_max = 3;
    SimProgrammer prog(options);
    SimHost host(prog);
    // After the result come the stored count and the maximum, each as a 4-byte little-endian
    // number: 0 and 3.
    const Bytes info_empty = rpt(KST_TRIAD_CTRL_CMD, {0x55, 0, 0, 0, 0, 3, 0, 0, 0});
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, {GET_TRIAD_INFO}), info_empty);
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, {GET_CUR_TRIAD_DATA}), rpt(KST_TRIAD_CTRL_CMD, {0xAA}));
    // Records are only taken between a prepare and a commit.
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, with(SAVE_TRIAD_DATA, pattern(26, 1))), rpt(KST_TRIAD_CTRL_CMD, {0xAA}));
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, {INIT_TRIAD_SAVE}), rpt(KST_TRIAD_CTRL_CMD, {0x55}));
    // Two records of 26 bytes plus the subcommand make 53 data bytes, which still fit one packet.
    Bytes two = pattern(26, 1);
    const Bytes second = pattern(26, 2);
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, with(SAVE_TRIAD_DATA, two)), rpt(KST_TRIAD_CTRL_CMD, {0x55}));
    // 25 bytes are no whole record. The next line would bring the total to 4 with a maximum of 3.
    // Neither refusal drops the two records already taken, as the count after the commit shows.
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, with(SAVE_TRIAD_DATA, pattern(25, 3))), rpt(KST_TRIAD_CTRL_CMD, {0xAA}));
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, with(SAVE_TRIAD_DATA, two)), rpt(KST_TRIAD_CTRL_CMD, {0xAA}));
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, {GET_TRIAD_INFO}), info_empty);  // not committed yet
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, {SAVE_TRIAD_IMAGE}), rpt(KST_TRIAD_CTRL_CMD, {0x55}));
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, {GET_TRIAD_INFO}), rpt(KST_TRIAD_CTRL_CMD, {0x55, 2, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, {GET_CUR_TRIAD_DATA}), rpt(KST_TRIAD_CTRL_CMD, with(0x55, pattern(26, 1))));
    // Marking one use moves on to the next record, so the following read returns the second.
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, {SET_TRIAD_USED_ONCE}), rpt(KST_TRIAD_CTRL_CMD, {0x55}));
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, {GET_CUR_TRIAD_DATA}), rpt(KST_TRIAD_CTRL_CMD, with(0x55, second)));
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, {CLEAR_TRIAD}), rpt(KST_TRIAD_CTRL_CMD, {0x55}));
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, {GET_TRIAD_INFO}), info_empty);
    // With no record left there is nothing to mark as used, whereas erasing an empty store is
    // accepted.
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, {SET_TRIAD_USED_ONCE}), rpt(KST_TRIAD_CTRL_CMD, {0xAA}));
    EXPECT_EQ(host.exchange(KST_TRIAD_CTRL_CMD, {ERASE_TRIAD_DATA}), rpt(KST_TRIAD_CTRL_CMD, {0x55}));
}
