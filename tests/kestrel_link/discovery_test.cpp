/*
 * Runs the device search, the merged backend registry and the Kestrel2 open sequence against
 * scripted in-memory devices. The tests share one FakeBackend with the class under test and keep
 * their own pointer to it, so they can add devices, drop peers or queue reports between calls.
 * Paths that really get opened come from uniqueFakePath, because opening takes a lock by path that
 * other processes also see; plain names serve where only the listing matters.
 */
#include <gtest/gtest.h>

#include "fake_hid.h"
#include "kestrel/hid_backend_registry.h"
#include "kestrel/hid_find.h"
#include "kestrel/kestrel2.h"

TEST(HidFind, IdMatchesInEnumerationOrderThenStringMatches)
{
    auto backend = std::make_shared<FakeBackend>();
    backend->add("other-1", 0x1234, 0x0001, "VELMORA Tech", "KESTREL III");
    backend->add("boot-1", 0x5632, 0x4B54);
    backend->add("mouse", 0x046D, 0xC077, "Logi", "Mouse");
    backend->add("app-1", 0x3860, 0x5001);
    backend->add("other-2", 0x1234, 0x0002, "ACME", "KESTREL clone");
    backend->add("other-3", 0x1234, 0x0003, "VELMORA", "Other thing");
    HidFind find(backend);

    // The first field of a result is the position in the ID list, or -1 for a match by strings
    // alone. boot-1 was added before app-1, so index 1 precedes index 0. "VELMORA Tech" passes for
    // "VELMORA", so the strings need not be equal; other-2 fails on manufacturer and other-3 on
    // product.
    const auto found = find.findListIdAndManuProductDevicePath(KESTREL2_ID_LIST, "VELMORA", "KESTREL");
    const std::vector<FoundDevice> expected{{1, "boot-1"}, {0, "app-1"}, {-1, "other-1"}};
    EXPECT_EQ(found, expected);

    struct Case { std::string manu; std::string product; std::vector<std::string> strings; };
    // An empty string drops its condition, but two empty strings give no string matches at all
    // instead of matching every device.
    const Case cases[] = {
        {"", "KESTREL", {"other-1", "other-2"}},
        {"VELMORA", "", {"other-1", "other-3"}},
        {"", "", {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> strings;
        // The ID matches come back in every case, so only entries with index -1 are compared.
        for (const FoundDevice &d : find.findListIdAndManuProductDevicePath(KESTREL2_ID_LIST, c.manu, c.product))
            if (d.idx == -1)
                strings.push_back(d.path);
        EXPECT_EQ(strings, c.strings) << c.manu << "/" << c.product;
    }
}

TEST(HidFind, ByIdsWithPathFilter)
{
    auto backend = std::make_shared<FakeBackend>();
    backend->add("/dev/hidraw1", 0x3860, 0x5001);
    backend->add("/dev/hidraw2", 0x5632, 0x4B54);
    backend->add("link:/tmp/Bench.sock", 0x3860, 0x5001);
    HidFind find(backend);
    EXPECT_EQ(find.findIdDevicePath(0x3860, 0x5001), (std::vector<std::string>{"/dev/hidraw1", "link:/tmp/Bench.sock"}));
    // The filter matches part of the path and ignores case: "bench" finds "Bench.sock".
    EXPECT_EQ(find.findIdDevicePath(0x3860, 0x5001, "bench"), (std::vector<std::string>{"link:/tmp/Bench.sock"}));
    EXPECT_TRUE(find.findIdDevicePath(0x3860, 0x5002).empty());
}

TEST(HidBackendRegistry, MergesSourcesInFixedOrder)
{
    auto real = std::make_shared<FakeBackend>();
    auto sim = std::make_shared<FakeBackend>();
    const std::string sim_path = uniqueFakePath("sim");
    sim->add(sim_path, 0x3860, 0x5001);
    real->add("real-1", 0x5632, 0x4B54);
    auto registry = std::make_shared<HidBackendRegistry>(real);
    registry->setSimulator(sim);
    registry->addLinkSocket("/nonexistent/socket/path");  // nobody listens: no device

    const auto all = registry->enumerate();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].path, "real-1");
    EXPECT_EQ(all[1].path, sim_path);
    EXPECT_NE(registry->open(sim_path), nullptr);
    EXPECT_EQ(registry->open("unknown"), nullptr);
}

TEST(Kestrel2Session, OpensNextDeviceWhenOneIsTaken)
{
    auto backend = std::make_shared<FakeBackend>();
    const std::string a = uniqueFakePath("a");
    const std::string b = uniqueFakePath("b");
    backend->add(a, 0x5632, 0x4B54);
    backend->add(b, 0x3860, 0x5001);
    // FakeBackend would open the same path any number of times, so it is this holder's lock that
    // makes device a unavailable.
    UsbHidDevice holder(backend);
    ASSERT_TRUE(holder.open(a));

    Kestrel2 kestrel(backend);
    // Device a comes first in the found list but is held, so the search moves on to b, whose list
    // index 0 gives OPEN_SUCCESS.
    EXPECT_EQ(kestrel.findAndOpen(), OPEN_SUCCESS);
    EXPECT_EQ(kestrel.foundDevices(), (std::vector<FoundDevice>{{1, a}, {0, b}}));
    EXPECT_TRUE(kestrel.isOpen());
    // The search continues after b, finds the list exhausted and leaves nothing open.
    EXPECT_EQ(kestrel.checkOpenNextFindedDevice(), OPEN_TO_TAIL);
    EXPECT_FALSE(kestrel.isOpen());

    holder.close();
    // Passing true starts again at the head of the list, where a is now free; its index 1 gives
    // OPEN_BOOT.
    EXPECT_EQ(kestrel.checkOpenNextFindedDevice(true), OPEN_BOOT);
    EXPECT_TRUE(kestrel.findAndOpenObjDevice());
    EXPECT_EQ(kestrel.dev().path(), b);
    EXPECT_TRUE(kestrel.findAndOpenBootloader());
    EXPECT_EQ(kestrel.dev().path(), a);
}

TEST(Kestrel2Session, ModesByMatch)
{
    auto backend = std::make_shared<FakeBackend>();
    Kestrel2 kestrel(backend);
    EXPECT_EQ(kestrel.findAndOpen(), NO_FINDED);
    EXPECT_FALSE(kestrel.findAndOpenObjDevice());

    const std::string other = uniqueFakePath("other");
    backend->add(other, 0x1111, 0x2222, "VELMORA", "KESTREL");
    EXPECT_EQ(kestrel.findAndOpen(), OPEN_OTHER);
    EXPECT_FALSE(kestrel.findAndOpenBootloader());

    // The device list is separate from the peers, so the device is still enumerated while every
    // open returns null.
    backend->peers.clear();  // found but never opens
    EXPECT_EQ(kestrel.findAndOpen(), OPEN_TO_TAIL);
}

TEST(Kestrel2Session, SendsPacketAndReadsFullReportsOnly)
{
    auto backend = std::make_shared<FakeBackend>();
    const std::string path = uniqueFakePath("dev");
    auto peer = backend->add(path, 0x3860, 0x5001);
    // The answer runs inside write(), so the reply is already queued, padded to 64 bytes, when the
    // read begins.
    peer->answer = [](FakePeer &p, const Bytes &data) { p.reply({data[0], 1, 0x55}); };
    Kestrel2 kestrel(backend);
    EXPECT_FALSE(kestrel.sendCmdAndReadRpt(Bytes{0x10, 0}));  // nothing open yet
    EXPECT_TRUE(peer->written.empty());
    ASSERT_EQ(kestrel.findAndOpen(), OPEN_SUCCESS);

    const auto r = kestrel.sendCmdAndReadRpt(Bytes{0x10, 0}, 5);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], 0x10);
    EXPECT_FALSE(kestrel.readRpt(1));
    // A 20-byte report is refused even though its first byte matches the command sent before.
    peer->pending.push_back(Bytes(20, 0x10));
    EXPECT_FALSE(kestrel.readRpt(1));
}
