/*
 * Tests the HID device wrapper against a fake backend: single reports, draining, bulk transfers
 * and exclusive opening. Opened supplies a device already open on its own peer; tests queue input
 * with reply or pending, look at written for output, and set flags on the peer to make writes or
 * reads fail. The last test shares one backend between two devices to show that a path is held by
 * one of them at a time.
 */
#include <gtest/gtest.h>

#include "fake_hid.h"
#include "kestrel/usb_hid_device.h"

namespace {

struct Opened {
    // path comes before peer because the peer's initialiser reads it, and the constructor body can
    // open the path only once the peer is registered.
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::string path = uniqueFakePath("dev");
    std::shared_ptr<FakePeer> peer = backend->add(path, 0x3860, 0x5001);
    UsbHidDevice dev{backend};
    Opened() { EXPECT_TRUE(dev.open(path)); }
};

}  // namespace

TEST(UsbHidDevice, WritesReportIdThenZeroPaddedData)
{
    Opened o;
    ASSERT_TRUE(o.dev.send_once_package(Bytes{0x10, 1, 0x15}));
    ASSERT_EQ(o.peer->written.size(), 1u);
    // A written report is 65 bytes: report id 0 followed by 64 data bytes.
    Bytes expected(65, 0);
    expected[1] = 0x10;
    expected[2] = 0x01;
    expected[3] = 0x15;
    EXPECT_EQ(o.peer->written[0], expected);

    EXPECT_FALSE(o.dev.send_once_package(Bytes(65, 1)));  // more than one report
    // The backend now reports 64 of the 65 bytes as written, and a partial write counts as
    // failure. Setting -1 below turns this off, so the next failure comes from unplugging alone.
    o.peer->short_write = 64;
    EXPECT_FALSE(o.dev.send_once_package(Bytes{1}));
    o.peer->short_write = -1;
    o.peer->unplugged = true;
    EXPECT_FALSE(o.dev.send_once_package(Bytes{1}));
}

TEST(UsbHidDevice, ReadCodes)
{
    Opened o;
    o.peer->reply({0x10, 1, 0x55});
    HidReadResult r = o.dev.read_once_package(5);
    EXPECT_EQ(r.code, HID_READ_OK);
    EXPECT_EQ(r.data[0], 0x10);
    EXPECT_EQ(r.data[2], 0x55);

    EXPECT_EQ(o.dev.read_once_package(5).code, HID_READ_TIMEOUT);
    // A report of the wrong length is not handed out as data; the read ends as if nothing had
    // come.
    o.peer->pending.push_back(Bytes(10, 1));  // short report
    EXPECT_EQ(o.dev.read_once_package(5).code, HID_READ_TIMEOUT);
    o.peer->unplugged = true;
    EXPECT_EQ(o.dev.read_once_package(5).code, HID_READ_ERROR);

    o.dev.close();
    EXPECT_FALSE(o.dev.isOpen());
    EXPECT_EQ(o.dev.read_once_package(1000).code, HID_READ_NOT_OPEN);
    EXPECT_FALSE(o.dev.send_once_package(Bytes{1}));
    o.dev.close();  // closing twice is harmless
}

TEST(UsbHidDevice, FreeAllRxDropsWaitingReports)
{
    Opened o;
    for (int i = 0; i < 5; ++i)
        o.peer->reply({static_cast<std::uint8_t>(i)});
    o.dev.free_all_rx();
    EXPECT_TRUE(o.peer->pending.empty());
    EXPECT_EQ(o.dev.read_once_package(1).code, HID_READ_TIMEOUT);

    // A device that floods reports cannot keep the drain going: it ends after its bound.
    for (int i = 0; i < UsbHidDevice::FREE_RX_MAX_REPORTS + 10; ++i)
        o.peer->reply({0x77});
    o.dev.free_all_rx();
    EXPECT_EQ(o.peer->pending.size(), 10u);
}

TEST(UsbHidDevice, BulkSendSplitsIntoReports)
{
    Opened o;
    // 130 bytes split into 64 + 64 + 2. Each value is its index plus one, so the reports start
    // with 1, 65 and 129, and index 0 of each is the report id.
    Bytes data(130);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_TRUE(o.dev.send_datas(data, 0));
    ASSERT_EQ(o.peer->written.size(), 3u);
    EXPECT_EQ(o.peer->written[0][1], 1);
    EXPECT_EQ(o.peer->written[1][1], 65);
    EXPECT_EQ(o.peer->written[2][1], 129);
    EXPECT_EQ(o.peer->written[2][2], 130);
    EXPECT_EQ(o.peer->written[2][3], 0);  // padding
    EXPECT_FALSE(o.dev.send_datas(Bytes{}));
}

TEST(UsbHidDevice, BulkReadGathersExactSize)
{
    Opened o;
    o.peer->reply(Bytes(64, 1));
    o.peer->reply(Bytes(64, 2));
    HidBulkRead r = o.dev.read_datas(100, 200);
    EXPECT_EQ(r.code, 1);
    // The read takes 64 bytes of the first report and 36 of the second. The other 28 are dropped,
    // as the next read starts with the 3s.
    ASSERT_EQ(r.data.size(), 100u);
    EXPECT_EQ(r.data[63], 1);
    EXPECT_EQ(r.data[99], 2);

    o.peer->reply(Bytes(64, 3));
    r = o.dev.read_datas(128, 50);  // second report never comes
    EXPECT_EQ(r.code, 0);
    // On timeout the code is 0, yet the bytes that did arrive are still returned.
    EXPECT_EQ(r.data, Bytes(64, 3));
    EXPECT_EQ(o.dev.read_datas(0).code, 0);
}

TEST(UsbHidDevice, LockName)
{
    struct Case { std::string path; std::string name; };
    // Device path prefixes are cut off and the rest is put in lower case; a link path keeps its
    // slashes and only changes case.
    const Case cases[] = {
        {"/dev/HIDRAW3", "hidraw3"},
        {"\\\\?\\HID#VID_3860&PID_5001#7&1", "hid#vid_3860&pid_5001#7&1"},
        {"link:/tmp/K.sock", "link:/tmp/k.sock"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UsbHidDevice::lockName(c.path), c.name);
}

TEST(UsbHidDevice, TakenDeviceDoesNotOpenTwice)
{
    auto backend = std::make_shared<FakeBackend>();
    const std::string path = uniqueFakePath("shared");
    const std::string other = uniqueFakePath("other");
    backend->add(path, 0x3860, 0x5001);
    backend->add(other, 0x3860, 0x5001);
    UsbHidDevice first(backend);
    UsbHidDevice second(backend);
    ASSERT_TRUE(first.open(path));
    EXPECT_FALSE(second.open(path));
    EXPECT_FALSE(second.isOpen());
    EXPECT_TRUE(first.reopen());  // its own hold is let go before taking it again
    EXPECT_TRUE(second.open(other));
    first.close();
    // second still has the other path open, so open can move a device to a new path without a
    // close first.
    EXPECT_TRUE(second.open(path));
    EXPECT_FALSE(first.open(path));

    // A path that does not open releases the lock it took.
    const std::string gone = uniqueFakePath("gone");
    EXPECT_FALSE(first.open(gone));
    backend->add(gone, 0x3860, 0x5001);
    EXPECT_TRUE(first.open(gone));
}
