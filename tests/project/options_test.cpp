/*
 * Checks the small option classes of a project: which values their setters accept, and how an
 * option turns into bytes or a dictionary and back. The byte readers return a BlockRead: ok tells
 * whether the block was taken, used how many bytes it took, so a caller can step on to the next
 * block. Refused input has to leave the object as it was, so several tests read the old value
 * again after a failed call.
 */
#include "project/auto_start.h"
#include "project/download_mode.h"
#include "project/offline.h"
#include "project/project_name.h"
#include "project/rst.h"

#include <gtest/gtest.h>

namespace {

TEST(Offline, PasswordIsAtMostEightUtf8Bytes)
{
    EXPECT_TRUE(Offline::checkKey("abcdefgh"));
    EXPECT_FALSE(Offline::checkKey("abcdefghi"));
    EXPECT_FALSE(Offline::checkKey(QString::fromUtf8("密码锁")));  // nine bytes
    EXPECT_TRUE(Offline::checkKey(""));

    Offline offline;
    EXPECT_FALSE(offline.setKey("abcdefghi"));
    EXPECT_TRUE(offline.setKey("ab"));
    // A short password is filled up with zeros, so the field is eight bytes wide whatever its
    // length.
    EXPECT_EQ(offline.getKeyBytes(), (Bytes{'a', 'b', 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(offline.setTimes(OFFLINE_TMAX + 1));
    EXPECT_FALSE(offline.setTimes(-1));
    EXPECT_TRUE(offline.setTimes(0));
}

TEST(Offline, ByteBlockRoundTripAndRefusals)
{
    Offline offline;
    // While the option is off its block is a single zero byte, without password or count.
    EXPECT_EQ(offline.getBytes(), (Bytes{0}));
    offline.setEnable(true);
    ASSERT_TRUE(offline.setKey(QString::fromUtf8("pw字")));
    ASSERT_TRUE(offline.setTimes(1234567));
    const Bytes block = offline.getBytes();
    // One switch byte, eight password bytes and four count bytes make 13.
    ASSERT_EQ(block.size(), 13u);

    Offline read;
    const BlockRead result = read.setBytes(block);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.used, 13u);
    EXPECT_EQ(read, offline);

    EXPECT_FALSE(read.setBytes({1, 'a', 'b', 'c', 'd', 'e'}).ok);  // five password bytes
    EXPECT_FALSE(read.setBytes({}).ok);
    Bytes badText = block;
    badText[1] = 0xFF;  // not UTF-8
    EXPECT_FALSE(read.setBytes(badText).ok);
    EXPECT_EQ(read, offline);

    Bytes tooMany = block;
    // 1234567 is 0x0012D687, stored lowest byte first as 87 D6 12 00 in bytes 9 to 12. The two
    // changes turn it into 0x0112D680.
    tooMany[9] = 0x80;  // count 0x01xxxx80, above the largest
    tooMany[12] = 0x01;
    // A count out of range does not fail the block; the default count takes its place.
    EXPECT_TRUE(read.setBytes(tooMany).ok);
    EXPECT_EQ(read.getTimes(), Offline::DEFAULT_TIMES);
}

TEST(Offline, DictionaryKeepsNoPasswordAndIgnoresZeroTimes)
{
    Offline offline;
    offline.setEnable(true);
    offline.setKey("secret");
    offline.setTimes(55);
    const ProjectDict dict = offline.getOfflineDict();
    EXPECT_FALSE(dict.contains("key"));

    Offline read;
    EXPECT_TRUE(read.setDictOffline(dict));
    EXPECT_TRUE(read.isEnable());
    EXPECT_FALSE(read.isKey());
    EXPECT_EQ(read.getTimes(), 55);
    // Neither value overrides what is stored, although the call succeeds: the switch stays on and
    // the count stays 55.
    EXPECT_TRUE(read.setDictOffline({{"enable", false}, {"times", 0}}));
    EXPECT_TRUE(read.isEnable());
    EXPECT_EQ(read.getTimes(), 55);
    EXPECT_FALSE(read.setDictOffline(ProjectDict::array()));
}

TEST(Switches, OneByteBlocks)
{
    Rst rst;
    AutoStart autoStart;
    EXPECT_EQ(rst.getBytes(), (Bytes{0}));
    EXPECT_TRUE(rst.setBytes({7}).ok);
    EXPECT_TRUE(rst.getEnable());
    EXPECT_FALSE(autoStart.setBytes({}).ok);
    // The second argument is the offset to read from. Byte 1 is taken, not the 0 before it, and
    // used counts bytes taken, not the end position.
    const BlockRead read = autoStart.setBytes({0, 1}, 1);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.used, 1u);
    EXPECT_TRUE(autoStart.getEnable());

    DownloadMode mode;
    EXPECT_FALSE(mode.setMode(3));
    EXPECT_FALSE(mode.setBytes({3}).ok);
    EXPECT_EQ(mode.getMode(), DLD_KST_CHIP);
    EXPECT_TRUE(mode.setBytes({2}).ok);
    EXPECT_EQ(mode.getMode(), DLD_CHIP);
}

TEST(ProjectName, CheckCollectsAllowedCharacters)
{
    struct Case {
        QString text;
        bool ok;
        QString accepted;
    };
    const Case cases[] = {
        {"VKR38xx Project", true, "VKR38xx Project"},
        {"a.b-c_d 09", true, "a.b-c_d 09"},
        {"", false, ""},
        {"ab/c*d", false, "abcd"},
        {QString(26, 'x'), true, QString(26, 'x')},
        {QString(27, 'x'), false, QString(26, 'x')},
        {QString(26, 'x') + "#", false, QString(26, 'x')},
        {QString::fromUtf8("名字ab"), false, "ab"},
    };
    for (const Case &c : cases) {
        // The check drops forbidden characters and whatever goes beyond 26, and hands back the
        // rest. Having dropped something makes ok false, so "ab/c*d" fails but still yields
        // "abcd".
        const ProjectName::NameCheck check = ProjectName::checkName(c.text);
        EXPECT_EQ(check.ok, c.ok) << c.text.toStdString();
        EXPECT_EQ(check.accepted, c.accepted) << c.text.toStdString();
    }
}

TEST(ProjectName, ByteFormIsTwentySixBytes)
{
    ProjectName name;
    ASSERT_TRUE(name.setName("ab"));
    Bytes expected(26, 0);
    expected[0] = 'a';
    expected[1] = 'b';
    EXPECT_EQ(name.getBytesName(), expected);

    ProjectName read;
    Bytes framed = expected;
    // The byte after the name belongs to whatever follows; used must stop at 26.
    framed.push_back(0x77);
    const BlockRead result = read.setBytesName(framed);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.used, 26u);
    EXPECT_EQ(read.getName(), "ab");

    EXPECT_FALSE(read.setBytesName(Bytes(25, 'a')).ok);
    EXPECT_FALSE(read.setBytesName(Bytes(26, 0)).ok);
    Bytes bad = expected;
    bad[1] = '/';
    EXPECT_FALSE(read.setBytesName(bad).ok);
    EXPECT_EQ(read.getName(), "ab");
}

TEST(ProjectName, BlanksOnlyIsNoName)
{
    ProjectName name;
    EXPECT_FALSE(name.isName());
    // Blanks are allowed characters, so setName() takes them; only isName() looks for something
    // else in the name.
    ASSERT_TRUE(name.setName("   "));
    EXPECT_FALSE(name.isName());
    ASSERT_TRUE(name.setName(" a "));
    EXPECT_TRUE(name.isName());
}

} // namespace
