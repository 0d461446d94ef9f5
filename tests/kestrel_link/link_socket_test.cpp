/*
 * Checks the programmer link over Unix sockets from the descriptor line up to report exchange, and
 * then the device lock that keeps a second opener out. Most link cases build a fixture whose peer
 * thread listens in a temporary folder, register that socket, and reach it through the registry, a
 * raw device or the search-and-open call. What the peer greets with is read when a connection is
 * made, so a case sets it before the host connects. The last case adds helper processes, which
 * report over stdout and hold the device until stdin closes or they are killed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "kestrel/hid_backend_registry.h"
#include "kestrel/kestrel2.h"
#include "kestrel/link_socket_backend.h"
#include "platform/device_lock.h"
#include "link_peer.h"
#include "support/test_process.h"

#include <chrono>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Members initialise in declaration order, and the order matters: the folder must exist before the
// peer binds a socket in it, and the path is built from the socket name. Destruction runs in
// reverse, so the peer goes before its folder is removed.
struct LinkFixture {
    QTemporaryDir dir;
    std::string socket = dir.filePath(QStringLiteral("k.sock")).toStdString();
    LinkPeer peer{socket, descriptorLine(0x3860, 0x5001)};
    std::shared_ptr<HidBackendRegistry> registry = std::make_shared<HidBackendRegistry>(nullptr);
    std::string path = "link:" + socket;
    LinkFixture() { registry->addLinkSocket(socket); }
};

}  // namespace

TEST(LinkDescriptor, ParsesIdsAndStrings)
{
    const auto info = LinkSocketBackend::parseDescriptor(descriptorLine(0x5632, 0x4B54, "VELMORA X", "KESTREL Y"), "/s");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->path, "link:/s");
    EXPECT_EQ(info->vendor_id, 0x5632);
    EXPECT_EQ(info->product_id, 0x4B54);
    EXPECT_EQ(info->manufacturer, "VELMORA X");
    EXPECT_EQ(info->product, "KESTREL Y");
    // No serial is passed in above, so this value comes from descriptorLine itself.
    EXPECT_EQ(info->serial, "S1");
    // Both ids must be present, numeric and fit 16 bits. 70000 is over 65535, and cutting it to 16
    // bits would give the plausible id 4464, so it has to be refused.
    for (const char *bad : {"", "not json", "[1,2]", "{\"vendor_id\": 1}", "{\"vendor_id\": 70000, \"product_id\": 1}",
                            "{\"vendor_id\": \"1\", \"product_id\": 1}"})
        EXPECT_FALSE(LinkSocketBackend::parseDescriptor(bad, "/s")) << bad;
}

TEST(LinkSocket, EnumeratesOpensAndExchangesReports)
{
    LinkFixture f;
    const auto devices = f.registry->enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].path, f.path);
    EXPECT_EQ(devices[0].vendor_id, 0x3860);
    EXPECT_EQ(devices[0].product, "KESTREL2");

    Kestrel2 kestrel(f.registry);
    ASSERT_EQ(kestrel.findAndOpen(), OPEN_SUCCESS);
    // The peer echoes the command byte, so changing it between neighbouring requests would expose
    // an answer left over from the one before.
    for (std::uint8_t cmd : {0x10, 0x6A, 0x10}) {
        const auto r = kestrel.sendCmdAndReadRpt(Bytes{cmd, 1, 0x15}, 1000);
        ASSERT_TRUE(r);
        EXPECT_EQ(Bytes(r->begin(), r->begin() + 3), (Bytes{cmd, 1, 0x55}));
    }
    const auto got = f.peer.received();
    ASSERT_EQ(got.size(), 3u);
    // Byte 0 is the report id, so the command lands at index 1, and the unused tail up to 65 bytes
    // must be zero.
    Bytes expected(65, 0);
    expected[1] = 0x10;
    expected[2] = 1;
    expected[3] = 0x15;
    EXPECT_EQ(got[0], expected);
    EXPECT_FALSE(kestrel.readRpt(20));  // nothing more waiting
}

TEST(LinkSocket, ReportsSentWithTheDescriptorAreKept)
{
    LinkFixture f;
    // Two 64-byte reports back to back, marked at offsets 0 and 64. They arrive in the same write
    // as the descriptor line, so whatever is read past the newline must be kept and later split at
    // 64.
    Bytes greeting(128, 0);
    greeting[0] = 0x11;
    greeting[64] = 0x22;
    f.peer.setGreeting(greeting);
    UsbHidDevice dev(f.registry);
    ASSERT_TRUE(dev.open(f.path));
    const HidReadResult a = dev.read_once_package(500);
    const HidReadResult b = dev.read_once_package(500);
    ASSERT_EQ(a.code, HID_READ_OK);
    ASSERT_EQ(b.code, HID_READ_OK);
    EXPECT_EQ(a.data[0], 0x11);
    EXPECT_EQ(b.data[0], 0x22);
}

TEST(LinkSocket, ClosedConnectionIsUnpluggedAndReenumeratesWithNewIds)
{
    LinkFixture f;
    Kestrel2 kestrel(f.registry);
    ASSERT_EQ(kestrel.findAndOpen(), OPEN_SUCCESS);

    // Set before the drop, so the next connection is greeted with the new ids.
    f.peer.setDescriptor(descriptorLine(0x5632, 0x4B54));
    f.peer.dropConnections();
    // A closed connection must give an error, not look like a wait that ran out.
    EXPECT_EQ(kestrel.dev().read_once_package(500).code, HID_READ_ERROR);
    EXPECT_FALSE(kestrel.sendPack(Bytes{0x10, 0}));

    // The socket path is unchanged; the new id pair alone turns the result from OPEN_SUCCESS into
    // OPEN_BOOT.
    EXPECT_EQ(kestrel.findAndOpen(), OPEN_BOOT);
    EXPECT_TRUE(kestrel.sendCmdAndReadRpt(Bytes{0x6A, 0}, 1000));
}

TEST(LinkSocket, SilentOrMissingPeerIsNoDevice)
{
    QTemporaryDir dir;
    const std::string missing = dir.filePath(QStringLiteral("none.sock")).toStdString();
    LinkSocketBackend backend({missing});
    EXPECT_TRUE(backend.enumerate().empty());
    EXPECT_EQ(backend.open("link:" + missing), nullptr);

    LinkFixture f;
    // The line is complete, so this fails in parsing and not by waiting for a newline.
    f.peer.setDescriptor("garbage\n");
    EXPECT_TRUE(f.registry->enumerate().empty());
    EXPECT_EQ(f.registry->open(f.path), nullptr);

    // A socket the tool was not told about is never connected.
    LinkSocketBackend other;
    EXPECT_EQ(other.open(f.path), nullptr);
}

TEST(LinkSocket, PeerThatStopsReadingEndsTheWriteInsteadOfBlocking)
{
    QTemporaryDir dir;
    const std::string socket = dir.filePath(QStringLiteral("deaf.sock")).toStdString();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // Greets every connection, then never reads what it is sent.
    std::vector<int> held;
    std::thread device([&] {
        // One connection for enumerate and one for open.
        for (int i = 0; i < 2; ++i) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            const std::string line = descriptorLine(0x3860, 0x5001);
            EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            // Keeping the descriptor open means the writes end on a full buffer, not on a closed
            // peer.
            held.push_back(fd);
        }
    });

    LinkSocketBackend backend({socket});
    ASSERT_EQ(backend.enumerate().size(), 1u);
    auto connection = backend.open("link:" + socket);
    ASSERT_NE(connection, nullptr);
    const std::uint8_t report[65] = {};
    const auto start = std::chrono::steady_clock::now();
    int written = 0;
    // The cap of a million reports, 65 MB, stops the loop if writes never fail.
    while (written < 1'000'000 && connection->write(report, sizeof report) == 65)
        ++written;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 1'000'000);  // the full socket buffer ended the writes
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(connection->write(report, sizeof report), -1);  // and the device counts as gone

    // The thread fills held without a lock, so it must finish before the list is read.
    device.join();
    for (const int fd : held)
        ::close(fd);
    ::close(listener);
}

TEST(DeviceLock, WithoutRuntimeFolderLocksLiveInAFolderOfTheUser)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const std::string name = "hid-test-" + std::to_string(::getpid());
    {
        // The inner scope releases the lock at its closing brace, which the acquire after it
        // relies on.
        auto lock = DeviceLock::acquire(name);
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(DeviceLock::acquire(name), nullptr);  // held
        const std::string own = "/tmp/vkr38xx-dld-" + std::to_string(::getuid());
        EXPECT_EQ(::access((own + "/vkr38xx-dld-" + name + ".lock").c_str(), F_OK), 0);
    }
    EXPECT_NE(DeviceLock::acquire(name), nullptr);  // free again once released
    // A null value means the variable was not set, in which case it stays unset.
    if (!runtime.isNull())
        qputenv("XDG_RUNTIME_DIR", runtime);
}

TEST(DeviceLockAcrossProcesses, SecondProcessCannotOpenHeldProgrammer)
{
    // QCoreApplication keeps references to argc and argv, so they are declared first and outlive
    // it.
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    LinkFixture f;

    const auto startHolder = [&](TestProcess &p) {
        p.start(QStringLiteral(LINK_HOLD_HELPER), {QString::fromStdString(f.socket)});
        EXPECT_TRUE(p.waitForStarted(5000));
        // The helper prints its line after trying to open, so a full line means the outcome is
        // settled. If it exits or stays quiet for 5 seconds, the loop ends and the empty result
        // matches neither word.
        while (!p.canReadLine() && p.waitForReadyRead(5000)) {
        }
        return p.readLine().trimmed().toStdString();
    };

    TestProcess first;
    ASSERT_EQ(startHolder(first), "held");
    TestProcess second;
    EXPECT_EQ(startHolder(second), "taken");
    second.closeWriteChannel();
    EXPECT_TRUE(second.waitForFinished(5000));

    Kestrel2 kestrel(f.registry);
    EXPECT_EQ(kestrel.findAndOpen(), OPEN_TO_TAIL);

    // The mark goes with the process, however it ends.
    first.kill();
    // kill does not wait, so the process must be seen to end before the device is tried again.
    EXPECT_TRUE(first.waitForFinished(5000));
    EXPECT_EQ(kestrel.findAndOpen(), OPEN_SUCCESS);

    TestProcess third;
    // The roles are now reversed: this process holds the device through kestrel, and the helper is
    // refused.
    EXPECT_EQ(startHolder(third), "taken");
    third.closeWriteChannel();
    EXPECT_TRUE(third.waitForFinished(5000));
}
